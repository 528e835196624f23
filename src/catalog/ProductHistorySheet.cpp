/*
 * Shows a product's stock history in a sheet with pickers in the header and a stack of pages in
 * the body. The constructor builds the widgets once, and sync() fills them from the controller
 * whenever it reports a change. The pickers and the availability strip write to the controller,
 * whose reload comes back through that same signal, so the widgets hold no state of their own
 * about the filter. The first show starts the loading. The movement list is painted by a delegate
 * that reads its rows from the model.
 */
#include "ProductHistorySheet.h"

#include "core/DisplayFormat.h"

#include "catalog/AvailabilityStrip.h"
#include "catalog/CatalogLook.h"
#include "catalog/StockMoveModel.h"
#include "ui/Icons.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Takes the channels as fractions from 0 to 1, not as 0 to 255.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Day headers and movement rows of the history list.
class StockMoveDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // No width of its own: the list stretches each row to its width; the
    // width of the moment would outlast a scroll bar's arrival.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // The heights belong to the fixed offsets in paint(). The stock text starts 28 below the
        // top of a movement row and is 20 high, so it ends at 48 and needs the 56.
        return {160, index.data(StockMoveModel::IsDayRole).toBool() ? 34 : 56};
    }

    // Rows are laid out left to right and mirrored as a whole right to left;
    // the alignments inside each rectangle follow the direction by themselves.
    static QRect mirrored(const QStyleOptionViewItem& option, const QRect& rect)
    {
        // In a row 400 wide, the circle at x 18 with width 34 moves to x 348 and again leaves 18
        // free, now at the right edge. Left-to-right rows come back unchanged.
        return QStyle::visualRect(option.direction, option.rect, rect);
    }

    // Draws a row completely by itself without calling the base class, so selection and hover have
    // no look here. The painter is shared with the other rows, which is why both ways out restore
    // it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QWidget* view = option.widget;
        const bool dark = CatalogLook::isDark(view);
        const QColor secondary = option.palette.color(QPalette::PlaceholderText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The text is inset by 18, the same side margin the cards above the list use.
        QRect r = option.rect.adjusted(18, 0, -18, 0);
        if (index.data(StockMoveModel::IsDayRole).toBool()) {
            QFont font = option.font;
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.9);
            painter->setFont(font);
            painter->setPen(secondary);
            // Of the 34 pixels, 14 are left free above and 6 below, so the day sits closer to the
            // movements it heads than to those before it.
            painter->drawText(mirrored(option, r.adjusted(0, 14, 0, -6)), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data().toString());
            painter->restore();
            return;
        }
        // Fills the full row and not the inset rectangle, so neighbouring movements join into one
        // surface. Day rows return earlier and keep the list's own background.
        painter->fillRect(option.rect, CatalogLook::cardFill(dark));
        const StockMove move = index.data(StockMoveModel::MoveRole).value<StockMove>();
        const QColor color = index.data(StockMoveModel::StyleColorRole).value<QColor>();
        // Half of 34 is 17, which centres the circle on the row's height.
        const QRect circle(r.left(), r.center().y() - 17, 34, 34);
        QColor soft = color;
        // The disc uses the movement's own colour at 14 percent, so the symbol in full colour
        // stands out on it.
        soft.setAlphaF(0.14f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(soft);
        painter->drawEllipse(mirrored(option, circle));
        // The symbol is rendered for the view's pixel ratio to stay sharp on dense screens;
        // without a view the ratio is 1.
        const QPixmap symbol = Icons::tinted(index.data(StockMoveModel::StyleSymbolRole).toString(), 14, color,
                                             view ? view->devicePixelRatioF() : 1.0);
        // The centre is taken from the mirrored circle and the symbol is 14 wide, so 7 back gives
        // its corner. The place is mirrored, the drawing itself is not.
        painter->drawPixmap(mirrored(option, circle).center() - QPoint(7, 7), symbol);

        const QColor text = option.palette.color(QPalette::Text);
        QFont strong = option.font;
        strong.setWeight(QFont::DemiBold);
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        const int left = circle.right() + 12;
        const QRect top(left, r.top() + 10, r.width() - 160, 18);
        painter->setFont(strong);
        painter->setPen(text);
        QString first = move.typeLabel;
        painter->drawText(mirrored(option, top), Qt::AlignLeft | Qt::AlignVCenter, first);
        if (!move.ref.isEmpty()) {
            // Measured in the bold font, because the label was drawn in it; the small font would
            // give too short a width and the reference would run into the label. The 8 is the gap
            // between them.
            const int width = QFontMetrics(strong).horizontalAdvance(first) + 8;
            painter->setFont(small);
            painter->setPen(secondary);
            painter->drawText(mirrored(option, top.adjusted(width, 0, 0, 0)), Qt::AlignLeft | Qt::AlignVCenter, move.ref);
        }
        // Collects just the parts that have text, so a missing one leaves no double gap. A row
        // with a time and a contact but no variant gives two parts and one separator.
        QStringList second;
        const QString time = index.data(StockMoveModel::TimeRole).toString();
        if (!time.isEmpty())
            second << time;
        if (!move.variantName.isEmpty())
            second << move.variantName;
        // A lone dash as contact counts as no contact.
        if (!move.contact.isEmpty() && move.contact != QStringLiteral("—"))
            second << move.contact;
        painter->setFont(small);
        painter->setPen(secondary);
        // Placed from the bottom of the first line, so moving that line moves this one too.
        const QRect bottom(left, top.bottom() + 3, top.width(), 16);
        painter->drawText(mirrored(option, bottom), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(small).elidedText(second.join(QStringLiteral("   ")), Qt::ElideRight, bottom.width()));

        QFont qtyFont = option.font;
        qtyFont.setBold(true);
        qtyFont.setPointSizeF(qtyFont.pointSizeF() * 1.05);
        painter->setFont(qtyFont);
        painter->setPen(color);
        // A block of 140 at the trailing edge; the stock after the movement reuses it 20 pixels
        // lower.
        const QRect right(r.right() - 140, r.top() + 8, 140, 20);
        // A left-to-right mark keeps the sign before the number in Arabic.
        painter->drawText(mirrored(option, right), Qt::AlignRight | Qt::AlignVCenter,
                          QChar(0x200E) + index.data(StockMoveModel::QtyTextRole).toString());
        painter->setFont(small);
        painter->setPen(secondary);
        painter->drawText(mirrored(option, right.translated(0, 20)), Qt::AlignRight | Qt::AlignVCenter,
                          QStringLiteral("Stock ") + DisplayFormat::quantity(move.stock));
        painter->restore();
    }
};

