/*
 * Shows the products hub as a sidebar of page buttons beside one page, which is built anew at each
 * change of route. Two values steer it: m_route is the page that was built, m_highlighted the row
 * that is marked. They can differ because the product list and the new product share one view, so
 * opening or leaving the editor there moves the mark through followEditor() without a new page. A
 * click goes to setRoute(), which updates both values, rebuilds the rows, swaps the page and then
 * emits routeChanged. Permission and language changes rebuild the sidebar alone.
 */
#include "ProductHubView.h"

#include "backend/AuthSession.h"
#include "backend/POSAccess.h"
#include "catalog/CatalogLook.h"
#include "catalog/CatalogSimpleList.h"
#include "catalog/CatalogVariationView.h"
#include "catalog/HubControls.h"
#include "catalog/SellingPriceGroupView.h"
#include "catalog/ProductLabelPrintView.h"
#include "catalog/ProductPriceUpdateView.h"
#include "catalog/ProductStockViews.h"
#include "catalog/ProductsController.h"
#include "catalog/ProductsListView.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using CatalogLook::css;

// Either permission is enough. visibleRoutes() uses this for the settings pages and also for
// prices and variations.
bool allowsSettings(const AuthSession& session)
{
    return session.canAny({QStringLiteral("product.update")}) || session.canAny({QStringLiteral("product.create")});
}

} // namespace

// The widgets and layouts must exist before the two calls at the end: rebuildSidebar() fills
// m_rowsLayout and showPage() adds to m_pageHost.
ProductHubView::ProductHubView(AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("productHub"));
    // The ProductsListView class holds these views, not a single page, so they are installed
    // before showPage() builds the first page.
    installProductStockViews(session);
    // A plain QWidget subclass paints its style sheet background only with this attribute. The
    // #productHub selector keeps the colour from spreading to the children.
    setAttribute(Qt::WA_StyledBackground);
    const bool dark = CatalogLook::isDark(parent ? parent : this);
    setStyleSheet(QStringLiteral("#productHub{background:%1;}").arg(css(Hub::pageColor(dark))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("hubSidebar"));
    m_sidebar->setAttribute(Qt::WA_StyledBackground);
    m_sidebar->setStyleSheet(QStringLiteral("#hubSidebar{background:%1;}").arg(css(Hub::sidebarColor(dark))));
    auto* side = new QVBoxLayout(m_sidebar);
    side->setContentsMargins(0, 12, 0, 0);
    side->setSpacing(8);
    m_headerButton = new QPushButton(m_sidebar);
    m_headerButton->setObjectName(QStringLiteral("hubHeader"));
    m_headerButton->setCursor(Qt::PointingHandCursor);
    m_headerButton->setMinimumHeight(50);
    auto* headerHolder = new QHBoxLayout;
    headerHolder->setContentsMargins(10, 0, 10, 0);
    headerHolder->addWidget(m_headerButton);
    side->addLayout(headerHolder);
    auto* scroll = new QScrollArea(m_sidebar);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_rows = new QWidget(scroll);
    m_rows->setObjectName(QStringLiteral("hubRows"));
    m_rows->setStyleSheet(QStringLiteral("#hubRows{background:transparent;}"));
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(8, 0, 8, 16);
    m_rowsLayout->setSpacing(3);
    // The scroll area owns m_rows from here on. Later rebuilds replace only what is inside it, so
    // the area itself stays.
    scroll->setWidget(m_rows);
    side->addWidget(scroll, 1);
    row->addWidget(m_sidebar);

    auto* line = new QWidget(this);
    line->setFixedWidth(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(css(Hub::lineColor(dark))));
    row->addWidget(line);

    auto* pageArea = new QWidget(this);
    m_pageHost = new QVBoxLayout(pageArea);
    m_pageHost->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pageArea, 1);

    connect(m_headerButton, &QPushButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
    // A permission change refreshes the rows only: a page that is already open stays, even if its
    // row disappears.
    connect(&m_session, &AuthSession::permissionsChanged, this, &ProductHubView::rebuildSidebar);
    connect(&m_session, &AuthSession::isAdminChanged, this, &ProductHubView::rebuildSidebar);
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, &ProductHubView::rebuildSidebar);
    rebuildSidebar();
    showPage();
}

ProductHubView::~ProductHubView()
{
    // The views work with this hub's session, which may go with it: a
    // products screen opened later (the next session's hub) installs its own.
    ProductsListView::setStockViews({});
}

