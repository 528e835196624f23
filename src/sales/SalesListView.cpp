/*
 * Builds the sales section, a list pane beside the invoice paper, and keeps both in step with the
 * controller. User actions change the controller's search, mode or filters, or ask it to load or
 * open a sale; its signals come back through syncFromController() and the paper's setDocument().
 * The first show event loads or refreshes the list and then opens a requested sale, while later
 * ones only refresh. build() has to run before any sync, because the syncs write to the widgets it
 * creates.
 */
#include "sales/SalesListView.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "sales/InvoicePaperView.h"
#include "sales/SalesController.h"
#include "sales/SalesListModel.h"
#include "sales/SalesRowDelegate.h"
#include "sync/SyncEngine.h"
#include "ui/DocumentFilterSheet.h"
#include "ui/FilterLaunchButton.h"
#include "ui/FilterSummaryStrip.h"
#include "ui/ElidedLabel.h"
#include "ui/Hairline.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

struct Mode {
    const char* id;
    const char* titleKey;
    const char* symbol;
    QColor color;
};

// The order here is the order of the buttons: buildListPane() appends one button per entry, and
// applySurfaces() and syncModeButtons() pair button i with entry i. The list is built on the first
// call and kept, so the accent colour is read just once.
const QList<Mode>& modes()
{
    static const QList<Mode> list = {
        {"sales", "nav.sales", "bag.fill", OrbelSurface::accent()},
        {"drafts", "sales.drafts", "pencil", QColor::fromRgbF(0.45f, 0.34f, 0.82f)},
        {"quotations", "sales.quotes", "doc.text.fill", QColor::fromRgbF(0.28f, 0.38f, 0.92f)},
        {"suspended", "sales.held", "pause.fill", QColor::fromRgbF(0.92f, 0.43f, 0.10f)},
    };
    return list;
}

// Channels and alpha run from 0 to 1, not from 0 to 255.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

} // namespace