// Adds a tinted card to the row and returns its value label, still empty. The caller keeps the
// label and sync() writes the figure. The icon, the number and the background all derive from the
// one colour.
QLabel* summaryCard(const QString& title, const QString& icon, const QColor& color, bool dark, QWidget* parent,
                    QHBoxLayout* row)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("summaryCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    QColor fill = color;
    // The tint is twice as strong in the dark theme, 16 percent against 8, as a faint colour is
    // lost on a dark ground.
    fill.setAlphaF(dark ? 0.16f : 0.08f);
    // The cards share an object name, yet their colours do not mix: a style sheet set on a widget
    // reaches that widget and its children, not its siblings.
    card->setStyleSheet(QStringLiteral("#summaryCard{background:%1;border-radius:12px;}").arg(CatalogLook::css(fill)));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* symbol = new QLabel(card);
    symbol->setPixmap(Icons::tinted(icon, 20, color, parent->devicePixelRatioF()));
    layout->addWidget(symbol);
    auto* column = new QVBoxLayout;
    auto* caption = new QLabel(title, card);
    caption->setForegroundRole(QPalette::PlaceholderText);
    auto* value = new QLabel(card);
    value->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;color:%1;").arg(CatalogLook::css(color)));
    column->addWidget(caption);
    column->addWidget(value);
    layout->addLayout(column);
    layout->addStretch();
    // Equal stretch gives the cards equal shares of the width, whatever their numbers need.
    row->addWidget(card, 1);
    return value;
}

} // namespace

