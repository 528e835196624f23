/*
 * Builds the counter's catalogue pane and fills it from the CounterController, which supplies the
 * products, query, filters and linked device. The constructor makes the widgets but leaves the
 * count, the device title and the chips to refresh(), which has to run before the pane shows real
 * content. Input goes the other way: chips set filters on the controller, and a clicked or entered
 * tile is added to the cart. An event filter on the grid, its viewport and the area around it
 * handles keys, tile size and the centring of the two overlay cards.
 */
#include "pos/POSCatalogPane.h"

#include "pos/CounterController.h"
#include "pos/POSCatalogModel.h"
#include "store/AppDatabase.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"
#include "ui/POSChrome.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pos_catalog_pane {

// A row of chips that scrolls sideways, its scroll bars hidden.
QScrollArea* chipRow(QWidget* parent, QHBoxLayout** layout, const QString& objectName)
{
    // Returns the scroll area, which parent owns, and hands back through layout the inner row that
    // refreshChips() fills. The fixed height keeps the scroll area from claiming spare height in
    // the pane's column.
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(30);
    auto* host = new QWidget(scroll);
    host->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    *layout = new QHBoxLayout(host);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(6);
    // Comes after the layout is made, since QScrollArea expects the widget's layout to be in place
    // before setWidget(), which also passes ownership of host to it.
    scroll->setWidget(host);
    return scroll;
}

QPushButton* categoryChip(const QString& title, bool selected, QWidget* parent)
{
    auto* chip = new QPushButton(title, parent);
    chip->setObjectName(QStringLiteral("categoryChip"));
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    const bool dark = POSChrome::isDark();
    // Colours come from selected and not from the checked state, so a click alone does not change
    // them; refreshChips() builds a new chip for that. The transparent border keeps a selected
    // chip's frame as wide as the others'.
    chip->setStyleSheet(
        selected ? QStringLiteral("QPushButton{color:white;background:%1;border:1px solid transparent;border-radius:11px;"
                                  "padding:4px 10px;font-size:11px;font-weight:600;}")
                       .arg(POSChrome::css(OrbelSurface::accent()))
                 : QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:11px;"
                                  "padding:4px 10px;font-size:11px;font-weight:600;}")
                       .arg(POSChrome::css(POSChrome::strongText(dark)), POSChrome::css(POSChrome::tileFill(dark)),
                            POSChrome::css(POSChrome::panelBorder(dark))));
    return chip;
}

} // namespace pos_catalog_pane


