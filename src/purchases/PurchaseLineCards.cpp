/*
 * Shows purchase lines as cards: a delegate paints the resting ones and puts a live widget over
 * the card being edited. Both draw from the editor model's lines and share the size constants,
 * fonts and frame below, so a card should keep its shape when it opens. Edits leave the widget
 * through the item model's setData as they are typed, and refresh() brings values back from the
 * editor model. Removing a line bypasses the item model and goes to the editor model by line id.
 * Heights are computed separately from painting, so a change to a card's layout has to be made in
 * cardHeight(), paint() and the widget's constructor together.
 */
#include "purchases/PurchaseLineCards.h"
#include "ui/L10n.h"

#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchaseLinesModel.h"
#include "purchases/PurchaseLook.h"
#include "purchases/PurchaseText.h"
#include "sync/SyncEngine.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These sizes serve the painted card and the live one alike; a literal in just one of them would
// make fields jump when a card opens.
constexpr int kPad = 12;
constexpr int kGap = 8;
constexpr int kFieldHeight = 30;
constexpr int kRemoveSize = 22;
constexpr int kTaxWidth = 150;
constexpr int kLotWidth = 120;

// Expects a font sized in points: for one sized in pixels pointSizeF() is -1, and scaling that
// gives no usable size.
QFont scaled(QFont font, double scale, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

QFont titleFont(const QFont& base)
{
    return scaled(base, 0.95, true);
}
QFont captionFont(const QFont& base)
{
    return scaled(base, 0.8);
}
QFont totalFont(const QFont& base)
{
    return scaled(base, 1.1, true);
}

// The title row is at least as tall as the remove button, so a small font cannot make the button
// overlap the row beneath.
int titleHeight(const QFont& base)
{
    return std::max(QFontMetrics(titleFont(base)).height(), kRemoveSize);
}

// The 4 is the space between caption and field, the same as the spacing set in labelled() and used
// in paint().
int labelledHeight(const QFont& base)
{
    return QFontMetrics(captionFont(base)).height() + 4 + kFieldHeight;
}

// The pointer goes straight into the editor's list, so it must not be kept past a change to the
// lines. Null means the index is invalid or its row is past the end, which can happen while a line
// is being removed.
const PurchaseLineDraft* lineAt(const PurchaseEditorModel& editor, const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= editor.lines().size())
        return nullptr;
    return &editor.lines().at(index.row());
}

// Id 0 stands for no tax. An id absent from the tax list gets the general label, so the line does
// not look untaxed.
QString taxTitle(const PurchaseEditorModel& editor, qint64 taxId)
{
    if (taxId == 0)
        return L10n::t(QStringLiteral("buy.noTax"));
    for (const LocalTaxRate& rate : editor.taxes()) {
        if (rate.id == taxId)
            return rate.name;
    }
    return L10n::t(QStringLiteral("buy.tax"));
}

void paintCardFrame(QPainter& p, const QRectF& rect, bool dark)
{
    QPainterPath path;
    // The half pixel inset puts the 1 pixel pen's centre inside the rectangle, so the border is
    // not clipped at the edges.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, PurchaseLook::cardFill(dark));
    p.setPen(QPen(PurchaseLook::cardBorder(dark), 1));
    p.drawPath(path);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(captionFont(parent->font()));
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// Stacks a caption over a field and takes the field over as a child, so the returned box owns
// both. The alignment applies to caption and field alike.
QWidget* labelled(const QString& text, QWidget* field, QWidget* parent, Qt::Alignment align = Qt::AlignLeft)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(caption(text, box), 0, align);
    field->setParent(box);
    v->addWidget(field, 0, align);
    return box;
}

} // namespace

// ---- painted cards ------------------------------------------------------------------

PurchaseLineCardDelegate::PurchaseLineCardDelegate(PurchaseEditorModel& editor, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_editor(editor)
{
}

// Adds up the rows in the order paint() draws them. With a 22 pixel title, 14 pixel captions and a
// 20 pixel total, the card is 12+22+8+48+8+48+12 = 158 high; a SKU row adds 14+8, making 180.
int PurchaseLineCardDelegate::cardHeight(const QFont& font, bool withSku)
{
    int h = kPad + titleHeight(font) + kGap;
    if (withSku)
        h += QFontMetrics(captionFont(font)).height() + kGap;
    h += labelledHeight(font) + kGap;
    // The last row is as tall as the higher of a labelled field and the caption with the large
    // total, so a big font does not cut the total off.
    h += std::max(labelledHeight(font), QFontMetrics(captionFont(font)).height() + 4 + QFontMetrics(totalFont(font)).height());
    return h + kPad;
}

QSize PurchaseLineCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const PurchaseLineDraft* line = lineAt(m_editor, index);
    const bool sku = line && !line->sku.isEmpty();
    // Heights depend on nothing but the font and whether there is a SKU, so two values serve all
    // rows. A negative first entry means they are not computed yet, and another font replaces
    // both.
    if (m_heights[0] < 0 || option.font != m_heightFont) {
        m_heightFont = option.font;
        m_heights[0] = cardHeight(option.font, false);
        m_heights[1] = cardHeight(option.font, true);
    }
    // The gap between cards belongs to the row's height; painting and the live card both leave it
    // free at the bottom.
    return {200, m_heights[sku ? 1 : 0] + cardGap};
}

void PurchaseLineCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const PurchaseLineDraft* line = lineAt(m_editor, index);
    if (!line)
        return;
    const bool dark = OrbelSurface::isDark(option.widget);
    const QFont& base = option.font;
    const QColor ink = PurchaseLook::ink(dark);
    const QColor secondary = OrbelSurface::smallText(dark);
    const bool rtl = option.direction == Qt::RightToLeft;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(0, 0, 0, -cardGap);
    paintCardFrame(*painter, card, dark);
    // Mirroring keeps a rectangle's width and swaps its distances to the two edges. With inner
    // from x 12 to 211, a box over 12 to 111 moves to 112 to 211, because 12+211-111 is 112.
    const QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
    // Rectangles are laid out left to right, then mirrored for Arabic.
    const auto place = [&](QRect r) { return rtl ? QRect(inner.left() + inner.right() - r.right(), r.top(), r.width(), r.height()) : r; };
    const Qt::Alignment lead = rtl ? Qt::AlignRight : Qt::AlignLeft;
    const Qt::Alignment trail = rtl ? Qt::AlignLeft : Qt::AlignRight;
    int y = inner.top();

    // 1. number, name and the remove button.
    const int th = titleHeight(base);
    // QRect's right() is the last pixel inside, hence the +1: with inner ending at 211, the 22
    // pixel button covers 190 to 211. editorEvent() works out the same square for clicks, so the
    // two must change together.
    const QRect remove = place(QRect(inner.right() - kRemoveSize + 1, y + (th - kRemoveSize) / 2, kRemoveSize, kRemoveSize));
    // Taking 3 pixels off each side leaves the 16 pixel square that the icon is requested at, so
    // it is not scaled.
    painter->drawPixmap(remove.adjusted(3, 3, -3, -3), Icons::tinted(QStringLiteral("trash"), kRemoveSize - 6, PurchaseLook::red()));
    const QRect titleRect = place(QRect(inner.left(), y, inner.width() - kRemoveSize - kGap, th));
    painter->setFont(titleFont(base));
    painter->setPen(ink);
    const QString title = QString::number(index.row() + 1) + QStringLiteral(". ") + line->name;
    // The text is shortened with the metrics of the font it is drawn in; other metrics would cut
    // it too early or let it run under the button.
    painter->drawText(titleRect, lead | Qt::AlignVCenter,
                      QFontMetrics(titleFont(base)).elidedText(title, Qt::ElideRight, titleRect.width()));
    y += th + kGap;

    // 2. SKU.
    const QFont cap = captionFont(base);
    const int ch = QFontMetrics(cap).height();
    // The position moves down only when there is a SKU, matching the two heights that sizeHint()
    // chooses between.
    if (!line->sku.isEmpty()) {
        painter->setFont(cap);
        painter->setPen(secondary);
        painter->drawText(place(QRect(inner.left(), y, inner.width(), ch)), lead | Qt::AlignVCenter, line->sku);
        y += ch + kGap;
    }

    // A labelled box drawn like a field.
    const auto box = [&](const QRect& r, const QString& label, const QString& value, Qt::Alignment valueAlign) {
        // Mirroring happens here, so callers pass plain left-to-right rectangles; one already
        // mirrored would be flipped back.
        const QRect at = place(r);
        painter->setFont(cap);
        painter->setPen(secondary);
        painter->drawText(QRect(at.left(), at.top(), at.width(), ch), lead | Qt::AlignVCenter, label);
        const QRectF field = QRectF(at.left(), at.top() + ch + 4, at.width(), kFieldHeight).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(field, 6, 6);
        painter->fillPath(path, OrbelSurface::fieldFill(dark));
        painter->setPen(QPen(OrbelSurface::outline(dark), 1));
        painter->drawPath(path);
        painter->setFont(base);
        painter->setPen(ink);
        painter->drawText(field.adjusted(8, 0, -8, 0), valueAlign | Qt::AlignVCenter, value);
    };

    // 3. quantity, cost, discount.
    const int third = (inner.width() - 2 * kGap) / 3;
    box(QRect(inner.left(), y, third, ch + 4 + kFieldHeight), L10n::t(QStringLiteral("buy.quantityShort")),
        PurchaseLineDelegate::showNumber(line->quantity), trail);
    box(QRect(inner.left() + third + kGap, y, third, ch + 4 + kFieldHeight), L10n::t(QStringLiteral("buy.cost")),
        PurchaseLineDelegate::showNumber(line->unitCost), trail);
    // The last column takes the pixels lost in the division. With inner 300 wide, the first two
    // are (300-16)/3 = 94 and this one is 300-2*102 = 96, so the row ends flush.
    box(QRect(inner.left() + 2 * (third + kGap), y, inner.width() - 2 * (third + kGap), ch + 4 + kFieldHeight),
        L10n::t(QStringLiteral("buy.discountPct")), PurchaseLineDelegate::showNumber(line->discountPercent), trail);
    y += ch + 4 + kFieldHeight + kGap;

    // 4. tax, lot and the total.
    int x = inner.left();
    // The live card checks the same setting. With it off, x does not move and the lot field takes
    // the first place in the row.
    if (SyncEngine::shared().inlineTaxEnabled()) {
        box(QRect(x, y, kTaxWidth, ch + 4 + kFieldHeight), L10n::t(QStringLiteral("buy.tax")), taxTitle(m_editor, line->taxId), lead);
        x += kTaxWidth + kGap;
    }
    box(QRect(x, y, kLotWidth, ch + 4 + kFieldHeight), L10n::t(QStringLiteral("buy.lot")), line->lotNumber, lead);
    const QFont big = totalFont(base);
    // The total is worked out at each paint from the line and the current tax list, so a new rate
    // shows up as soon as the row is redrawn.
    const QString total = PurchaseText::money(line->lineTotal(m_editor.taxes()));
    // Wide enough for the longer of amount and caption, so a small amount does not clip the word
    // above it.
    const int totalWidth = std::max(QFontMetrics(big).horizontalAdvance(total), QFontMetrics(cap).horizontalAdvance(L10n::t(QStringLiteral("buy.total")))) + 2;
    const QRect totalRect = place(QRect(inner.right() - totalWidth + 1, y, totalWidth, ch + 4 + QFontMetrics(big).height()));
    painter->setFont(cap);
    painter->setPen(secondary);
    painter->drawText(QRect(totalRect.left(), totalRect.top(), totalRect.width(), ch), trail | Qt::AlignVCenter,
                      L10n::t(QStringLiteral("buy.total")));
    painter->setFont(big);
    painter->setPen(ink);
    painter->drawText(QRect(totalRect.left(), totalRect.top() + ch + 4, totalRect.width(), QFontMetrics(big).height()),
                      trail | Qt::AlignVCenter, total);
    // Undoes the save() near the top, so the font, pen and antialiasing set here do not leak into
    // the next row.
    painter->restore();
}