SalesListView::SalesListView(SalesController& controller, AuthSession& session, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_vm(controller)
    , m_session(session)
    , m_nav(nav)
{
    setObjectName(QStringLiteral("salesListView"));
    build();
    connect(&m_vm, &SalesController::rowsChanged, this, &SalesListView::syncFromController);
    connect(&m_vm, &SalesController::isLoadingChanged, this, &SalesListView::syncFromController);
    connect(&m_vm, &SalesController::errorChanged, this, &SalesListView::syncFromController);
    connect(&m_vm, &SalesController::filtersChanged, this, &SalesListView::syncFromController);
    connect(&m_vm, &SalesController::documentModeChanged, this, &SalesListView::syncFromController);
    // While the user types, the field already holds the new text, and setting it again would throw
    // the cursor to the end. The text is therefore written back only when it differs, as after the
    // clear button.
    connect(&m_vm, &SalesController::searchChanged, this, [this] {
        if (m_search->text() != m_vm.search())
            m_search->setText(m_vm.search());
        m_clearSearch->setVisible(!m_vm.search().isEmpty());
    });
    // The paper takes detail, selection and token together, so a change of either of the first two
    // hands over the whole current state, with the token as it is at that moment.
    const auto syncPaper = [this] {
        m_paper->setDocument(m_vm.detail(), m_vm.selected(), m_session.accessToken());
    };
    connect(&m_vm, &SalesController::detailChanged, this, syncPaper);
    connect(&m_vm, &SalesController::selectedChanged, this, syncPaper);
    // Built again for a new language (new controllers), the section opens
    // the sale that was open.
    connect(&m_vm, &SalesController::selectedChanged, this, [this] {
        // Setting an invalid QVariant removes the dynamic property, so nothing is kept once no
        // sale is selected. showEvent() reads the kept id on the first show.
        setProperty(kSectionKeptState, m_vm.selected() ? QVariant(m_vm.selected()->id) : QVariant());
    });
    // The saved record is set first, so an enrichment still running for the sale can no longer
    // replace it; the reload then renews the list.
    connect(m_paper, &InvoicePaperView::saved, this, [this](const QJsonObject& record) {
        m_vm.setDetail(record);
        reload();
    });
    // Local sales may have changed (a sale made, a row pushed): re-read them.
    connect(&SyncEngine::shared(), &SyncEngine::catalogTickChanged, this, [this] {
        if (isVisible())
            m_vm.refreshLocalRows();
    });
    // Before the first show the id just waits in m_nav, and showEvent() opens it once the list is
    // there. Later the zero timer lets the signal finish first. openFocusedSale() clears the id
    // itself, and the test for a value keeps that clearing from starting another round.
    connect(&m_nav, &AppNav::salesFocusIdChanged, this, [this] {
        if (m_appearedOnce && m_nav.salesFocusId())
            QTimer::singleShot(0, this, &SalesListView::openFocusedSale);
    });
    // No signal has arrived yet, so the first state is drawn by hand.
    syncFromController();
    syncPaper();
}

SalesListView::~SalesListView() = default;

// An unknown mode falls back to the plain sales title.
QString SalesListView::documentTitle() const
{
    const QString mode = m_vm.documentMode();
    if (mode == QLatin1String("drafts"))
        return L10n::t(QStringLiteral("sales.drafts"));
    if (mode == QLatin1String("quotations"))
        return L10n::t(QStringLiteral("sales.quotes"));
    if (mode == QLatin1String("suspended"))
        return L10n::t(QStringLiteral("sales.held"));
    return L10n::t(QStringLiteral("nav.sales"));
}

void SalesListView::build()
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("salesSplit"));
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    QWidget* listPane = buildListPane();
    listPane->setMinimumWidth(260);
    listPane->setMaximumWidth(400);
    split->addWidget(listPane);

    m_paper = new InvoicePaperView(m_session, m_nav, split);
    // The print key answers anywhere in the section (the list's focus
    // included), not only inside the paper.
    auto* printKey = new QShortcut(QKeySequence::Print, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // The key does nothing while no sale is selected or the paper has printing disabled.
    connect(printKey, &QShortcut::activated, this, [this] {
        if (m_vm.selected() && m_paper->actions().printEnabled)
            m_paper->print();
    });
    m_paper->setMinimumWidth(400);
    split->addWidget(m_paper);
    // Only the paper stretches, so a wider window gives its extra room to the invoice, while the
    // list stays between 260 and 400 px. The sizes 320 and 800 are the starting proportions.
    split->setStretchFactor(1, 1);
    split->setSizes({320, 800});
    // Comes last, since it looks up the panes by object name and styles the refresh and mode
    // buttons, which must exist by then.
    applySurfaces();
}