POSCatalogPane::POSCatalogPane(CounterController& pos, QWidget* parent)
    : POSPanel(20, parent)
    , m_pos(&pos)
{
    setObjectName(QStringLiteral("catalogPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* grid = new QLabel(this);
    grid->setPixmap(Icons::tinted(QStringLiteral("square.grid.2x2.fill"), 15, POSChrome::strongText(POSChrome::isDark()), 2.0));
    header->addWidget(grid);
    auto* title = new QLabel(L10n::t(QStringLiteral("pos.products")), this);
    title->setObjectName(QStringLiteral("catalogTitle"));
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    header->addWidget(title);
    header->addStretch();
    m_catalogCount = new QLabel(this);
    m_catalogCount->setObjectName(QStringLiteral("catalogCount"));
    QColor soft = POSChrome::indigo();
    soft.setAlphaF(0.12f);
    m_catalogCount->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:9px;padding:3px 8px;font-weight:600;")
                                      .arg(POSChrome::css(POSChrome::foreground(POSChrome::indigo())), POSChrome::css(soft)));
    // A refresh while tiles show says so here, leaving the grid in sight.
    m_loadingInline = new QWidget(this);
    m_loadingInline->setObjectName(QStringLiteral("loadingInline"));
    auto* li = new QHBoxLayout(m_loadingInline);
    li->setContentsMargins(0, 0, 0, 0);
    li->setSpacing(6);
    auto* inlineBar = new QProgressBar(m_loadingInline);
    inlineBar->setRange(0, 0);
    inlineBar->setTextVisible(false);
    inlineBar->setFixedSize(36, 4);
    li->addWidget(inlineBar);
    auto* inlineText = new QLabel(L10n::t(QStringLiteral("pos.updatingStock")), m_loadingInline);
    inlineText->setForegroundRole(QPalette::PlaceholderText);
    li->addWidget(inlineText);
    m_loadingInline->hide();
    header->addWidget(m_loadingInline);
    header->addWidget(m_catalogCount);
    column->addLayout(header);

    m_deviceBanner = new QFrame(this);
    m_deviceBanner->setObjectName(QStringLiteral("deviceBanner"));
    QColor accentSoft = OrbelSurface::accent();
    accentSoft.setAlphaF(0.1f);
    m_deviceBanner->setStyleSheet(QStringLiteral("#deviceBanner{background:%1;border-radius:10px;}").arg(POSChrome::css(accentSoft)));
    auto* db = new QHBoxLayout(m_deviceBanner);
    db->setContentsMargins(8, 8, 8, 8);
    db->setSpacing(8);
    auto* phone = new QLabel(m_deviceBanner);
    phone->setPixmap(Icons::tinted(QStringLiteral("iphone"), 16, OrbelSurface::accent(), 2.0));
    db->addWidget(phone);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_deviceTitle = new QLabel(m_deviceBanner);
    m_deviceTitle->setObjectName(QStringLiteral("deviceTitle"));
    texts->addWidget(m_deviceTitle);
    auto* sub = new QLabel(QStringLiteral("Baterías, pantallas y recambios del modelo detectado"), m_deviceBanner);
    sub->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(sub);
    db->addLayout(texts);
    db->addStretch();
    auto* close = new QToolButton(m_deviceBanner);
    close->setObjectName(QStringLiteral("deviceClose"));
    close->setAutoRaise(true);
    close->setToolTip(L10n::t(QStringLiteral("pos.showAll")));
    close->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 14, palette().color(QPalette::PlaceholderText), 2.0)));
    connect(close, &QToolButton::clicked, this, [this] { m_pos->clearDeviceParts(); });
    db->addWidget(close);
    column->addWidget(m_deviceBanner);
    m_partsRow = pos_catalog_pane::chipRow(this, &m_partsLayout, QStringLiteral("partsRow"));
    column->addWidget(m_partsRow);
    m_categoryRow = pos_catalog_pane::chipRow(this, &m_categoryLayout, QStringLiteral("categoryRow"));
    column->addWidget(m_categoryRow);

    m_gridArea = new QWidget(this);
    auto* gridArea = m_gridArea;
    auto* ga = new QVBoxLayout(gridArea);
    ga->setContentsMargins(0, 0, 0, 0);
    m_grid = new QListView(gridArea);
    m_grid->setObjectName(QStringLiteral("catalogGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    // Clicking adds to the cart and selects nothing. The view still has a current index, which the
    // arrow keys move and Enter reads in eventFilter().
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setMouseTracking(true);
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->setAutoFillBackground(false);
    // A view does not own its model or delegate, so both get the grid as parent and go away with
    // it.
    m_catalogModel = new POSCatalogModel(m_grid);
    m_grid->setModel(m_catalogModel);
    m_grid->setItemDelegate(new POSTileDelegate(m_grid));
    // The viewport is watched for its width, which leaves out the space a vertical scroll bar
    // takes, and the grid itself for keys. The delegate must be set by now, since the resize
    // branch uses it unchecked.
    m_grid->viewport()->installEventFilter(this);
    m_grid->installEventFilter(this);
    // Adds one unit per click. If the row is gone or out of stock, nothing is added and the signal
    // is not sent. Items needing a variation pick go through the same call; no picker opens here.
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        const POSProductItem* item = m_catalogModel->item(index.row());
        if (!item || item->isOutOfStock())
            return;
        m_pos->addToCart(*item, 1, std::nullopt);
        Q_EMIT scanFieldWanted();
    });
    ga->addWidget(m_grid);
    column->addWidget(gridArea, 1);

    // The loading and empty cards are children of the grid area but not in its layout, so they
    // float over the grid; placeCards() puts them in the middle.
    m_loadingCard = new QFrame(gridArea);
    m_loadingCard->setObjectName(QStringLiteral("loadingCard"));
    m_loadingCard->setStyleSheet(QStringLiteral("#loadingCard{background:%1;border-radius:14px;}")
                                     .arg(POSChrome::css(POSChrome::sectionFill(POSChrome::isDark()))));
    auto* lc = new QVBoxLayout(m_loadingCard);
    lc->setContentsMargins(18, 18, 18, 18);
    lc->setSpacing(10);
    auto* bar = new QProgressBar(m_loadingCard);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(80, 6);
    lc->addWidget(bar, 0, Qt::AlignCenter);
    auto* loading = new QLabel(L10n::t(QStringLiteral("pos.updatingStock")), m_loadingCard);
    loading->setForegroundRole(QPalette::PlaceholderText);
    lc->addWidget(loading);
    m_loadingCard->hide();
    m_emptyCard = new QFrame(gridArea);
    m_emptyCard->setObjectName(QStringLiteral("emptyCatalog"));
    auto* ec = new QVBoxLayout(m_emptyCard);
    ec->setSpacing(9);
    auto* box = new QLabel(m_emptyCard);
    box->setPixmap(Icons::tinted(QStringLiteral("shippingbox"), 30, palette().color(QPalette::PlaceholderText), 2.0));
    box->setAlignment(Qt::AlignCenter);
    ec->addWidget(box);
    m_emptyTitle = new QLabel(m_emptyCard);
    m_emptyTitle->setObjectName(QStringLiteral("emptyCatalogTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont hf = m_emptyTitle->font();
    hf.setWeight(QFont::DemiBold);
    m_emptyTitle->setFont(hf);
    ec->addWidget(m_emptyTitle);
    m_emptyHint = new QLabel(m_emptyCard);
    m_emptyHint->setObjectName(QStringLiteral("emptyCatalogHint"));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setForegroundRole(QPalette::PlaceholderText);
    ec->addWidget(m_emptyHint);
    m_emptyCard->hide();
    // Installed after both cards exist, because a resize of the area runs placeCards(), which uses
    // the two of them.
    gridArea->installEventFilter(this);
    gridArea->setObjectName(QStringLiteral("gridArea"));
}

// Reads its state afresh from the controller on each call. The model and the chips compare it with
// what they already show and skip equal content, so a repeated call leaves tiles and chips in
// place.
void POSCatalogPane::refresh()
{
    if (!m_pos)
        return;
    const QList<POSProductItem> visible = m_pos->visibleCatalog();
    m_catalogModel->setItems(visible);
    const QString linked = m_pos->linkedDeviceLabel();
    // The grid holds the first products; with nothing to narrow it the badge
    // counts the whole catalogue.
    const bool whole = m_pos->productQuery().trimmed().isEmpty() && m_pos->categoryFilter().isEmpty() && linked.isEmpty();
    // With no query, category or device, 200 tiles out of 3,500 stored products read 3500; a
    // filter that leaves 12 reads 12. The larger count wins, so the badge does not fall below the
    // tiles shown. The database is asked only in the unfiltered case.
    m_catalogCount->setText(QString::number(
        whole ? std::max<qint64>(visible.size(), AppDatabase::shared().catalogProductCount(QString())) : visible.size()));
    m_deviceBanner->setVisible(!linked.isEmpty());
    m_partsRow->setVisible(!linked.isEmpty());
    m_deviceTitle->setText(QStringLiteral("Piezas para ") + linked);
    refreshChips();
    const bool loading = m_pos->isCatalogLoading();
    // Over an empty grid the card says it in the middle; over tiles, the
    // header does, so the grid stays usable.
    m_loadingCard->setVisible(loading && visible.isEmpty());
    m_loadingInline->setVisible(loading && !visible.isEmpty());
    // Waits until loading is over, so of the two cards and the inline note at most one is shown at
    // a time.
    m_emptyCard->setVisible(!loading && visible.isEmpty());
    const bool searching = !m_pos->productQuery().isEmpty() || !linked.isEmpty();
    m_emptyTitle->setText(searching ? L10n::t(QStringLiteral("pos.noResultsTitle")) : L10n::t(QStringLiteral("pos.noProducts")));
    // The linked device comes first: with both a device and a query, the hint speaks of the
    // device.
    if (!linked.isEmpty())
        m_emptyHint->setText(QStringLiteral("No hay recambios catalogados para «") + linked
                             + QStringLiteral("». Pruebe otra pieza o quite el filtro."));
    else if (m_pos->productQuery().isEmpty())
        m_emptyHint->setText(L10n::t(QStringLiteral("pos.noProductsHint")));
    else
        m_emptyHint->setText(L10n::t(QStringLiteral("pos.noMatch")).arg(m_pos->productQuery()));
    // Comes last, since a card's size depends on the title and hint just set.
    placeCards();
}

void POSCatalogPane::refreshChips()
{
    const QStringList categories = m_pos->catalogCategories();
    m_categoryRow->setVisible(!categories.isEmpty());
    const QString filter = m_pos->categoryFilter();
    const QString kind = m_pos->partsKind();
    // Joins what the chips depend on: categories Cables and Fundas with Cables chosen and no parts
    // kind give the two names on separate lines, followed by #Cables#. An unchanged key keeps the
    // present buttons. A new input to the chips has to join the key, or its changes will not show.
    const QString key = categories.join(QLatin1Char('\n')) + QLatin1Char('#') + filter + QLatin1Char('#') + kind;
    if (key == m_shownChips)
        return;
    m_shownChips = key;
    POSChrome::clearLayout(m_categoryLayout);
    QWidget* host = m_categoryRow->widget();
    auto* all = pos_catalog_pane::categoryChip(L10n::t(QStringLiteral("common.all")), filter.isEmpty(), host);
    connect(all, &QPushButton::clicked, this, [this] { m_pos->setCategoryFilter(QString()); });
    m_categoryLayout->addWidget(all);
    for (const QString& name : categories) {
        auto* chip = pos_catalog_pane::categoryChip(name, filter == name, host);
        // Captures name by value, as the loop's reference ends long before the button does. The
        // part ids below are copied for the same reason.
        connect(chip, &QPushButton::clicked, this, [this, name] { m_pos->setCategoryFilter(name); });
        m_categoryLayout->addWidget(chip);
    }
    m_categoryLayout->addStretch();
    POSChrome::clearLayout(m_partsLayout);
    QWidget* partsHost = m_partsRow->widget();
    auto* allParts = pos_catalog_pane::categoryChip(QStringLiteral("Todas las piezas"), kind.isEmpty(), partsHost);
    connect(allParts, &QPushButton::clicked, this, [this] { m_pos->setPartsKind(QString()); });
    m_partsLayout->addWidget(allParts);
    for (const auto& part : CounterController::partKindKeywords()) {
        auto* chip = pos_catalog_pane::categoryChip(part.title, kind == part.id, partsHost);
        const QString id = part.id;
        connect(chip, &QPushButton::clicked, this, [this, id] { m_pos->setPartsKind(id); });
        m_partsLayout->addWidget(chip);
    }
    m_partsLayout->addStretch();
}

void POSCatalogPane::setCompact(bool compact)
{
    if (auto* delegate = qobject_cast<POSTileDelegate*>(m_grid->itemDelegate()))
        delegate->setCompact(compact);
}

// An empty catalogue gives false and leaves the focus where it was, so the caller can tell that
// there was no tile to go to.
bool POSCatalogPane::enterGrid()
{
    if (m_catalogModel->rowCount() == 0)
        return false;
    m_grid->setFocus(Qt::TabFocusReason);
    m_grid->setCurrentIndex(m_catalogModel->index(0));
    return true;
}

QWidget* POSCatalogPane::gridArea() const
{
    return m_gridArea;
}

// Sizes each card before placing it: adjustSize() fits it to its current texts, and a 200 x 100
// card in a 600 x 400 area then lands at 200, 150. Hidden cards are placed too, so they sit right
// when shown. raise() keeps them above the grid, their sibling.
void POSCatalogPane::placeCards()
{
    for (QFrame* card : {m_loadingCard, m_emptyCard}) {
        card->adjustSize();
        card->move((m_gridArea->width() - card->width()) / 2, (m_gridArea->height() - card->height()) / 2);
        card->raise();
    }
}

bool POSCatalogPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Masking out the keypad flag lets the keypad's Enter count as a plain key; with Shift,
        // Ctrl or another modifier the key goes on to the view.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return QWidget::eventFilter(watched, event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const POSProductItem* item = m_catalogModel->item(m_grid->currentIndex().row());
            if (item && !item->isOutOfStock())
                m_pos->addToCart(*item, 1, std::nullopt);
            // Sent even when nothing was added, unlike on a click. Returning true ends the event
            // here, so the view does not handle the same Enter as well.
            Q_EMIT scanFieldWanted();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT scanFieldWanted();
            return true;
        }
    } else if (watched == m_grid->viewport() && event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        const int columns = POSCatalogModel::columnsFor(width);
        // Whole-number division rounds down, so the columns fit: 610 px gives 4 columns of 152 px,
        // 608 in all. The minimum of 10 px keeps the tile size positive while the pane is tiny; 12
        // px would otherwise give 2 columns of 6.
        const int column = std::max(10, width / columns);
        auto* delegate = static_cast<POSTileDelegate*>(m_grid->itemDelegate());
        // Must come before sizeHint(), which builds the cell from this width: 152 px gives cells
        // of 152 x 264, or 152 x 256 when compact.
        delegate->setTileWidth(column);
        m_grid->setGridSize(delegate->sizeHint({}, {}));
        m_grid->setProperty("columns", columns);
    } else if (watched == m_gridArea && event->type() == QEvent::Resize) {
        placeCards();
        Q_EMIT gridAreaResized();
    }
    return QWidget::eventFilter(watched, event);
}