bool PurchaseLineCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                           const QModelIndex& index)
{
    // The painted trash removes the line at once, without opening the card.
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The same inset as in paint(). The bottom edge is left alone because only the top corner
        // matters for the button.
        const QRect card = option.rect.adjusted(kPad, kPad, -kPad, 0);
        const int th = titleHeight(option.font);
        QRect remove(card.right() - kRemoveSize + 1, card.top() + (th - kRemoveSize) / 2, kRemoveSize, kRemoveSize);
        // For right-to-left layouts the button sits at the other end, as place() puts it when
        // painting.
        if (option.direction == Qt::RightToLeft)
            remove.moveLeft(card.left());
        if (remove.contains(mouse->position().toPoint())) {
            if (const PurchaseLineDraft* line = lineAt(m_editor, index))
                m_editor.removeLine(line->id);
            // The press counts as handled even when the row has no line any more, so it does not
            // reach the default handling.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget* PurchaseLineCardDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Returning null opens no editor, which covers a row whose line has gone meanwhile.
    if (!lineAt(m_editor, index))
        return nullptr;
    return new PurchaseLineCard(m_editor, index, parent);
}

void PurchaseLineCardDelegate::setEditorData(QWidget* editor, const QModelIndex&) const
{
    // The index is not needed because the card keeps its own; refresh() rereads the whole line
    // through it.
    if (auto* card = qobject_cast<PurchaseLineCard*>(editor))
        card->refresh();
}

void PurchaseLineCardDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // The card's fields hand each readable edit over as it is typed.
}

void PurchaseLineCardDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                    const QModelIndex&) const
{
    // Leaves out the gap below, so the live card covers exactly the painted frame.
    editor->setGeometry(option.rect.adjusted(0, 0, 0, -cardGap));
}

// ---- the card being edited -------------------------------------------------------------

PurchaseLineCard::PurchaseLineCard(PurchaseEditorModel& editor, const QModelIndex& index, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_index(index)
{
    setObjectName(QStringLiteral("purchaseLineCard"));
    // The background stays unfilled because paintEvent() draws a rounded card; a filled rectangle
    // would show in its corners.
    setAutoFillBackground(false);
    const QFont base = font();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(kPad, kPad, kPad, kPad);
    v->setSpacing(kGap);

    auto* head = new QHBoxLayout;
    head->setSpacing(kGap);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("purchaseCardTitle"));
    m_title->setFont(titleFont(base));
    // Product names are data, so one containing markup is shown literally and not rendered.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setMinimumHeight(titleHeight(base));
    // A small minimum lets the layout squeeze a long name instead of forcing the card wider than
    // its row.
    m_title->setMinimumWidth(10);
    head->addWidget(m_title, 1);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("purchaseCardRemove"));
    remove->setAutoRaise(true);
    remove->setFixedSize(kRemoveSize, kRemoveSize);
    remove->setIcon(QIcon(Icons::tinted(QStringLiteral("trash"), kRemoveSize - 6, PurchaseLook::red())));
    remove->setToolTip(L10n::t(QStringLiteral("buy.remove")));
    connect(remove, &QToolButton::clicked, this, [this] {
        // The row is looked up at the click, not when the card is built, because removing or
        // inserting other lines can shift it.
        if (m_index.isValid() && m_index.row() < m_editor.lines().size())
            m_editor.removeLine(m_editor.lines().at(m_index.row()).id);
    });
    head->addWidget(remove);
    v->addLayout(head);

    m_sku = caption(QString(), this);
    m_sku->setObjectName(QStringLiteral("purchaseCardSku"));
    m_sku->setTextFormat(Qt::PlainText);
    v->addWidget(m_sku);

    const auto number = [this](const char* name, int column) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setPlaceholderText(QStringLiteral("0"));
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setFixedHeight(kFieldHeight);
        // textEdited fires for the user's typing and not for setText(), so values written by
        // refresh() do not come back as edits.
        connect(field, &QLineEdit::textEdited, this, [this, column](const QString& text) {
            // A text that cannot be read yet, such as one half typed, leaves the line at its last
            // readable value.
            const std::optional<double> value = PurchaseLineDelegate::readNumber(text);
            if (!value || !m_index.isValid())
                return;
            // An index gives out its model as const, while setData() needs it writable. Going
            // through the item model keeps this on the same path as other edits of that column.
            auto* model = const_cast<QAbstractItemModel*>(m_index.model());
            model->setData(model->index(m_index.row(), column), *value, Qt::EditRole);
        });
        // An unreadable text goes back to the line's value when the field is left.
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            if (!PurchaseLineDelegate::readNumber(field->text())) {
                // This has to come before refresh(), which skips a field that has focus and is
                // modified. Pressing Enter ends the edit with focus still in the field, so the bad
                // text would otherwise stay.
                field->setModified(false);
                refresh();
            }
        });
        return field;
    };
    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(kGap);
    m_quantity = number("purchaseCardQuantity", PurchaseLinesModel::Quantity);
    m_cost = number("purchaseCardCost", PurchaseLinesModel::Cost);
    m_discount = number("purchaseCardDiscount", PurchaseLinesModel::Discount);
    numbers->addWidget(labelled(L10n::t(QStringLiteral("buy.quantityShort")), m_quantity, this), 1);
    numbers->addWidget(labelled(L10n::t(QStringLiteral("buy.cost")), m_cost, this), 1);
    numbers->addWidget(labelled(L10n::t(QStringLiteral("buy.discountPct")), m_discount, this), 1);
    v->addLayout(numbers);

    auto* last = new QHBoxLayout;
    last->setSpacing(kGap);
    // With the setting off no tax box is built, which is why refresh() tests m_tax before using
    // it.
    if (SyncEngine::shared().inlineTaxEnabled()) {
        m_tax = new QComboBox(this);
        m_tax->setObjectName(QStringLiteral("purchaseCardTax"));
        m_tax->setFixedHeight(kFieldHeight);
        m_tax->setFixedWidth(kTaxWidth);
        m_tax->setPlaceholderText(L10n::t(QStringLiteral("buy.tax")));
        // The "no tax" entry carries 0, the value a line without tax holds, so findData() in
        // refresh() selects it.
        m_tax->addItem(L10n::t(QStringLiteral("buy.noTax")), qint64(0));
        for (const LocalTaxRate& rate : m_editor.taxes())
            m_tax->addItem(rate.name, rate.id);
        // activated comes from a user's choice alone; setCurrentIndex() in refresh() does not
        // trigger it, so showing a tax does not write it back.
        connect(m_tax, &QComboBox::activated, this, [this](int at) {
            if (!m_index.isValid())
                return;
            auto* model = const_cast<QAbstractItemModel*>(m_index.model());
            model->setData(model->index(m_index.row(), PurchaseLinesModel::Tax), m_tax->itemData(at), Qt::EditRole);
        });
        m_taxBox = labelled(L10n::t(QStringLiteral("buy.tax")), m_tax, this);
        last->addWidget(m_taxBox, 0, Qt::AlignBottom);
    }
    m_lot = new QLineEdit(this);
    m_lot->setObjectName(QStringLiteral("purchaseCardLot"));
    m_lot->setPlaceholderText(L10n::t(QStringLiteral("buy.lot")));
    m_lot->setFixedHeight(kFieldHeight);
    m_lot->setFixedWidth(kLotWidth);
    connect(m_lot, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_index.isValid())
            return;
        auto* model = const_cast<QAbstractItemModel*>(m_index.model());
        // The lot is handed over as typed, spaces included; they are trimmed when the purchase
        // record is built.
        model->setData(model->index(m_index.row(), PurchaseLinesModel::Lot), text, Qt::EditRole);
    });
    last->addWidget(labelled(L10n::t(QStringLiteral("buy.lot")), m_lot, this), 0, Qt::AlignBottom);
    last->addStretch(1);
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("purchaseCardTotal"));
    m_total->setFont(totalFont(base));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    last->addWidget(labelled(L10n::t(QStringLiteral("buy.total")), m_total, this, Qt::AlignRight), 0, Qt::AlignBottom);
    v->addLayout(last);
    // Called last, as it fills the widgets created above and would meet missing ones any earlier.
    refresh();
}