// Stacks the top block, a hairline, and a page switcher holding the list and the empty message. It
// also fills the member pointers that the sync methods use later.
QWidget* SalesListView::buildListPane()
{
    auto* pane = new QWidget(this);
    // applySurfaces() finds this pane, the top block, the mode bar and the search box by their
    // object names, and two of its style sheets select by them as well. A name changed only here
    // would leave that widget without its colours.
    pane->setObjectName(QStringLiteral("salesListPane"));
    pane->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(pane);
    top->setObjectName(QStringLiteral("salesTopBlock"));
    top->setAutoFillBackground(true);
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(16, 16, 16, 16);
    topColumn->setSpacing(10);

    // Header: title and count, loading mark, filters, refresh.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = new QLabel(top);
    m_title->setObjectName(QStringLiteral("salesTitle"));
    QFont titleFont = m_title->font();
    // Scaled from the inherited font, so a 10 pt base gives a 17 pt title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.7);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    // Ends in "…" where the pane is too narrow for the count and the
    // updating note; the titles take the room left by the buttons.
    m_count = new ElidedLabel(QString(), top);
    m_count->setObjectName(QStringLiteral("salesCount"));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    header->addLayout(titles, 1);
    m_filterButton = new FilterLaunchButton(top);
    m_filterButton->setObjectName(QStringLiteral("salesFilterButton"));
    connect(m_filterButton, &QAbstractButton::clicked, this, &SalesListView::showFilters);
    header->addWidget(m_filterButton, 0, Qt::AlignVCenter);
    m_refresh = new QToolButton(top);
    m_refresh->setObjectName(QStringLiteral("salesRefresh"));
    m_refresh->setIcon(Icons::icon(QStringLiteral("arrow.clockwise")));
    m_refresh->setFixedSize(30, 30);
    m_refresh->setToolTip(L10n::t(QStringLiteral("sales.refresh")));
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this, &SalesListView::reload);
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    topColumn->addLayout(header);

    // The four document modes.
    auto* bar = new QWidget(top);
    bar->setObjectName(QStringLiteral("salesModeBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(5, 5, 5, 5);
    barRow->setSpacing(5);
    auto* group = new QButtonGroup(bar);
    // In an exclusive group a click on the checked button leaves it checked, so one mode always
    // stays lit after a click.
    group->setExclusive(true);
    for (const Mode& mode : modes()) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QStringLiteral("salesMode_") + QLatin1String(mode.id));
        button->setProperty("modeId", QLatin1String(mode.id));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(42);
        button->setIconSize(QSize(14, 14));
        QFont f = button->font();
        f.setPointSizeF(f.pointSizeF() * 0.8);
        f.setWeight(QFont::DemiBold);
        button->setFont(f);
        group->addButton(button);
        barRow->addWidget(button);
        m_modeButtons.append(button);
        // Each button's handler captures its own copy of the id.
        const QString id = QLatin1String(mode.id);
        connect(button, &QToolButton::clicked, this, [this, id] { chooseMode(id); });
    }
    topColumn->addWidget(bar);

    m_totals = new FilterSummaryStrip(top);
    m_totals->setObjectName(QStringLiteral("salesTotals"));
    topColumn->addWidget(m_totals);

    // Search: typing loads nothing; Return and clearing do.
    auto* searchBox = new QWidget(top);
    searchBox->setObjectName(QStringLiteral("salesSearchBox"));
    searchBox->setFixedHeight(38);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(11, 0, 11, 0);
    searchRow->setSpacing(6);
    auto* glass = new QLabel(searchBox);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, OrbelSurface::secondaryText(OrbelSurface::isDark(this))));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("salesSearch"));
    m_search->setFrame(false);
    m_search->setText(m_vm.search());
    // textEdited comes from the user's typing only, not from setText(), so text written back by
    // the searchChanged handler does not return here.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_vm.setSearch(text);
    });
    connect(m_search, &QLineEdit::returnPressed, this, &SalesListView::reload);
    searchRow->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(searchBox);
    m_clearSearch->setObjectName(QStringLiteral("salesClearSearch"));
    m_clearSearch->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill")));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setVisible(!m_vm.search().isEmpty());
    // The search is emptied before the reload so that the load runs without it. The searchChanged
    // handler then empties the field and hides this button.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] {
        m_vm.setSearch(QString());
        reload();
    });
    searchRow->addWidget(m_clearSearch);
    topColumn->addWidget(searchBox);

    m_error = new QLabel(top);
    m_error->setObjectName(QStringLiteral("salesError"));
    // Without this the label would guess the format and could read a message with tags in it as
    // rich text.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(220, 53, 69));
    m_error->setPalette(errorPalette);
    topColumn->addWidget(m_error);
    column->addWidget(top);

    column->addWidget(new Hairline(pane));

    m_listStack = new QStackedWidget(pane);
    m_model = new SalesListModel(&m_vm, this);
    // The cards sit 12 px inside the pane (a list view's own contents
    // margins do not move its rows), so their borders and corners show.
    m_listHolder = new QWidget(m_listStack);
    auto* holderColumn = new QVBoxLayout(m_listHolder);
    holderColumn->setContentsMargins(12, 12, 12, 0);
    holderColumn->setSpacing(0);
    m_list = new QListView(m_listHolder);
    m_list->setObjectName(QStringLiteral("salesList"));
    m_list->setModel(m_model);
    // The view does not take ownership of its delegate; the parent given here is what deletes it.
    m_list->setItemDelegate(new SalesRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(false);
    // The view's own selection would be lost at each model reset. The open sale is marked by the
    // model's SelectedRole instead, which follows the controller.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setSpacing(0);
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QListView::clicked, this, &SalesListView::openRow);
    holderColumn->addWidget(m_list);
    m_listStack->addWidget(m_listHolder);

    m_empty = new QWidget(m_listStack);
    m_empty->setObjectName(QStringLiteral("salesEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    auto* emptyIcon = new QLabel(m_empty);
    emptyIcon->setObjectName(QStringLiteral("salesEmptyIcon"));
    emptyIcon->setPixmap(
        Icons::tinted(QStringLiteral("doc.text.magnifyingglass"), 34, OrbelSurface::secondaryText(OrbelSurface::isDark(this))));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    auto* emptyText = new QLabel(L10n::t(QStringLiteral("sales.empty")), m_empty);
    emptyText->setObjectName(QStringLiteral("salesEmptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(emptyText);
    auto* showAll = new QPushButton(L10n::t(QStringLiteral("sales.showAll")), m_empty);
    showAll->setObjectName(QStringLiteral("salesShowAll"));
    connect(showAll, &QPushButton::clicked, this, [this] {
        // Index 4 is "Todas", the last range. The other filters, the search and the mode stay as
        // they are, so the list can still come back empty.
        m_vm.filters().rangeIndex = 4;
        reload();
    });
    emptyColumn->addWidget(showAll, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_listStack->addWidget(m_empty);
    column->addWidget(m_listStack, 1);
    return pane;
}

void SalesListView::applySurfaces()
{
    const bool dark = OrbelSurface::isDark(this);
    // Recorded before any palette is set: setPalette() raises another PaletteChange, and
    // changeEvent() compares against this value to tell that the theme is already applied.
    m_appliedDark = int(dark);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, OrbelSurface::pageBackground(dark));
    setPalette(windowPalette);
    setAutoFillBackground(true);
    if (auto* pane = findChild<QWidget*>(QStringLiteral("salesListPane"))) {
        QPalette p = pane->palette();
        p.setColor(QPalette::Window, dark ? rgb(0.085, 0.11, 0.155, 0.72) : rgb(0.965, 0.975, 0.985, 0.86));
        p.setColor(QPalette::Base, OrbelSurface::cardBackground(dark));
        pane->setPalette(p);
    }
    if (auto* top = findChild<QWidget*>(QStringLiteral("salesTopBlock"))) {
        QPalette p = top->palette();
        p.setColor(QPalette::Window, OrbelSurface::cardBackground(dark));
        top->setPalette(p);
    }
    // HexArgb writes the alpha into the name as #AARRGGBB, which style sheets accept. A plain
    // name() would drop it, and the ink below would lose its 0.7 opacity.
    const QString fill = OrbelSurface::sectionCardFill(dark).name(QColor::HexArgb);
    const QString border = OrbelSurface::sectionCardBorder(dark).name(QColor::HexArgb);
    const QString ink = (dark ? rgb(0.94, 0.965, 1.0, 0.7) : rgb(0.075, 0.1, 0.15, 0.7)).name(QColor::HexArgb);
    if (auto* bar = findChild<QWidget*>(QStringLiteral("salesModeBar")))
        bar->setStyleSheet(QStringLiteral("#salesModeBar{background:%1;border:1px solid %2;border-radius:13px;}").arg(fill, border));
    if (auto* box = findChild<QWidget*>(QStringLiteral("salesSearchBox")))
        box->setStyleSheet(QStringLiteral("#salesSearchBox{background:%1;border:1px solid %2;border-radius:11px;} QLineEdit{background:transparent;}").arg(fill, border));
    m_refresh->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid %2;border-radius:9px;}").arg(fill, border));
    for (int i = 0; i < m_modeButtons.size(); ++i) {
        const Mode& mode = modes().at(i);
        m_modeButtons.at(i)->setStyleSheet(
            QStringLiteral("QToolButton{color:%1;background:transparent;border:none;border-radius:9px;padding:2px;}"
                           "QToolButton:checked{color:white;background:%2;}")
                .arg(ink, mode.color.name()));
    }
    // The icons are tinted pixmaps that a style sheet cannot recolour, so they are drawn again for
    // the new ink.
    syncModeButtons();
}

void SalesListView::syncModeButtons()
{
    const bool dark = OrbelSurface::isDark(this);
    const QColor ink = dark ? rgb(0.94, 0.965, 1.0, 0.7) : rgb(0.075, 0.1, 0.15, 0.7);
    for (int i = 0; i < m_modeButtons.size(); ++i) {
        const Mode& mode = modes().at(i);
        QAbstractButton* button = m_modeButtons.at(i);
        const bool on = m_vm.documentMode() == QLatin1String(mode.id);
        // Qt refuses to uncheck the checked button of an exclusive group, so going from sales to
        // drafts, the false for sales has no effect and the true for drafts then releases it.
        // setChecked() does not emit clicked, so chooseMode() is not called from here.
        button->setChecked(on);
        button->setText(L10n::t(QLatin1String(mode.titleKey)));
        button->setIcon(QIcon(Icons::tinted(QLatin1String(mode.symbol), 14, on ? QColor(Qt::white) : ink, devicePixelRatioF())));
    }
}

void SalesListView::syncFromController()
{
    // The sale open in the pane changed meanwhile (an edit at the counter,
    // its sending settled): it is opened again as the list now shows it, so
    // the pane and its row never tell two totals.
    if (const std::optional<RemoteSale> open = m_vm.selected()) {
        // A sale that has no row in the list, such as one outside the period, finds no match, and
        // the pane keeps what it shows.
        for (const RemoteSale& row : m_vm.rows()) {
            if (row.id != open->id)
                continue;
            // NaN is unequal even to itself, so == alone would take a sale whose total stays NaN
            // for a changed one and open it again at every sync. A total going from 120 to 150
            // does count as changed. open() selects the new row, so the next comparison finds the
            // two equal.
            const bool sameTotal = row.total == open->total || (std::isnan(row.total) && std::isnan(open->total));
            if (!sameTotal || row.paymentStatus != open->paymentStatus || row.paidState != open->paidState
                || row.invoiceNo != open->invoiceNo)
                m_vm.open(row, m_session.accessToken());
            break;
        }
    }
    m_title->setText(documentTitle());
    // A load in progress is said under the title: a small busy bar beside
    // "Filtros" read as a stray teal mark.
    const QString count = L10n::count(QStringLiteral("docs.count"), m_vm.rows().size());
    m_count->setText(m_vm.isLoading() ? count + QStringLiteral(" · ") + L10n::t(QStringLiteral("docs.updating")) : count);
    m_filterButton->setCount(m_vm.filters().activeCount());
    m_totals->setAmounts(m_vm.totalAmount(), m_vm.totalPaid(), m_vm.totalDue(), m_vm.missingTotals());
    m_search->setPlaceholderText(L10n::t(QStringLiteral("sales.search")));
    m_error->setVisible(m_vm.error().has_value());
    m_error->setText(m_vm.error().value_or(QString()));
    syncModeButtons();
    syncEmptyState();
}

// The empty page needs both no rows and no load running. With 0 rows during a load the blank list
// stays, so "nothing found" is not claimed before the answer.
void SalesListView::syncEmptyState()
{
    const bool showList = !m_vm.rows().isEmpty() || m_vm.isLoading();
    m_listStack->setCurrentWidget(showList ? m_listHolder : m_empty);
}

// The controller already holds mode, search and filters, so a caller that changes one of them does
// so before calling this. Only the current token is passed along.
void SalesListView::reload()
{
    // Fire and forget: the controller publishes whatever finishes last.
    m_vm.load(m_session.accessToken());
}

void SalesListView::chooseMode(const QString& mode)
{
    // The mode is already shown, so nothing is loaded; the buttons are just set again to match the
    // controller.
    if (m_vm.documentMode() == mode) {
        syncModeButtons();
        return;
    }
    m_vm.setDocumentMode(mode);
    // Kept in the navigation state too, because the first show of a view sets the controller's
    // mode from there. Without this, a view built again would fall back to the earlier mode.
    m_nav.setSalesDocumentMode(mode);
    reload();
}

void SalesListView::openRow(const QModelIndex& index)
{
    // The model neither sorts nor filters, so its row number is also the position in rows(). The
    // check keeps at() within the list, and open() takes its sale by value, so a list replaced
    // meanwhile does not affect it.
    if (!index.isValid() || index.row() >= m_vm.rows().size())
        return;
    m_vm.open(m_vm.rows().at(index.row()), m_session.accessToken());
}

void SalesListView::openFocusedSale()
{
    const std::optional<qint64> focus = m_nav.salesFocusId();
    if (!focus)
        return;
    // Cleared before the sale is opened, so one request opens it once; a further call stops at the
    // check above.
    m_nav.setSalesFocusId(std::nullopt);
    for (const RemoteSale& row : m_vm.rows()) {
        if (row.id == *focus) {
            m_vm.open(row, m_session.accessToken());
            return;
        }
    }
    RemoteSale placeholder;
    placeholder.id = *focus;
    placeholder.invoiceNo = QLatin1Char('#') + QString::number(*focus);
    placeholder.contactName = QStringLiteral("\u2014");
    placeholder.raw = QJsonObject{{QStringLiteral("id"), *focus}};
    m_vm.open(placeholder, m_session.accessToken());
}

void SalesListView::showFilters()
{
    // One sheet at a time: another click while it is open does nothing.
    if (m_filterSheet)
        return;
    // The sheet edits the controller's own filters through this pointer. The button's count can
    // therefore follow each edit at once, while the list waits for the sheet to be applied or
    // cleared.
    m_filterSheet = new DocumentFilterSheet(DocumentFilterSheet::Kind::sales, &m_vm.filters(), m_vm.locationChoices(), this);
    m_filterSheet->setObjectName(QStringLiteral("salesFilterSheet"));
    m_filterSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_filterSheet->setWindowModality(Qt::WindowModal);
    connect(m_filterSheet, &DocumentFilterSheet::applied, this, &SalesListView::reload);
    connect(m_filterSheet, &DocumentFilterSheet::cleared, this, &SalesListView::reload);
    connect(m_filterSheet, &DocumentFilterSheet::filtersEdited, this, [this] {
        m_filterButton->setCount(m_vm.filters().activeCount());
    });
    m_filterSheet->show();
}

void SalesListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appearedOnce) {
        // Shown again: what was recorded here meanwhile is listed.
        [](SalesController* vm, std::optional<QString> token) -> QCoro::Task<> {
            // The lambda captures nothing and takes what it needs as parameters. Those are copied
            // into the coroutine frame, whereas captures would go away with the temporary lambda
            // while the refresh is still waiting.
            co_await vm->refreshOnAppear(std::move(token));
        }(&m_vm, m_session.accessToken());
        return;
    }
    const QVariant kept = property(kSectionKeptState);
    // The kept sale is only a fallback: a sale already selected, or one asked for through the
    // navigation, goes first.
    if (kept.isValid() && !m_vm.selected() && !m_nav.salesFocusId())
        m_nav.setSalesFocusId(kept.toLongLong());
    // Set after the kept id is handed over, because the salesFocusIdChanged handler acts only once
    // this is true. Set earlier, it would try to open the sale before the list is loaded.
    m_appearedOnce = true;
    // The mode has to be in place before the load below, which asks the server for that mode.
    m_vm.setDocumentMode(m_nav.salesDocumentMode());
    // The view can be destroyed while the load is waiting. This pointer then turns null, and the
    // step that opens the focused sale is skipped.
    QPointer<SalesListView> self(this);
    if (m_vm.hasLoaded()) {
        // A list made again (a new language) over a loaded one: read again
        // where sales were recorded since.
        [](QPointer<SalesListView> view, SalesController* vm, std::optional<QString> token) -> QCoro::Task<> {
            co_await vm->refreshOnAppear(std::move(token));
            if (view)
                view->openFocusedSale();
        }(self, &m_vm, m_session.accessToken());
        return;
    }
    // Shows this computer's sales right away, before the server's answer arrives.
    m_vm.refreshLocalRows();
    // The focused sale opens after the first load, from its list row.
    auto run = [](QPointer<SalesListView> view, SalesController* vm, std::optional<QString> token) -> QCoro::Task<> {
        co_await vm->load(token);
        if (view)
            view->openFocusedSale();
    };
    run(self, &m_vm, m_session.accessToken());
}

// The new look is applied from a zero timer, after the palette event has been delivered. The timer
// is tied to this view, so it is dropped if the view is destroyed first.
void SalesListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Repaint the surfaces only when light and dark swapped: applying them
    // sets palettes, which would otherwise bring this event back.
    if (event->type() == QEvent::PaletteChange && m_refresh && int(OrbelSurface::isDark(this)) != m_appliedDark)
        QTimer::singleShot(0, this, [this] {
            applySurfaces();
            syncFromController();
        });
}
