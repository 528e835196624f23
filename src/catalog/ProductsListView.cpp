/*
 * Shows the products screen and turns clicks and typing into calls on its ProductsController. The
 * controller holds the state: its signals lead to the sync methods, which read that state again
 * and bring the widgets in line, so a sync may run at any time and more than once. A page stack
 * holds the list page for good and gets the editor or opening-stock page while the controller asks
 * for one; delete questions and the history open as windows of their own. The opening-stock and
 * history views come from factories shared by the whole program, which must be registered before a
 * screen is built, because their availability is read during construction.
 */
#include "catalog/ProductsListView.h"

#include "catalog/AvailabilityStrip.h"
#include "catalog/CatalogLook.h"
#include "catalog/ProductDetailPane.h"
#include "catalog/ProductEditorPage.h"
#include "ui/PageFocus.h"
#include "catalog/ProductListModel.h"
#include "catalog/ProductRowDelegate.h"
#include "catalog/ProductsController.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/ReadingDirection.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace CatalogLook;

namespace {

// Made on first use, so a registration can come at any point of start-up without depending on the
// order in which globals are built.
ProductsListView::StockViews& registeredStockViews()
{
    static ProductsListView::StockViews views;
    return views;
}

} // namespace

// Replaces both factories for every screen. A screen that already exists keeps the availability it
// read when it was built.
void ProductsListView::setStockViews(StockViews views)
{
    registeredStockViews() = std::move(views);
}

const ProductsListView::StockViews& ProductsListView::stockViews()
{
    return registeredStockViews();
}

ProductsListView::ProductsListView(AuthSession& session, bool launchCreate, QWidget* parent)
    : QWidget(parent)
    , m_controller(new ProductsController(session, launchCreate, this))
    , m_model(new ProductListModel(this))
{
    setObjectName(QStringLiteral("productsScreen"));
    // Told once, here: the controller knows only whether an editor can be shown, while the factory
    // itself stays with the view.
    m_controller->setOpeningStockAvailable(bool(stockViews().openingStock));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    // Built before the connections and the first sync below, since the sync methods and applyLook
    // use the widgets it creates without checking them.
    m_listPage = buildListPage();
    m_pages->addWidget(m_listPage);
    column->addWidget(m_pages);

    connect(m_controller, &ProductsController::itemsChanged, this, &ProductsListView::syncItems);
    connect(m_controller, &ProductsController::totalChanged, this, &ProductsListView::syncCount);
    connect(m_controller, &ProductsController::selectedChanged, this, &ProductsListView::syncSelection);
    connect(m_controller, &ProductsController::detailChanged, this, &ProductsListView::syncHeader);
    connect(m_controller, &ProductsController::focusChanged, this, &ProductsListView::syncHeader);
    connect(m_controller, &ProductsController::bannerChanged, this, &ProductsListView::syncBanner);
    connect(m_controller, &ProductsController::editorChanged, this, &ProductsListView::syncPage);
    connect(m_controller, &ProductsController::openingStockChanged, this, &ProductsListView::syncPage);
    connect(m_controller, &ProductsController::deleteChanged, this, &ProductsListView::syncDelete);
    connect(m_controller, &ProductsController::historyChanged, this, &ProductsListView::syncHistory);
    // Signals report later changes only, so the starting state is drawn by hand. syncItems covers
    // the count, the selection and the header as well.
    applyLook();
    syncItems();
    syncBanner();
}

ProductsListView::~ProductsListView() = default;

void ProductsListView::setOnNavigate(std::function<void(ProductHubRoute)> onNavigate)
{
    m_controller->setOnNavigate(std::move(onNavigate));
}

void ProductsListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the screen comes on screen; a window restored from the
    // taskbar shows it again without a new appearance.
    if (!event->spontaneous())
        m_controller->appear();
}

void ProductsListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The style sheets hold fixed colours worked out for light or dark, so they do not follow a
    // new palette by themselves and have to be written again.
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