// The order here is the order of the rows. Together with settingsRoutes() it names each page of
// the enum once; a page in neither list would get no row.
QList<ProductHubRoute> ProductHubView::mainRoutes()
{
    return {ProductHubRoute::list, ProductHubRoute::add, ProductHubRoute::prices, ProductHubRoute::labels,
            ProductHubRoute::variations};
}

QList<ProductHubRoute> ProductHubView::settingsRoutes()
{
    return {ProductHubRoute::priceGroups, ProductHubRoute::units, ProductHubRoute::categories, ProductHubRoute::brands,
            ProductHubRoute::warranties};
}

// Looks the text up at the time of the call, so the rebuild on languageChanged is what brings the
// rows into the new language.
QString ProductHubView::title(ProductHubRoute route)
{
    switch (route) {
    case ProductHubRoute::list: return L10n::t(QStringLiteral("hub.list"));
    case ProductHubRoute::add: return L10n::t(QStringLiteral("hub.add"));
    case ProductHubRoute::prices: return L10n::t(QStringLiteral("hub.prices"));
    case ProductHubRoute::labels: return L10n::t(QStringLiteral("hub.labels"));
    case ProductHubRoute::variations: return L10n::t(QStringLiteral("hub.variations"));
    case ProductHubRoute::priceGroups: return L10n::t(QStringLiteral("hub.priceGroups"));
    case ProductHubRoute::units: return L10n::t(QStringLiteral("hub.units"));
    case ProductHubRoute::categories: return L10n::t(QStringLiteral("hub.categories"));
    case ProductHubRoute::brands: return L10n::t(QStringLiteral("hub.brands"));
    case ProductHubRoute::warranties: return L10n::t(QStringLiteral("hub.warranties"));
    }
    return {};
}

QString ProductHubView::icon(ProductHubRoute route)
{
    switch (route) {
    case ProductHubRoute::list: return QStringLiteral("list.bullet");
    case ProductHubRoute::add: return QStringLiteral("plus");
    case ProductHubRoute::prices: return QStringLiteral("dollarsign");
    case ProductHubRoute::labels: return QStringLiteral("tag");
    case ProductHubRoute::variations: return QStringLiteral("square.stack.3d.up");
    case ProductHubRoute::priceGroups: return QStringLiteral("person.3");
    case ProductHubRoute::units: return QStringLiteral("ruler");
    case ProductHubRoute::categories: return QStringLiteral("folder");
    case ProductHubRoute::brands: return QStringLiteral("seal");
    case ProductHubRoute::warranties: return QStringLiteral("checkmark.seal");
    }
    return {};
}

// Filters the pages by permission and keeps the sidebar's order. For example, a non-admin session
// with just product.update gets prices, variations and the five settings pages but not add; list
// and labels depend on POSAccess::productView.
QList<ProductHubRoute> ProductHubView::visibleRoutes(const AuthSession& session)
{
    QList<ProductHubRoute> out;
    for (const QList<ProductHubRoute>& group : {mainRoutes(), settingsRoutes()}) {
        for (ProductHubRoute route : group) {
            bool allowed = false;
            switch (route) {
            case ProductHubRoute::list:
            case ProductHubRoute::labels:
                allowed = session.canAny(POSAccess::productView);
                break;
            case ProductHubRoute::add:
                allowed = session.canAny({QStringLiteral("product.create")});
                break;
            // A page added to the enum and to one of the two lists lands here unless it gets its
            // own case.
            default:
                allowed = allowsSettings(session);
                break;
            }
            if (allowed)
                out.append(route);
        }
    }
    return out;
}

// The pointers hold only until the next rebuildSidebar(), which schedules these buttons for
// deletion and makes new ones. Fetch the list again after a change of route, permission or
// language.
QList<QPushButton*> ProductHubView::routeButtons() const
{
    return m_routeButtons;
}

// Does not check permissions: visibleRoutes() only decides which rows are offered, so a caller can
// open a page that has no row.
void ProductHubView::setRoute(ProductHubRoute route)
{
    if (route == m_route && m_page) {
        // The same page asked for while it shows the other entry: the list
        // leaves its new product, or the list opens one, as the entry says.
        auto* list = qobject_cast<ProductsListView*>(m_page);
        // With m_route at add and the mark back on list, asking for add starts a new product in
        // the same view. With m_route at list and the mark on add, asking for list cancels the
        // editor. The mark itself follows through editorChanged.
        if (list && route != m_highlighted) {
            if (route == ProductHubRoute::add)
                list->controller().startNew();
            else
                list->controller().cancelEditor();
        }
        // No page was swapped, so routeChanged is not emitted.
        return;
    }
    // Both values are set first because rebuildSidebar() reads m_highlighted and showPage() reads
    // m_route.
    m_route = route;
    m_highlighted = route;
    rebuildSidebar();
    showPage();
    // The new page's editor state was not heard while it was being constructed, since
    // editorChanged is connected afterwards, so it is read once here.
    followEditor();
    Q_EMIT routeChanged(route);
}