// Finds the text field for a model column. Columns without one, the tax among them, give null, so
// callers have to test the result.
QLineEdit* PurchaseLineCard::field(int column) const
{
    switch (column) {
    case PurchaseLinesModel::Quantity: return m_quantity;
    case PurchaseLinesModel::Cost: return m_cost;
    case PurchaseLinesModel::Discount: return m_discount;
    case PurchaseLinesModel::Lot: return m_lot;
    default: return nullptr;
    }
}

// Copies the line into the widgets and may run while the user is typing, so it touches a field
// only where its content really differs. If the line has gone, the card keeps what it last showed.
void PurchaseLineCard::refresh()
{
    const PurchaseLineDraft* line = lineAt(m_editor, m_index);
    if (!line)
        return;
    m_title->setText(QString::number(m_index.row() + 1) + QStringLiteral(". ") + line->name);
    m_sku->setText(line->sku);
    m_sku->setVisible(!line->sku.isEmpty());
    const auto show = [](QLineEdit* field, const QString& text) {
        // While the user types, a redraw of the line must not rewrite the field.
        if (field->hasFocus() && field->isModified())
            return;
        // Setting an equal text would still move the cursor to the end and clear the modified
        // mark, so it is skipped.
        if (field->text() != text)
            field->setText(text);
    };
    const auto showValue = [&show](QLineEdit* field, double value) {
        // Numbers are compared by value and not by text: a field whose text already reads as the
        // line's value keeps its spelling, even if showNumber() would write it differently. An
        // unreadable text counts as different.
        const std::optional<double> shown = PurchaseLineDelegate::readNumber(field->text());
        if (!shown || *shown != value)
            show(field, PurchaseLineDelegate::showNumber(value));
    };
    showValue(m_quantity, line->quantity);
    showValue(m_cost, line->unitCost);
    showValue(m_discount, line->discountPercent);
    show(m_lot, line->lotNumber);
    if (m_tax) {
        const int at = m_tax->findData(line->taxId);
        m_tax->setCurrentIndex(at); // -1 shows the "Impuesto" placeholder
    }
    // The total is refreshed even when a focused field is left alone, so it follows the typing.
    m_total->setText(PurchaseText::money(line->lineTotal(m_editor.taxes())));
}

void PurchaseLineCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Draws the same frame as the painted cards, over the widget's whole area; the child widgets
    // are then painted on top.
    paintCardFrame(p, rect(), OrbelSurface::isDark(this));
}
