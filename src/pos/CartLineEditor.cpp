/*
 * Lets the cashier change one cart line on a private copy, m_line, and hands the result out
 * through saved. Price, quantity and discount reach the copy when an entry is finished, after
 * which refresh brings the widgets back in line with it; the warranty and the note are written at
 * each change. While a number is still being typed, totalText works from a second copy that reads
 * the fields directly. apply first commits the focused field, then emits. Price and discount
 * fields exist only for users with the right, so their pointers may be null.
 */
#include "CartLineEditor.h"
#include "pos/CartLineTool.h"
#include "ui/ChildConnections.h"

#include "backend/POSAccess.h"
#include "ui/POSChrome.h"
#include "ui/Contrast.h"
#include "pos/POSQtyField.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/ReadingDirection.h"
#include "ui/OrbelSurface.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString localeNumber(double value)
{
    return POSChrome::amountText(value);
}

std::optional<double> readLocaleNumber(const QString& text)
{
    return POSChrome::readAmount(text);
}

} // namespace

// The child widgets are deleted by the base class, after m_line and the other members are gone. A
// field that loses the focus on the way emits editingFinished, and its handler would then use
// destroyed members, so the connections are dropped first.
CartLineEditor::~CartLineEditor()
{
    orbel::ui::dropChildConnections(this);
}