// Writes the colours of the list page, header and detail pane for the current light or dark look.
// Each rule names its widget by object name, so a background does not spread to the children;
// renaming a widget without its rule here loses the colour.
void ProductsListView::applyLook()
{
    const bool dark = CatalogLook::isDark(this);
    m_listPage->setStyleSheet(QStringLiteral("#productsListPage{background:%1;}").arg(css(pageBackground(dark))));
    m_header->setStyleSheet(QStringLiteral("#productsHeader{background:%1;border-bottom:1px solid %2;}"
                                           "#searchRow{background:%3;border:1px solid %2;border-radius:8px;}"
                                           "#searchField{background:transparent;border:none;}")
                                .arg(css(panelBackground(dark)), css(border(dark)), css(cardFill(dark))));
    m_detail->setStyleSheet(QStringLiteral("#productDetail{background:%1;}").arg(css(panelBackground(dark))));
}

// Builds the page that is never removed from the stack: header, banner, and a splitter with the
// list on one side and the detail pane on the other. It fills the member pointers that the sync
// methods rely on.
QWidget* ProductsListView::buildListPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("productsListPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = buildHeader(page);
    column->addWidget(m_header);

    m_banner = plainLabel(QString(), page);
    m_banner->setObjectName(QStringLiteral("productsBanner"));
    m_banner->setWordWrap(true);
    m_banner->setStyleSheet(QStringLiteral("QLabel{color:red;background:rgba(255,0,0,0.1);padding:8px 16px;}"));
    column->addWidget(m_banner);

    auto* split = new QSplitter(Qt::Horizontal, page);
    split->setChildrenCollapsible(false);
    m_listStack = new QStackedWidget(split);
    auto* listColumn = new QWidget(m_listStack);
    auto* lc = new QVBoxLayout(listColumn);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(0);
    auto* titles = new QWidget(listColumn);
    titles->setObjectName(QStringLiteral("columnTitles"));
    auto* tl = new QHBoxLayout(titles);
    // Set to the rows' own span once the list is laid out (eventFilter).
    tl->setContentsMargins(14, 8, 14 + 14, 8);
    tl->setSpacing(12);
    // Makes one column heading. A width of 0 leaves the label free to stretch, as the product
    // column does; the others get a fixed width. The type is scaled from the current font: 10
    // points become 8.5.
    const auto title = [titles](const QString& text, int width, Qt::Alignment align) {
        auto* label = plainLabel(text, titles);
        label->setForegroundRole(QPalette::PlaceholderText);
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        label->setAlignment(align | Qt::AlignVCenter);
        if (width > 0)
            label->setFixedWidth(width);
        return label;
    };
    tl->addWidget(title(L10n::t(QStringLiteral("prd.colProduct")), 0, Qt::AlignLeading), 1);
    // Default widths to start with; eventFilter replaces them with those the delegate gives for
    // the real width.
    const ProductRowDelegate::Columns cols;
    m_skuTitle = title(QStringLiteral("SKU"), cols.sku, Qt::AlignLeading);
    m_priceTitle = title(L10n::t(QStringLiteral("prd.colPrice")), cols.price, Qt::AlignTrailing);
    m_stockTitle = title(L10n::t(QStringLiteral("prd.colStock")), cols.stock, Qt::AlignTrailing);
    m_skuTitle->setObjectName(QStringLiteral("skuColumnTitle"));
    // A code in Latin letters, on the reading side of its column as the codes are.
    ReadingDirection::keepLeading(m_skuTitle);
    m_priceTitle->setObjectName(QStringLiteral("priceColumnTitle"));
    m_stockTitle->setObjectName(QStringLiteral("stockColumnTitle"));
    tl->addWidget(m_skuTitle);
    tl->addWidget(m_priceTitle);
    tl->addWidget(m_stockTitle);
    m_titlesLayout = tl;
    lc->addWidget(titles);
    m_list = new QListView(listColumn);
    m_list->setObjectName(QStringLiteral("productsList"));
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is made its parent.
    m_list->setItemDelegate(new ProductRowDelegate(m_list));
    // Lets the view measure one row and reuse the result, which keeps long lists quick. It holds
    // only while the delegate gives all rows the same height.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Always shown, so that the viewport, and with it the columns, keeps its width when a search
    // makes the list short enough not to scroll.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    connect(m_list, &QListView::clicked, this, &ProductsListView::rowClicked);
    lc->addWidget(m_list, 1);
    // On the viewport and not the list: the rows are laid out in the viewport's width, which
    // leaves out the scroll bar.
    m_list->viewport()->installEventFilter(this);
    // The order matters: syncItems picks page 0 for the list and page 1 for the empty state.
    m_listStack->addWidget(listColumn);
    m_listStack->addWidget(buildEmptyState(m_listStack));
    m_listStack->setMinimumWidth(380);

    m_detail = new ProductDetailPane(*m_controller, split);
    // Lets the background that applyLook sets be painted on this QWidget subclass.
    m_detail->setAttribute(Qt::WA_StyledBackground);
    m_detail->setMinimumWidth(340);
    m_detail->setHistoryAvailable(bool(stockViews().history));
    split->addWidget(m_listStack);
    split->addWidget(m_detail);
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 4);
    split->setSizes({520, 420});
    column->addWidget(split, 1);
    return page;
}