void ProductHubView::setCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    rebuildSidebar();
}

// While the sidebar is collapsed the settings rows show regardless, so the new value becomes
// visible only once it is widened.
void ProductHubView::setSettingsExpanded(bool expanded)
{
    m_settingsExpanded = expanded;
    rebuildSidebar();
}

// Makes all the rows anew from the session's permissions, m_collapsed, m_settingsExpanded and
// m_highlighted, so whoever changes one of these must call it afterwards.
void ProductHubView::rebuildSidebar()
{
    const bool dark = CatalogLook::isDark(this);
    m_sidebar->setFixedWidth(m_collapsed ? 56 : 248);
    m_headerButton->setText(m_collapsed ? QString() : L10n::t(QStringLiteral("hub.products")));
    m_headerButton->setIcon(Icons::tinted(QStringLiteral("cube.box.fill"), 15, Qt::white, devicePixelRatioF()));
    m_headerButton->setToolTip(QStringLiteral("Productos"));
    m_headerButton->setStyleSheet(
        QStringLiteral("QPushButton{color:white;font-size:13px;font-weight:700;letter-spacing:0.6px;text-align:left;"
                       "padding:11px 12px;border:none;border-radius:14px;"
                       "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);}")
            .arg(css(QColor::fromRgbF(0.10f, 0.50f, 0.37f)), css(QColor::fromRgbF(0.07f, 0.42f, 0.36f))));

    // Later: the clicked row may be the one that asked for this rebuild.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, since deletion waits for the event loop and the old row would
            // otherwise stay on screen with the new ones. Deleting the layout item does not delete
            // its widget.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Emptied together with the rows, so that routeButtons() does not hand out buttons about to be
    // deleted.
    m_routeButtons.clear();
    const QList<ProductHubRoute> visible = visibleRoutes(m_session);
    const QColor idle = dark ? QColor(255, 255, 255, 199) : Hub::textColor(false);
    const auto addRoute = [&](ProductHubRoute route, bool nested) {
        const bool current = route == m_highlighted;
        auto* button = new QPushButton(m_rows);
        button->setObjectName(QStringLiteral("hubRoute_") + rawValue(route));
        button->setProperty("hubRoute", rawValue(route));
        button->setCursor(Qt::PointingHandCursor);
        // In the collapsed sidebar the button has no text, and this is the only place its title
        // appears.
        button->setToolTip(title(route));
        const QColor color = current ? QColor(Qt::white) : idle;
        // Widened, the main rows show text alone and the nested ones a small icon as well;
        // collapsed, every row is just an icon.
        if (m_collapsed || nested)
            button->setIcon(Icons::tinted(icon(route), nested ? 12 : 16, color, devicePixelRatioF()));
        if (!m_collapsed)
            button->setText(title(route));
        const QString background = current
            ? QStringLiteral("qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 %1,stop:1 %2)")
                  .arg(css(QColor::fromRgbF(0.18f, 0.24f, 0.42f)), css(QColor::fromRgbF(0.10f, 0.14f, 0.28f)))
            : QStringLiteral("transparent");
        button->setStyleSheet(QStringLiteral("QPushButton{text-align:left;font-size:13px;font-weight:%1;color:%2;"
                                             "padding:9px 14px 9px %3px;border:none;border-radius:10px;background:%4;}")
                                  .arg(current ? 600 : 400)
                                  .arg(css(color))
                                  .arg(nested ? 24 : 14)
                                  .arg(background));
        // The route is captured by value because the click comes long after this function has
        // returned.
        connect(button, &QPushButton::clicked, this, [this, route] { setRoute(route); });
        m_rowsLayout->addWidget(button);
        m_routeButtons.append(button);
    };
    for (ProductHubRoute route : mainRoutes()) {
        if (visible.contains(route))
            addRoute(route, false);
    }
    // The settings heading appears only if at least one page below it is allowed, so it never
    // stands over an empty group.
    bool anySettings = false;
    for (ProductHubRoute route : settingsRoutes())
        anySettings = anySettings || visible.contains(route);
    if (anySettings) {
        auto* group = new QPushButton(m_rows);
        group->setObjectName(QStringLiteral("hubSettings"));
        group->setCursor(Qt::PointingHandCursor);
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        group->setIcon(Icons::tinted(QStringLiteral("slider.horizontal.3"), 13, secondary, devicePixelRatioF()));
        if (!m_collapsed)
            group->setText(L10n::t(QStringLiteral("hub.settings")) + QStringLiteral("  ") + (m_settingsExpanded ? QStringLiteral("▴") : QStringLiteral("▾")));
        group->setStyleSheet(QStringLiteral("QPushButton{text-align:left;font-size:12px;font-weight:700;color:%1;"
                                            "padding:13px 14px 7px 14px;border:none;background:transparent;}")
                                 .arg(css(secondary)));
        connect(group, &QPushButton::clicked, this, [this] { setSettingsExpanded(!m_settingsExpanded); });
        m_rowsLayout->addWidget(group);
        // Collapsed, the rows show even if the group is closed, and they count as not nested: they
        // get the 16 size icon and 14px padding instead of 12 and 24px.
        if (m_settingsExpanded || m_collapsed) {
            for (ProductHubRoute route : settingsRoutes()) {
                if (visible.contains(route))
                    addRoute(route, !m_collapsed);
            }
        }
    }
    // Keeps the rows at the top. It is a layout item without a widget, which the clearing loop
    // removes at the next rebuild.
    m_rowsLayout->addStretch();
}