// canAny is moved into m_canAny, so from here on the rights are asked through canEditPrice and
// canEditDiscount, not through the parameter. Starting values are given to the widgets before
// their signals are connected, and the closing refresh needs the quantity field and the total
// label to exist.
CartLineEditor::CartLineEditor(const POSCartLine& line, const QList<NamedRef>& warranties, bool allowOverselling,
                               Permission canAny, QWidget* parent)
    : OrbelSheet(parent)
    , m_line(line)
    , m_warranties(warranties)
    , m_allowOverselling(allowOverselling)
    , m_canAny(std::move(canAny))
{
    setObjectName(QStringLiteral("cartLineEditor"));
    setMinimumSize(560, 520);
    resize(600, 560);

    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(18, 14, 18, 14);
    auto* tile = new QLabel(header());
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::tinted(QStringLiteral("tag.fill"), 24, Qt::white, 2.0));
    tile->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:10px;"));
    head->addWidget(tile);
    auto* titles = new QVBoxLayout;
    auto* name = new QLabel(line.name(), header());
    name->setObjectName(QStringLiteral("lineEditorName"));
    QFont nf = name->font();
    nf.setPointSizeF(nf.pointSizeF() * 1.2);
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    // Latin names and codes sit on the window's reading side, next to the
    // tag tile, in Arabic too.
    ReadingDirection::keepLeading(name);
    titles->addWidget(name);
    if (!line.sku().isEmpty()) {
        auto* sku = new QLabel(line.sku(), header());
        sku->setObjectName(QStringLiteral("lineEditorSku"));
        ReadingDirection::keepLeading(sku);
        titles->addWidget(sku);
    }
    head->addLayout(titles, 1);
    auto* totals = new QVBoxLayout;
    auto* caption = new QLabel(L10n::t(QStringLiteral("pos.lineTotal")), header());
    caption->setAlignment(Qt::AlignRight);
    totals->addWidget(caption);
    m_total = new QLabel(header());
    m_total->setObjectName(QStringLiteral("lineEditorTotal"));
    m_total->setAlignment(Qt::AlignRight);
    QFont big = m_total->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_total->setFont(big);
    totals->addWidget(m_total);
    head->addLayout(totals);

    auto* outer = new QVBoxLayout(body());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(body());
    scroll->setObjectName(QStringLiteral("lineEditorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Only its fields take the keyboard: a focused list would be framed
    // whole by the focus ring, and the sheet would open with nothing to type in.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* host = new QWidget(scroll);
    auto* cards = new QVBoxLayout(host);
    cards->setContentsMargins(18, 14, 18, 14);
    cards->setSpacing(10);
    scroll->setWidget(host);
    outer->addWidget(scroll, 1);

    // Price and quantity side by side.
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    QWidget* priceContent = nullptr;
    // Without the right the price is a plain label and m_price stays null, which refresh,
    // totalText and commitNumberFields each check.
    if (canEditPrice()) {
        m_price = new OrbelLineEdit(localeNumber(line.unitPrice()), host);
        m_price->setObjectName(QStringLiteral("lineEditorPrice"));
        m_price->setPlaceholderText(QStringLiteral("0.00"));
        connect(m_price, &QLineEdit::editingFinished, this, [this] {
            // An entry that cannot be read leaves the price in m_line alone; once the field has
            // lost the focus, refresh writes that kept price back over it.
            if (const auto v = readLocaleNumber(m_price->text()))
                m_line.setUnitPrice(*v);
            refresh();
        });
        // textEdited fires for typing only, not for setText, so refresh can rewrite the field
        // without calling back here.
        connect(m_price, &QLineEdit::textEdited, this, &CartLineEditor::refreshTotal);
        priceContent = m_price;
    } else {
        auto* locked = new QLabel(POSChrome::money(line.unitPrice()), host);
        locked->setObjectName(QStringLiteral("lineEditorPriceLocked"));
        locked->setForegroundRole(QPalette::PlaceholderText);
        priceContent = locked;
    }
    top->addWidget(card(QStringLiteral("priceCard"), L10n::t(QStringLiteral("pos.price")),
                        canEditPrice() ? QStringLiteral("dollarsign.circle") : QStringLiteral("lock.fill"),
                        POSChrome::teal(), priceContent),
                   1);
    auto* qtyRow = new QWidget(host);
    auto* q = new QHBoxLayout(qtyRow);
    q->setContentsMargins(0, 0, 0, 0);
    // The cart's round steps, so the quantity is changed with the same buttons here.
    QColor minusTint = POSChrome::ink();
    minusTint.setAlphaF(0.7f);
    auto* minus = cartLineTool(QStringLiteral("lineEditorMinus"), QStringLiteral("minus"), minusTint,
                               L10n::t(QStringLiteral("pos.less")), qtyRow);
    // The limit holds only for a line that tracks stock while overselling is off. In the other
    // cases, and for a tracked line with no known maximum, max stays empty.
    const std::optional<double> max = (!allowOverselling && line.tracksStock()) ? line.maxStock() : std::nullopt;
    m_quantity = new POSQtyField(line.quantity(), max, 20, qtyRow);
    m_quantity->setFixedWidth(80);
    auto* plus = cartLineTool(QStringLiteral("lineEditorPlus"), QStringLiteral("plus"),
                              POSChrome::foreground(POSChrome::teal()), L10n::t(QStringLiteral("pos.more")), qtyRow);
    q->addWidget(minus);
    q->addWidget(m_quantity);
    q->addWidget(plus);
    q->addStretch();
    connect(minus, &QToolButton::clicked, this, [this] { stepQuantity(-1); });
    connect(plus, &QToolButton::clicked, this, [this] { stepQuantity(1); });
    connect(m_quantity, &QLineEdit::textEdited, this, &CartLineEditor::refreshTotal);
    connect(m_quantity, &POSQtyField::committed, this, [this](double v) {
        m_line.setQuantity(v);
        refresh();
    });
    top->addWidget(card(QStringLiteral("quantityCard"), L10n::t(QStringLiteral("pos.quantity")), QStringLiteral("number"),
                        POSChrome::card(), qtyRow),
                   1);
    cards->addLayout(top);

    if (canEditDiscount()) {
        auto* disc = new QWidget(host);
        auto* d = new QHBoxLayout(disc);
        d->setContentsMargins(0, 0, 0, 0);
        m_fixedChip = new QPushButton(L10n::t(QStringLiteral("pos.amountFixed")), disc);
        m_fixedChip->setObjectName(QStringLiteral("discountFixed"));
        m_percentChip = new QPushButton(L10n::t(QStringLiteral("pos.percent")), disc);
        m_percentChip->setObjectName(QStringLiteral("discountPercent"));
        for (QPushButton* chip : {m_fixedChip, m_percentChip}) {
            chip->setCheckable(true);
            chip->setAutoDefault(false);
            d->addWidget(chip);
        }
        d->addStretch();
        m_discount = new OrbelLineEdit(localeNumber(line.discountAmount()), disc);
        m_discount->setObjectName(QStringLiteral("lineEditorDiscount"));
        m_discount->setPlaceholderText(QStringLiteral("0"));
        m_discount->setFixedWidth(110);
        d->addWidget(m_discount);
        connect(m_discount, &QLineEdit::textEdited, this, &CartLineEditor::refreshTotal);
        // The click itself toggles a checkable button, even off when it was on. refresh sets both
        // chips again from m_line, so exactly one ends up checked.
        connect(m_fixedChip, &QPushButton::clicked, this, [this] {
            m_line.setDiscountType(QStringLiteral("fixed"));
            refresh();
        });
        connect(m_percentChip, &QPushButton::clicked, this, [this] {
            m_line.setDiscountType(QStringLiteral("percentage"));
            refresh();
        });
        connect(m_discount, &QLineEdit::editingFinished, this, [this] {
            // Only a readable figure is stored; whether it means money or percent is decided by
            // the discount type, which the chips set separately.
            if (const auto v = readLocaleNumber(m_discount->text()))
                m_line.setDiscountAmount(*v);
            refresh();
        });
        cards->addWidget(card(QStringLiteral("discountCard"), L10n::t(QStringLiteral("pos.discount")), QStringLiteral("percent"),
                              POSChrome::warn(), disc));
    }

    OrbelSelectChoices choices;
    // Id 0 stands for no warranty in this list, and the selection handler below turns it back into
    // an empty optional.
    choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(0), L10n::t(QStringLiteral("pos.noWarranty")), {}});
    for (const NamedRef& w : warranties)
        choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(w.id), w.name, {}});
    m_warranty = new OrbelSelect(L10n::t(QStringLiteral("pos.noWarranty")), choices, QStringLiteral("checkmark.seal"), false, host);
    m_warranty->setObjectName(QStringLiteral("lineEditorWarranty"));
    // Set before the connection below, so showing the line's own warranty does not write to
    // m_line.
    m_warranty->setSelection(QVariant::fromValue<qint64>(line.warrantyID().value_or(0)));
    connect(m_warranty, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
        const qint64 id = v.toLongLong();
        m_line.setWarrantyID(id == 0 ? std::nullopt : std::optional<std::int64_t>(id));
    });
    cards->addWidget(card(QStringLiteral("warrantyCard"), L10n::t(QStringLiteral("pos.warranty")), QStringLiteral("checkmark.seal"),
                          POSChrome::teal(), m_warranty));

    m_note = new QPlainTextEdit(line.note(), host);
    m_note->setObjectName(QStringLiteral("lineEditorNote"));
    m_note->setMinimumHeight(64);
    m_note->setTabChangesFocus(true);
    // The comment box is drawn as the program's fields are: the field fill
    // in a rounded box with the field outline, the accent while typing.
    {
        const bool dark = OrbelSurface::isDark(this);
        m_note->setStyleSheet(
            QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:9px;padding:3px 6px;}"
                           "QPlainTextEdit:focus{border-color:%4;}")
                .arg(POSChrome::css(OrbelSurface::fieldFill(dark)), POSChrome::css(OrbelSurface::ink(dark)),
                     POSChrome::css(OrbelSurface::fieldOutline(dark)), POSChrome::css(OrbelSurface::accent())));
    }
    // The note goes into m_line at every change of the text, so apply has nothing of it left to
    // commit.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] { m_line.setNote(m_note->toPlainText()); });
    cards->addWidget(card(QStringLiteral("noteCard"), L10n::t(QStringLiteral("pos.comment")), QStringLiteral("text.bubble"),
                          POSChrome::indigo(), m_note));
    cards->addStretch();

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 12, 18, 14);
    auto* remove = new QPushButton(L10n::t(QStringLiteral("pos.remove")), body());
    remove->setObjectName(QStringLiteral("lineEditorRemove"));
    remove->setIcon(QIcon(Icons::tinted(QStringLiteral("trash"), 13, POSChrome::foreground(POSChrome::danger()), 2.0)));
    // Return is handled by keyPressEvent as apply; an auto-default button in a dialog would take
    // the key for itself.
    remove->setAutoDefault(false);
    // The tint is mostly transparent, so the label's colour is worked out against the tint laid
    // over the window colour, not against the tint alone.
    QColor dangerSoft = POSChrome::danger();
    dangerSoft.setAlphaF(0.12f);
    // Read on its own tint over the sheet's glass, a shade darker than the counter's panels.
    const QColor removeInk = Contrast::readableOn(POSChrome::foreground(POSChrome::danger()),
                                                  Contrast::over(dangerSoft, palette().color(QPalette::Window).darker(106)),
                                                  Contrast::kText + 0.2);
    remove->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border-radius:14px;padding:6px 14px;}")
                              .arg(POSChrome::css(removeInk), POSChrome::css(dangerSoft)));
    footer->addWidget(remove);
    footer->addStretch();
    auto* cancel = new QPushButton(L10n::t(QStringLiteral("common.cancel")), body());
    cancel->setObjectName(QStringLiteral("lineEditorCancel"));
    cancel->setAutoDefault(false);
    cancel->setFlat(true);
    footer->addWidget(cancel);
    auto* applyButton = new QPushButton(L10n::t(QStringLiteral("common.apply")), body());
    applyButton->setObjectName(QStringLiteral("lineEditorApply"));
    applyButton->setAutoDefault(false);
    // At least twice its corner radius: an Arabic label's metrics make the
    // button shorter, and a style sheet squares corners that do not fit.
    applyButton->setMinimumHeight(30);
    applyButton->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:bold;background:%1;border-radius:14px;"
                                              "padding:6px 18px;}")
                                   .arg(POSChrome::css(POSChrome::teal())));
    footer->addWidget(applyButton);
    outer->addLayout(footer);
    // The sheet only reports removal and cancelling; m_line is not touched and the receiver
    // decides what follows.
    connect(remove, &QPushButton::clicked, this, &CartLineEditor::deleteRequested);
    connect(cancel, &QPushButton::clicked, this, &CartLineEditor::cancelRequested);
    connect(applyButton, &QPushButton::clicked, this, &CartLineEditor::apply);
    // Fills the total and styles the chips for the first time.
    refresh();
}