// Builds the header, then the loading, error and content pages, and connects the controller last.
// Controller and model are children of the sheet and are deleted with it.
ProductHistorySheet::ProductHistorySheet(AuthSession& session, ProductHistoryController::Input input, QWidget* parent)
    : OrbelSheet(parent)
    , m_controller(new ProductHistoryController(session, std::move(input), this))
    , m_model(new StockMoveModel(this))
{
    setObjectName(QStringLiteral("productHistorySheet"));
    setMinimumSize(760, 580);
    // The parameter was moved into the controller above, so the name and the variants have to be
    // read from there.
    const ProductHistoryController::Input& in = m_controller->input();
    const bool dark = CatalogLook::isDark(this);

    auto* headerRow = new QHBoxLayout(header());
    headerRow->setContentsMargins(20, 16, 20, 16);
    headerRow->setSpacing(14);
    auto* tile = new QLabel(header());
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::tinted(QStringLiteral("clock.arrow.circlepath"), 18, Qt::white, devicePixelRatioF()));
    tile->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:12px;"));
    headerRow->addWidget(tile);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Historial de movimiento"), header());
    title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;color:white;"));
    auto* subtitle = CatalogLook::plainLabel(m_controller->subtitle(), header());
    subtitle->setObjectName(QStringLiteral("historySubtitle"));
    subtitle->setStyleSheet(QStringLiteral("font-size:12px;color:rgba(255,255,255,0.72);"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles);
    headerRow->addStretch();
    // One variant leaves nothing to choose, so the picker is not made at all. sync() tests the
    // pointer before using it.
    if (in.variants.size() >= 2) {
        OrbelSelectChoices choices;
        for (const ProductVariantStock& variant : in.variants)
            choices.append({variant.id, variant.name, std::nullopt});
        m_variationPicker = new OrbelSelect(QStringLiteral("Opción"), choices, QStringLiteral("circle.lefthalf.filled"),
                                            in.variants.size() > 8, header());
        m_variationPicker->setObjectName(QStringLiteral("historyVariation"));
        m_variationPicker->setFixedWidth(170);
        headerRow->addWidget(m_variationPicker);
        // An empty selection converts to 0, which the controller takes as the variation the sheet
        // was opened with.
        connect(m_variationPicker, &OrbelSelect::selectionChanged, m_controller,
                [this](const QVariant& value) { m_controller->setSelectedVariationId(value.toLongLong()); });
    }
    // Starts without choices: the branches are read in open(), after the sheet is built, and
    // sync() puts them in.
    m_branchPicker = new OrbelSelect(QStringLiteral("Sucursal"), {}, QStringLiteral("building.2"), false, header());
    m_branchPicker->setObjectName(QStringLiteral("historyBranch"));
    m_branchPicker->setFixedWidth(200);
    headerRow->addWidget(m_branchPicker);
    connect(m_branchPicker, &OrbelSelect::selectionChanged, m_controller,
            [this](const QVariant& value) { m_controller->setLocationId(value.toLongLong()); });
    auto* close = new QPushButton(header());
    close->setObjectName(QStringLiteral("historyClose"));
    close->setIcon(Icons::tinted(QStringLiteral("xmark"), 11, Qt::white, devicePixelRatioF()));
    close->setFixedSize(28, 28);
    close->setStyleSheet(QStringLiteral("QPushButton{background:rgba(255,255,255,0.16);border-radius:14px;border:none;}"));
    close->setToolTip(QStringLiteral("Cerrar"));
    headerRow->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* bodyColumn = new QVBoxLayout(body());
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    // The order of the addWidget() calls is a contract with sync(), which picks pages by number: 0
    // loading, 1 error, 2 content. A page added in between shifts the later ones.
    m_stack = new QStackedWidget(body());
    bodyColumn->addWidget(m_stack);

    // Loading.
    auto* loading = new QWidget(m_stack);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(20, 20, 20, 20);
    loadingColumn->addStretch();
    auto* spinner = new QProgressBar(loading);
    // An empty range turns the bar into a busy indicator, as the length of a request is not known.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(180);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingTitle = new QLabel(QStringLiteral("Cargando movimientos…"), loading);
    loadingTitle->setStyleSheet(QStringLiteral("font-weight:600;"));
    loadingColumn->addWidget(loadingTitle, 0, Qt::AlignHCenter);
    auto* loadingNote = CatalogLook::plainLabel(
        QStringLiteral("Entradas, salidas y referencias de ") + in.name + QStringLiteral("."), loading);
    loadingNote->setForegroundRole(QPalette::PlaceholderText);
    loadingColumn->addWidget(loadingNote, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_stack->addWidget(loading);

    // Error.
    auto* failure = new QWidget(m_stack);
    auto* failureColumn = new QVBoxLayout(failure);
    failureColumn->setContentsMargins(24, 24, 24, 24);
    failureColumn->addStretch();
    auto* warning = new QLabel(failure);
    warning->setPixmap(Icons::tinted(QStringLiteral("exclamationmark.triangle.fill"), 28, QColor(255, 149, 0),
                                     devicePixelRatioF()));
    failureColumn->addWidget(warning, 0, Qt::AlignHCenter);
    // Created without text; sync() writes the controller's message before it shows this page.
    m_error = CatalogLook::plainLabel(QString(), failure);
    m_error->setObjectName(QStringLiteral("historyError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setForegroundRole(QPalette::PlaceholderText);
    failureColumn->addWidget(m_error);
    failureColumn->addStretch();
    m_stack->addWidget(failure);

    // Content.
    auto* content = new QWidget(m_stack);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    auto* cards = new QHBoxLayout;
    cards->setContentsMargins(18, 16, 18, 0);
    cards->setSpacing(10);
    m_in = summaryCard(QStringLiteral("Entradas"), QStringLiteral("arrow.down.circle.fill"), rgb(0.14, 0.55, 0.36), dark,
                       content, cards);
    // Names the value label that came back. The card around it keeps the name its style rule
    // needs.
    m_in->setObjectName(QStringLiteral("historyIn"));
    m_out = summaryCard(QStringLiteral("Salidas"), QStringLiteral("arrow.up.circle.fill"), rgb(0.78, 0.22, 0.24), dark,
                        content, cards);
    m_out->setObjectName(QStringLiteral("historyOut"));
    m_current = summaryCard(QStringLiteral("Stock actual"), QStringLiteral("cube.box.fill"), OrbelSurface::accent(),
                            dark, content, cards);
    m_current->setObjectName(QStringLiteral("historyCurrent"));
    contentColumn->addLayout(cards);
    // Same condition as the picker in the header, so both are there or neither is. They drive one
    // selection in the controller and follow each other through sync().
    if (in.variants.size() >= 2) {
        m_strip = new AvailabilityStrip(content);
        auto* stripRow = new QHBoxLayout;
        stripRow->setContentsMargins(18, 10, 18, 0);
        stripRow->addWidget(m_strip);
        contentColumn->addLayout(stripRow);
        // No selection in the strip becomes 0, the same value an empty picker sends.
        connect(m_strip, &AvailabilityStrip::selectionRequested, m_controller,
                [this](std::optional<qint64> id) { m_controller->setSelectedVariationId(id.value_or(0)); });
    }
    auto* minis = new QHBoxLayout;
    minis->setContentsMargins(18, 10, 18, 8);
    minis->setSpacing(8);
    // The key serves twice: it looks up the figure in the reply's details and forms the label's
    // object name, such as "mini_total_sold". A further row here is enough for another tile.
    const struct {
        const char* title;
        const char* key;
        const char* icon;
    } tiles[] = {{"Compras", "total_purchase", "shippingbox"},
                 {"Stock inicial", "total_opening_stock", "tray"},
                 {"Ventas", "total_sold", "cart"},
                 {"Ajustes", "total_adjusted", "slider.horizontal.3"},
                 {"Dev. venta", "total_sell_return", "arrow.uturn.left"},
                 {"Dev. compra", "total_purchase_return", "arrow.uturn.right"}};
    for (const auto& t : tiles) {
        auto* tileBox = new QWidget(content);
        tileBox->setObjectName(QStringLiteral("miniTile"));
        tileBox->setAttribute(Qt::WA_StyledBackground);
        tileBox->setStyleSheet(QStringLiteral("#miniTile{background:%1;border:1px solid %2;border-radius:10px;}")
                                   .arg(CatalogLook::css(CatalogLook::cardFill(dark)), CatalogLook::css(CatalogLook::border(dark))));
        auto* tileColumn = new QVBoxLayout(tileBox);
        tileColumn->setContentsMargins(10, 8, 10, 8);
        // Read as UTF-8, so a title in the table may contain accents; the keys are plain ASCII.
        auto* caption = new QLabel(QString::fromUtf8(t.title), tileBox);
        caption->setForegroundRole(QPalette::PlaceholderText);
        auto* value = new QLabel(tileBox);
        value->setObjectName(QStringLiteral("mini_") + QString::fromLatin1(t.key));
        value->setStyleSheet(QStringLiteral("font-weight:600;"));
        tileColumn->addWidget(caption);
        tileColumn->addWidget(value);
        minis->addWidget(tileBox, 1);
        // Remembers the label with its key, so that sync() can fill the tiles in a loop without
        // knowing the table.
        m_minis.append({QByteArray(t.key), value});
    }
    contentColumn->addLayout(minis);

    // A second stack inside the content page, 0 for the empty note and 1 for the list. The totals
    // above it stay visible when a branch has no movements.
    m_listStack = new QStackedWidget(content);
    auto* empty = new QWidget(m_listStack);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(Icons::tinted(QStringLiteral("clock.badge.questionmark"), 28,
                                       palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("Sin movimientos en esta sucursal"), empty);
    emptyTitle->setStyleSheet(QStringLiteral("font-weight:600;"));
    emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto* emptyNote = new QLabel(QStringLiteral("Cambie de sucursal o registre una compra o venta."), empty);
    emptyNote->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(emptyNote, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    m_listStack->addWidget(empty);
    auto* listPage = new QWidget(m_listStack);
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    auto* listHeader = new QHBoxLayout;
    listHeader->setContentsMargins(22, 6, 22, 6);
    auto* movesTitle = new QLabel(QStringLiteral("Movimientos"), listPage);
    movesTitle->setForegroundRole(QPalette::PlaceholderText);
    listHeader->addWidget(movesTitle);
    listHeader->addStretch();
    m_count = new QLabel(listPage);
    m_count->setObjectName(QStringLiteral("historyCount"));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    listHeader->addWidget(m_count);
    listColumn->addLayout(listHeader);
    m_list = new QListView(listPage);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted.
    m_list->setItemDelegate(new StockMoveDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Day rows are 34 high and movements 56. With uniform sizes the view would take one row's
    // height for the rest.
    m_list->setUniformItemSizes(false);
    // Scrolling by whole items would jump unevenly with two row heights.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listColumn->addWidget(m_list, 1);
    m_listStack->addWidget(listPage);
    contentColumn->addWidget(m_listStack, 1);
    m_stack->addWidget(content);

    // Connected after the widgets exist, since sync() uses them without testing most of the
    // pointers.
    connect(m_controller, &ProductHistoryController::changed, this, &ProductHistorySheet::sync);
    // The controller starts in its loading state, so this first call puts up the loading page
    // before a request has been made.
    sync();
}

// A sheet can be shown again after being hidden. The flag keeps open() to the first time, as a
// second call would reset the chosen branch and variation.
void ProductHistorySheet::showEvent(QShowEvent* event)
{
    OrbelSheet::showEvent(event);
    if (!m_opened) {
        m_opened = true;
        m_controller->open();
    }
}

// Copies the controller's whole state into the widgets. The header part runs before the early
// returns, so the pickers are right during a load and after an error too. It is called several
// times per load, at the start and at the end, and must be harmless to repeat.
void ProductHistorySheet::sync()
{
    const ProductHistoryController& c = *m_controller;
    OrbelSelectChoices branches;
    for (const ProductNamed& location : c.locations())
        branches.append({location.id, location.name, std::nullopt});
    // The choices go in first, then the selection that names one of them.
    m_branchPicker->setChoices(branches);
    // Seven branches turn the search on, six do not.
    m_branchPicker->setSearchable(branches.size() > 6);
    // 0 is the controller's sign for no branch; an empty QVariant says the same to the select.
    m_branchPicker->setSelection(c.locationId() != 0 ? QVariant(c.locationId()) : QVariant());
    if (m_variationPicker)
        m_variationPicker->setSelection(c.selectedVariationId() != 0 ? QVariant(c.selectedVariationId()) : QVariant());
    if (m_strip) {
        // Again 0 becomes an empty optional, so the strip is not asked for a branch with the id 0.
        m_strip->setVariants(c.input().variants, c.locationId() != 0 ? std::optional<qint64>(c.locationId()) : std::nullopt,
                             true);
        m_strip->setSelectedId(c.selectedVariationId() != 0 ? std::optional<qint64>(c.selectedVariationId())
                                                            : std::nullopt);
    }
    // Returns with the content page untouched: the figures of the last reply stay in it, hidden,
    // until new ones replace them.
    if (c.loading()) {
        m_stack->setCurrentIndex(0);
        return;
    }
    // Tested after loading, because an error is final just when no request is running. Leaving
    // here also keeps the older figures off the screen.
    if (c.error()) {
        m_error->setText(*c.error());
        m_stack->setCurrentIndex(1);
        return;
    }
    m_stack->setCurrentIndex(2);
    m_in->setText(DisplayFormat::quantity(c.qtyIn()));
    m_out->setText(DisplayFormat::quantity(c.qtyOut()));
    // Read straight from the details by key, like the small tiles; the two totals before it have
    // accessors of their own.
    m_current->setText(DisplayFormat::quantity(c.detail("current_stock")));
    for (const auto& [key, label] : m_minis)
        label->setText(DisplayFormat::quantity(c.detail(key.constData())));
    m_model->setMoves(c.moves(), OrbelSurface::accent());
    m_count->setText(QString::number(c.moves().size()));
    // The count and the model are set first, so the page that appears is already filled.
    m_listStack->setCurrentIndex(c.moves().isEmpty() ? 0 : 1);
}