// Replaces the page with a new one for m_route, so whatever the old view held in its widgets is
// gone.
void ProductHubView::showPage()
{
    if (m_page) {
        m_pageHost->removeWidget(m_page);
        // Deleted later because the old page may itself have asked for the change through its
        // navigation callback and still be running.
        m_page->deleteLater();
    }
    m_page = buildPage(m_route);
    m_page->setObjectName(m_page->objectName().isEmpty() ? QStringLiteral("hubPage") : m_page->objectName());
    m_pageHost->addWidget(m_page);
}

// Works out which row fits the editor's state and never touches m_route. For example, with m_route
// at list, opening a draft without an id marks add, and closing it marks list again.
void ProductHubView::followEditor()
{
    ProductHubRoute shown = m_route;
    if (auto* list = qobject_cast<ProductsListView*>(m_page)) {
        const ProductsController& products = list->controller();
        if (products.showEditor() && !products.draft().id)
            shown = ProductHubRoute::add;
        else if (m_route == ProductHubRoute::add && !products.showEditor())
            shown = ProductHubRoute::list; // the new product's editor was left for the list
    }
    // editorChanged can come without a change of row, and this spares the sidebar a rebuild then.
    if (shown == m_highlighted)
        return;
    m_highlighted = shown;
    rebuildSidebar();
}

// Creates the page as a child of the page area. The caller uses the result unchecked, so every
// path has to return a widget.
QWidget* ProductHubView::buildPage(ProductHubRoute route)
{
    QWidget* host = m_pageHost->parentWidget();
    switch (route) {
    case ProductHubRoute::list:
    // Both routes build the same view; the flag tells it whether it was opened for a new product.
    case ProductHubRoute::add: {
        auto* list = new ProductsListView(m_session, route == ProductHubRoute::add, host);
        list->setOnNavigate([this](ProductHubRoute next) { setRoute(next); });
        connect(&list->controller(), &ProductsController::editorChanged, this, &ProductHubView::followEditor);
        return list;
    }
    case ProductHubRoute::prices:
        return new ProductPriceUpdateView(m_session, host);
    case ProductHubRoute::labels:
        return new ProductLabelPrintView(host);
    case ProductHubRoute::variations:
        return new CatalogVariationView(m_session, host);
    case ProductHubRoute::priceGroups:
        return new SellingPriceGroupView(m_session, host);
    case ProductHubRoute::units:
        return new CatalogSimpleList(m_session, CatalogKind::units, host);
    case ProductHubRoute::categories:
        return new CatalogSimpleList(m_session, CatalogKind::categories, host);
    case ProductHubRoute::brands:
        return new CatalogSimpleList(m_session, CatalogKind::brands, host);
    case ProductHubRoute::warranties:
        return new CatalogSimpleList(m_session, CatalogKind::warranties, host);
    }
    // Reached only by a value outside the enum, for which title() is empty: a blank label stands
    // in for the page.
    return new QLabel(title(route), host);
}