// An empty permission function counts as no right, since std::function throws when called empty.
// The answer is asked for anew at each call, not kept from when the sheet was built.
bool CartLineEditor::canEditPrice() const
{
    return m_canAny && m_canAny(POSAccess::posEditPrice);
}

bool CartLineEditor::canEditDiscount() const
{
    return m_canAny && m_canAny(POSAccess::posEditLineDiscount);
}

// Starts from m_line and overrides only what the fields can give: an unreadable price, quantity or
// discount keeps the committed value, while an emptied discount field counts as 0. m_line itself
// is not changed here, so typing can be previewed without being stored.
QString CartLineEditor::totalText() const
{
    // What the fields read now, applied or not: the total follows the
    // cashier's typing.
    POSCartLine shown = m_line;
    if (m_price) {
        if (const auto v = readLocaleNumber(m_price->text()))
            shown.setUnitPrice(*v);
    }
    if (m_discount) {
        const QString typed = m_discount->text().trimmed();
        if (typed.isEmpty())
            shown.setDiscountAmount(0);
        else if (const auto v = readLocaleNumber(typed))
            shown.setDiscountAmount(*v);
    }
    if (const auto q = POSQtyField::parse(m_quantity->text()))
        shown.setQuantity(*q);
    return POSChrome::money(shown.subtotal());
}