// Builds the title, the count, the buttons, the search field and the availability strip. Buttons
// and field call the controller directly; what they show comes back through syncHeader and
// syncCount.
QWidget* ProductsListView::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("productsHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = plainLabel(L10n::t(QStringLiteral("prd.title")), header);
    title->setObjectName(QStringLiteral("productsTitle"));
    QFont font = title->font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    titles->addWidget(title);
    m_count = plainLabel(QString(), header);
    m_count->setObjectName(QStringLiteral("productsCount"));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(m_count);
    top->addLayout(titles);
    top->addStretch(1);
    m_deleteButton = compact(L10n::t(QStringLiteral("common.delete")), QStringLiteral("trash"), false, header);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    // Only asks. The question itself opens in syncDelete, once the controller reports that it
    // wants a confirmation.
    connect(m_deleteButton, &QPushButton::clicked, m_controller, &ProductsController::requestDelete);
    top->addWidget(m_deleteButton);
    m_newButton = compact(L10n::t(QStringLiteral("common.new")), QStringLiteral("plus"), true, header);
    m_newButton->setObjectName(QStringLiteral("newButton"));
    connect(m_newButton, &QPushButton::clicked, m_controller, &ProductsController::startNew);
    top->addWidget(m_newButton);
    column->addLayout(top);

    auto* searchRow = new QWidget(header);
    searchRow->setObjectName(QStringLiteral("searchRow"));
    searchRow->setAttribute(Qt::WA_StyledBackground);
    auto* sr = new QHBoxLayout(searchRow);
    sr->setContentsMargins(10, 7, 10, 7);
    sr->setSpacing(8);
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, palette().color(QPalette::PlaceholderText)));
    sr->addWidget(glass);
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(L10n::t(QStringLiteral("prd.search")));
    m_search->setFrame(false);
    // textEdited fires for the user's typing and not for setText, so the text syncHeader writes
    // does not come back as a new query.
    connect(m_search, &QLineEdit::textEdited, m_controller, &ProductsController::setQuery);
    sr->addWidget(m_search, 1);
    column->addWidget(searchRow);

    m_headerStrip = new AvailabilityStrip(header);
    m_headerStrip->setObjectName(QStringLiteral("headerStrip"));
    // The picked variant goes to the controller, and focusChanged brings it back through
    // syncHeader to the strip.
    connect(m_headerStrip, &AvailabilityStrip::selectionRequested, m_controller, &ProductsController::setStockFocusId);
    // Its room is kept while hidden: a strip appearing above the list would
    // move the rows under the pointer, and the next click open another product.
    QSizePolicy stripPolicy = m_headerStrip->sizePolicy();
    stripPolicy.setRetainSizeWhenHidden(true);
    m_headerStrip->setSizePolicy(stripPolicy);
    m_headerStrip->hide();
    column->addWidget(m_headerStrip);
    return header;
}