void CartLineEditor::refreshTotal()
{
    m_total->setText(totalText());
}

// Wraps a control in a bordered frame with a tinted title strip and returns the frame for the
// caller's layout. The frame takes content's parent as its own before content is moved inside it,
// so that parent has to be read first.
QWidget* CartLineEditor::card(const QString& objectName, const QString& title, const QString& icon,
                              const QColor& tint, QWidget* content)
{
    auto* frame = new QFrame(content->parentWidget());
    frame->setObjectName(objectName);
    QColor edge = tint;
    edge.setAlphaF(0.35f);
    QColor wash = tint;
    wash.setAlphaF(0.10f);
    // The selector names this one frame because QLabel is a QFrame too; a bare QFrame rule would
    // also draw the border round the labels inside.
    frame->setStyleSheet(QStringLiteral("QFrame#%1{border:1px solid %2;border-radius:14px;}").arg(objectName, POSChrome::css(edge)));
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(0, 0, 0, 10);
    v->setSpacing(8);
    auto* strip = new QWidget(frame);
    strip->setObjectName(QStringLiteral("cardStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    // Named, so the wash stays on the strip and is not painted again behind
    // its title.
    strip->setStyleSheet(QStringLiteral("QWidget#cardStrip{background:%1;border-top-left-radius:14px;border-top-right-radius:14px;}")
                             .arg(POSChrome::css(wash)));
    auto* s = new QHBoxLayout(strip);
    s->setContentsMargins(12, 6, 12, 6);
    auto* glyph = new QLabel(strip);
    glyph->setPixmap(Icons::tinted(icon, 14, POSChrome::foreground(tint), 2.0));
    s->addWidget(glyph);
    auto* label = new QLabel(title, strip);
    label->setObjectName(QStringLiteral("cardTitle"));
    QFont f = label->font();
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    s->addWidget(label);
    s->addStretch();
    v->addWidget(strip);
    content->setParent(frame);
    auto* inner = new QHBoxLayout;
    inner->setContentsMargins(12, 0, 12, 0);
    inner->addWidget(content);
    v->addLayout(inner);
    return frame;
}

// A click on a tool button does not take the focus from a field being typed in, so the pending
// entry is committed first and the step counts from it: 5 typed over 2, then plus, gives 6.
void CartLineEditor::stepQuantity(int delta)
{
    commitNumberFields();
    // The floor keeps minus from emptying the line: 2.5 goes to 1.5, and 1 goes to 0.01 rather
    // than 0. Removing the line is left to its own button.
    if (delta < 0)
        m_line.setQuantity(std::max(m_line.quantity() - 1, 0.01));
    else
        m_line.setQuantity(m_line.quantity() + 1);
    refresh();
}

// Only the focused field is read: the price and discount fields commit on editingFinished, which
// they send on losing the focus. Unreadable text in those two is passed over and m_line keeps its
// value.
void CartLineEditor::commitNumberFields()
{
    QWidget* focused = focusWidget();
    if (focused == m_quantity)
        m_quantity->apply();
    if (m_price && focused == m_price) {
        if (const auto v = readLocaleNumber(m_price->text()))
            m_line.setUnitPrice(*v);
    }
    if (m_discount && focused == m_discount) {
        if (const auto v = readLocaleNumber(m_discount->text()))
            m_line.setDiscountAmount(*v);
    }
}

void CartLineEditor::apply()
{
    // A number typed but not yet committed counts, as the cashier sees it.
    commitNumberFields();
    // The rights are enforced on a copy, so the sheet still holds the line as edited if it stays
    // open after saved.
    POSCartLine out = m_line;
    if (!canEditPrice())
        out.setUnitPrice(out.listPrice());
    if (!canEditDiscount())
        out.setDiscountAmount(0);
    Q_EMIT saved(out);
}

// Return applies except in the note, where it belongs to the text. A line edit finishes its entry
// on Return and then lets the key travel up to here. A key handled here does not reach the base
// class, so the base's own response to it does not run.
void CartLineEditor::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_note->hasFocus()) {
        apply();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelRequested();
        return;
    }
    OrbelSheet::keyPressEvent(event);
}

void CartLineEditor::refresh()
{
    m_quantity->setQuantity(m_line.quantity());
    // A price being typed is left as it stands; rewriting it would replace the text and move the
    // cursor under the cashier.
    if (m_price && !m_price->hasFocus())
        m_price->setText(localeNumber(m_line.unitPrice()));
    refreshTotal();
    if (m_fixedChip) {
        // Any type other than "percentage" shows as fixed. The chips are made together, so testing
        // one pointer covers both.
        const bool percent = m_line.discountType() == QStringLiteral("percentage");
        m_fixedChip->setChecked(!percent);
        m_percentChip->setChecked(percent);
        for (QPushButton* chip : {m_fixedChip, m_percentChip}) {
            chip->setStyleSheet(chip->isChecked()
                                    ? QStringLiteral("QPushButton{background:%1;color:white;border-radius:11px;padding:4px 12px;}")
                                          .arg(POSChrome::css(POSChrome::indigo()))
                                    : QStringLiteral("QPushButton{border-radius:11px;padding:4px 12px;}"));
        }
    }
}