// Shown in place of the list when the controller has no items, whether the catalogue is empty or a
// search finds nothing. Its button does the same as the header's, and syncHeader hides both
// without the right to create.
QWidget* ProductsListView::buildEmptyState(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("productsEmpty"));
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setPixmap(Icons::tinted(QStringLiteral("cube.box"), 36, palette().color(QPalette::PlaceholderText)));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = plainLabel(QStringLiteral("Sin productos"), page);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* hint = plainLabel(QStringLiteral("Crea un producto como en el sistema."), page);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    m_emptyNew = compact(QStringLiteral("Nuevo producto"), QStringLiteral("plus"), true, page);
    m_emptyNew->setObjectName(QStringLiteral("emptyNewButton"));
    connect(m_emptyNew, &QPushButton::clicked, m_controller, &ProductsController::startNew);
    column->addWidget(m_emptyNew, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Takes over the controller's list. The model is filled first, because syncSelection looks up the
// selected row in it.
void ProductsListView::syncItems()
{
    m_model->setItems(m_controller->items());
    m_listStack->setCurrentIndex(m_controller->items().isEmpty() ? 1 : 0);
    syncCount();
    syncSelection();
}

// Also runs on its own: a search's full count can arrive after its rows, and then the list need
// not be reset.
void ProductsListView::syncCount()
{
    m_count->setText(L10n::t(QStringLiteral("prd.inCatalog")).arg(m_controller->total()));
}

// Marks the controller's selected product in the list, found by variation id because its row can
// change with each search. If it is not among the rows, the mark is cleared while the controller
// keeps its selection.
void ProductsListView::syncSelection()
{
    const auto& selected = m_controller->selected();
    const int row = selected ? m_model->rowOfVariation(selected->variationId) : -1;
    if (row < 0)
        m_list->clearSelection();
    else
        m_list->setCurrentIndex(m_model->index(row));
    syncHeader();
}

// Keeps the column headings over their columns whenever the rows' viewport changes size. The event
// is only watched and goes on to the viewport as usual.
bool ProductsListView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::Resize) {
        const ProductRowDelegate::Columns cols = ProductRowDelegate::columns(m_list->viewport()->width());
        m_skuTitle->setFixedWidth(cols.sku);
        m_priceTitle->setFixedWidth(cols.price);
        m_stockTitle->setFixedWidth(cols.stock);
        m_titlesLayout->setSpacing(cols.gap);
        // The headings span what the rows span: the viewport, inside the
        // rows' padding, wherever the scroll bar sits (on the left in Arabic).
        QWidget* titles = m_titlesLayout->parentWidget();
        // Space beside the viewport on each side, measured in the headings' own coordinates. With
        // headings 514 wide and a viewport of 500 at their left edge, left is 0 and right is 14,
        // so the margins become 14 and 28. With the scroll bar on the left they become 28 and 14.
        // Negative distances count as 0.
        const int left = m_list->viewport()->mapTo(titles->parentWidget(), QPoint()).x() - titles->x();
        const int right = titles->width() - (left + m_list->viewport()->width());
        m_titlesLayout->setContentsMargins(std::max(0, left) + 14, 8, std::max(0, right) + 14, 8);
    }
    return QWidget::eventFilter(watched, event);
}

// Redraws whatever depends on rights, selection, detail or query. The delete button is hidden
// without the right, but only disabled while nothing is selected.
void ProductsListView::syncHeader()
{
    // Rights are read each time the header is drawn.
    m_deleteButton->setVisible(m_controller->canDelete());
    m_deleteButton->setEnabled(m_controller->selected().has_value());
    m_newButton->setVisible(m_controller->canCreate());
    m_emptyNew->setVisible(m_controller->canCreate());
    const auto& detail = m_controller->detail();
    // With fewer than two variants there is nothing to choose between, so the strip shows from two
    // on.
    const bool strip = detail && detail->variantStocks.size() >= 2;
    m_headerStrip->setVisible(strip);
    if (strip) {
        m_headerStrip->setVariants(detail->variantStocks, std::nullopt, detail->enableStock);
        m_headerStrip->setSelectedId(m_controller->stockFocusId());
    }
    // Written only when different: setText moves the cursor to the end, which would disturb
    // someone typing in the middle of the word.
    if (m_search->text() != m_controller->query())
        m_search->setText(m_controller->query());
}

void ProductsListView::syncBanner()
{
    const auto& banner = m_controller->banner();
    m_banner->setVisible(banner.has_value());
    m_banner->setText(banner.value_or(QString()));
}

// The row number is used as an index into the controller's items, so the model must hold the same
// items in the same order.
void ProductsListView::rowClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    m_controller->select(m_controller->items().value(index.row()));
}

// Brings the page stack in line with the controller. Opening stock comes before the editor, and
// the list shows when neither is wanted. It runs on every editorChanged, so also for each edit of
// the draft; pages are therefore created and removed only when the wanted page changes, and the
// open editor is kept.
void ProductsListView::syncPage()
{
    const bool opening = m_controller->showOpeningStock() && m_controller->openingStockProductId() && stockViews().openingStock;
    // A page that held the keyboard hands it to the list before it goes.
    const bool pageHeldFocus = PageFocus::holds(m_openingStock) || PageFocus::holds(m_editor);
    // The list comes to the front before the other pages are taken out, so the stack does not have
    // to pick a replacement of its own.
    if (!opening && !m_controller->showEditor())
        m_pages->setCurrentWidget(m_listPage);
    if (opening && !m_openingStock) {
        // The page keeps this callback and could call it after the controller has gone; the
        // QPointer is null by then.
        const QPointer<ProductsController> controller(m_controller);
        m_openingStock = stockViews().openingStock(*m_controller->openingStockProductId(), [controller] {
            if (controller)
                controller->openingStockDone();
        }, m_pages);
        m_pages->addWidget(m_openingStock);
    } else if (!opening && m_openingStock) {
        m_pages->removeWidget(m_openingStock);
        // Deleted later and not at once, because a click inside the page may be what led here, and
        // its handler still has to return.
        m_openingStock->deleteLater();
        m_openingStock = nullptr;
    }
    // Opening stock also closes the editor page. If the controller still wants the editor
    // afterwards, a new page is built.
    const bool editing = !opening && m_controller->showEditor();
    if (editing && !m_editor) {
        m_editor = new ProductEditorPage(*m_controller, m_pages);
        m_pages->addWidget(m_editor);
        // The name field is looked up when the focus is to be set, and the QPointer covers an
        // editor that has been closed by then.
        PageFocus::openOn(m_editor, [editor = QPointer<QWidget>(m_editor)] {
            return editor ? editor->findChild<QWidget*>(QStringLiteral("nameField")) : nullptr;
        });
    } else if (!editing && m_editor) {
        m_pages->removeWidget(m_editor);
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    m_pages->setCurrentWidget(opening ? m_openingStock : editing ? m_editor : m_listPage);
    // Focus goes to the list only if a removed page had it and the list is now in front; keyboard
    // focus elsewhere in the window is left alone.
    if (pageHeldFocus && m_pages->currentWidget() == m_listPage)
        PageFocus::land(m_listPage, m_list);
}

// Opens the delete question or the notice that a delete is blocked, as the controller's state
// asks. The signal can come again while a box is open, so each is opened only when there is none
// yet.
void ProductsListView::syncDelete()
{
    if (m_controller->confirmDelete() && !m_confirm) {
        const auto& selected = m_controller->selected();
        const QString name = selected ? selected->name : QStringLiteral("este producto");
        m_confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("Eliminar producto"),
                                    QStringLiteral("Esta acción no se puede deshacer. ¿Eliminar «") + name
                                        + QStringLiteral("» del catálogo?"),
                                    QMessageBox::NoButton, this);
        m_confirm->setObjectName(QStringLiteral("deleteConfirm"));
        // The text contains the product's name; as plain text, a name with angle brackets is shown
        // as typed and not read as markup.
        m_confirm->setTextFormat(Qt::PlainText);
        m_confirm->setAttribute(Qt::WA_DeleteOnClose);
        m_confirm->setWindowModality(Qt::WindowModal);
        QPushButton* cancel = m_confirm->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
        QPushButton* erase = m_confirm->addButton(QStringLiteral("Eliminar"), QMessageBox::DestructiveRole);
        cancel->setObjectName(QStringLiteral("deleteCancel"));
        erase->setObjectName(QStringLiteral("deleteConfirmButton"));
        // Enter falls on cancel, so deleting takes a deliberate choice of the other button.
        m_confirm->setDefaultButton(cancel);
        const QPointer<ProductsController> controller(m_controller);
        // finished comes however the box is closed, and only a click on the delete button counts
        // as a yes.
        connect(m_confirm, &QMessageBox::finished, this, [this, controller, erase] {
            const bool confirmed = m_confirm && m_confirm->clickedButton() == erase;
            if (!controller)
                return;
            // The request is withdrawn before the delete starts, so a deleteChanged sent during
            // the delete does not find the question still wanted.
            controller->setConfirmDelete(false);
            if (confirmed)
                controller->performDelete();
        });
        SheetPresenter::present(m_confirm);
        // open() returns at once and the answer arrives through finished, so no nested event loop
        // runs here.
        m_confirm->open();
    }
    if (m_controller->deleteBlocked() && !m_blocked) {
        m_blocked = new QMessageBox(QMessageBox::Information, QStringLiteral("No se puede eliminar"),
                                    *m_controller->deleteBlocked(), QMessageBox::NoButton, this);
        m_blocked->setObjectName(QStringLiteral("deleteBlocked"));
        m_blocked->setTextFormat(Qt::PlainText);
        m_blocked->setAttribute(Qt::WA_DeleteOnClose);
        m_blocked->setWindowModality(Qt::WindowModal);
        m_blocked->addButton(QStringLiteral("Entendido"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("blockedOk"));
        const QPointer<ProductsController> controller(m_controller);
        // Closing the notice clears the reason in the controller; left in place, it would bring
        // the notice up again at the next deleteChanged.
        connect(m_blocked, &QMessageBox::finished, this, [controller] {
            if (controller)
                controller->clearDeleteBlocked();
        });
        SheetPresenter::present(m_blocked);
        m_blocked->open();
    }
}

// Opens the stock history of the selected product when the controller asks for it, one window at a
// time. Where no window can be opened for lack of a selection or of a view from the factory, the
// request is withdrawn, so that a later one starts afresh.
void ProductsListView::syncHistory()
{
    if (!m_controller->showHistory() || m_history || !stockViews().history)
        return;
    const auto& selected = m_controller->selected();
    if (!selected) {
        m_controller->setShowHistory(false);
        return;
    }
    HistoryRequest request;
    request.productId = selected->productId;
    // The variant picked in the strip comes before the selected row's: with variation 12 selected
    // and 15 picked the history is for 15, and without a pick for 12.
    request.variationId = m_controller->stockFocusId().value_or(selected->variationId);
    request.name = selected->name;
    request.sku = selected->sku;
    // The variants come with the detail, which loads separately; until it is there the request
    // goes out without them.
    if (m_controller->detail())
        request.variants = m_controller->detail()->variantStocks;
    m_history = stockViews().history(request, this);
    if (!m_history) {
        m_controller->setShowHistory(false);
        return;
    }
    m_history->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ProductsController> controller(m_controller);
    // The window deletes itself on closing, so destroyed marks its end however it goes, and the
    // controller's flag is lowered then.
    connect(m_history, &QObject::destroyed, this, [controller] {
        if (controller)
            controller->setShowHistory(false);
    });
    m_history->show();
}
