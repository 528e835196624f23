/*
 * Builds the payment strip, fills it from the controller's sale and turns button clicks into
 * signals for the screen. Discount and tax edits are written to the controller directly; refresh()
 * reads the sale back, so the widgets keep no sale state of their own beyond a discount still
 * being typed. The last width and online flag are remembered so that commitTyped() can refresh by
 * itself. Colours take a separate path: payChip() stores the ingredients on each button, and
 * applyColors() mixes them at construction and again when the scheme changes. The outbox note has
 * its own update, refreshOutboxMark(), which refresh() does not call.
 */
#include "pos/POSPaymentBar.h"

#include "backend/AuthSession.h"
#include "backend/POSAccess.h"
#include "core/DisplayFormat.h"
#include "pos/CounterController.h"
#include "sync/SyncEngine.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelSelect.h"
#include "ui/POSChrome.h"
#include "ui/StyleColour.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The session is held by reference and must outlive the bar; the controller is held through a
// QPointer, which turns null if the controller is destroyed first. Only fixed captions and choices
// are filled in here, so refresh() has to run before the bar shows a sale.
POSPaymentBar::POSPaymentBar(AuthSession& session, CounterController& pos, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_pos(&pos)
{
    setObjectName(QStringLiteral("bottomBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_adjustRow = new QWidget(this);
    m_adjustRow->setObjectName(QStringLiteral("adjustRow"));
    auto* adjust = new QHBoxLayout(m_adjustRow);
    adjust->setSpacing(8);
    // The values "fixed" and "percentage" are what the controller is given, and refresh() selects
    // by the controller's own value, so both sides must keep the same strings.
    m_discountType = new OrbelSelect(L10n::t(QStringLiteral("pos.discount")),
                                     OrbelSelectChoices{{QStringLiteral("fixed"), L10n::t(QStringLiteral("pos.discountFixed")), {}},
                                                        {QStringLiteral("percentage"), L10n::t(QStringLiteral("pos.discountPercent")), {}}},
                                     QStringLiteral("tag"), false, m_adjustRow);
    m_discountType->setObjectName(QStringLiteral("discountType"));
    m_discountType->setFixedWidth(150);
    connect(m_discountType, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { m_pos->setInvoiceDiscountType(v.toString()); });
    adjust->addWidget(m_discountType);
    // The program's field, as tall as the select beside it.
    m_discountAmount = new OrbelLineEdit(m_adjustRow);
    m_discountAmount->setObjectName(QStringLiteral("discountAmount"));
    m_discountAmount->setPlaceholderText(QStringLiteral("0"));
    m_discountAmount->setToolTip(L10n::t(QStringLiteral("pos.discountHint")));
    m_discountAmount->setFixedWidth(72);
    // textEdited comes from the user's typing and not from setText(), so refresh() can fill the
    // field without marking it as typed.
    connect(m_discountAmount, &QLineEdit::textEdited, this, [this] { m_discountTyped = true; });
    // Return or loss of focus ends the edit; until then the controller still holds the earlier
    // discount unless commitTyped() is called directly.
    connect(m_discountAmount, &QLineEdit::editingFinished, this, &POSPaymentBar::commitTyped);
    adjust->addWidget(m_discountAmount);
    // Starts without choices, because the tax rates come from the controller; refresh() fills them
    // in, with id 0 standing for no tax.
    m_taxPicker = new OrbelSelect(L10n::t(QStringLiteral("pos.tax")), {}, QStringLiteral("percent"), false, m_adjustRow);
    m_taxPicker->setObjectName(QStringLiteral("taxPicker"));
    m_taxPicker->setFixedWidth(200);
    connect(m_taxPicker, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) { m_pos->setSelectedTaxId(v.toLongLong()); });
    adjust->addWidget(m_taxPicker);
    m_discountReadout = new QLabel(m_adjustRow);
    m_discountReadout->setObjectName(QStringLiteral("discountReadout"));
    adjust->addWidget(m_discountReadout);
    adjust->addStretch();
    m_outboxMark = new QLabel(m_adjustRow);
    m_outboxMark->setObjectName(QStringLiteral("outboxMark"));
    m_outboxMark->setVisible(false);
    adjust->addWidget(m_outboxMark);
    adjust->addSpacing(2);
    m_grandTotal = new QLabel(m_adjustRow);
    m_grandTotal->setObjectName(QStringLiteral("grandTotal"));
    QFont gf = m_grandTotal->font();
    gf.setPixelSize(20);
    gf.setBold(true);
    m_grandTotal->setFont(gf);
    adjust->addWidget(m_grandTotal);
    column->addWidget(m_adjustRow);

    // Inside a scroll area the combined width of the buttons does not become the minimum width of
    // the bar. Both scroll bars are off, so they take no height from the row.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("payButtons"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_buttonRow = new QWidget(scroll);
    m_buttonRow->setAutoFillBackground(false);
    auto* buttons = new QHBoxLayout(m_buttonRow);
    buttons->setSpacing(6);
    m_clearButton = payChip(QStringLiteral("clearButton"), L10n::t(QStringLiteral("login.cancel")), QStringLiteral("xmark"),
                            POSChrome::danger(), true);
    m_draftButton = payChip(QStringLiteral("draftButton"), L10n::t(QStringLiteral("pos.draft")), QStringLiteral("pencil"),
                            POSChrome::draft(), false);
    m_quoteButton = payChip(QStringLiteral("quoteButton"), L10n::t(QStringLiteral("pos.quote")), QStringLiteral("doc.text"),
                            POSChrome::indigo(), false);
    m_holdButton = payChip(QStringLiteral("holdButton"), L10n::t(QStringLiteral("pos.hold")), QStringLiteral("pause.fill"),
                           POSChrome::warn(), false);
    m_cardButton = payChip(QStringLiteral("cardButton"), L10n::t(QStringLiteral("pos.card")), QStringLiteral("creditcard.fill"),
                           POSChrome::card(), false);
    // This caption is only a starting value: refresh() replaces it, and the tooltip, with the
    // label of the controller's payment method.
    m_yappyButton = payChip(QStringLiteral("yappyButton"), QStringLiteral("Yappy"), QStringLiteral("antenna.radiowaves.left.and.right"),
                            POSChrome::yappy(), false);
    m_lastButton = payChip(QStringLiteral("lastButton"), L10n::t(QStringLiteral("pos.last")),
                           QStringLiteral("arrow.uturn.backward"), POSChrome::indigo(), false);
    m_multiButton = payChip(QStringLiteral("multiButton"), L10n::t(QStringLiteral("pos.multi")),
                            QStringLiteral("plus.rectangle.on.folder.fill"), POSChrome::teal(), false);
    m_cashButton = new QPushButton(L10n::t(QStringLiteral("pos.cash")), m_buttonRow);
    m_cashButton->setObjectName(QStringLiteral("cashButton"));
    // refresh() swaps the caption for an ellipsis while a sale is being recorded and restores it
    // from this property.
    m_cashButton->setProperty("fullTitle", m_cashButton->text());
    m_cashButton->setToolTip(m_cashButton->text() + u' ' + L10n::t(QStringLiteral("pos.cashKey")));
    m_cashButton->setCursor(Qt::PointingHandCursor);
    m_cashButton->setIcon(QIcon(Icons::tinted(QStringLiteral("banknote.fill"), 14, Qt::white, 2.0)));
    // The sale's main action stands out from the chips beside it.
    m_cashButton->setMinimumSize(140, 50);
    for (QAbstractButton* b : {m_clearButton, m_draftButton, m_quoteButton, m_holdButton, m_cardButton, m_yappyButton,
                               m_lastButton, m_multiButton, m_cashButton})
        buttons->addWidget(b, 0, Qt::AlignVCenter);
    buttons->addStretch();
    // A second press while a sale is being recorded records nothing more.
    const auto guarded = [this](auto action) {
        // The check runs at the click, not when the connection is made, so it sees the
        // controller's state at that moment. The action is copied into the returned lambda, which
        // outlives this constructor.
        return [this, action] {
            if (m_pos && !m_pos->isSubmitting())
                action();
        };
    };
    connect(m_clearButton, &QAbstractButton::clicked, this, &POSPaymentBar::clearRequested);
    connect(m_draftButton, &QAbstractButton::clicked, this, guarded([this] { Q_EMIT submitRequested(QStringLiteral("draft")); }));
    connect(m_quoteButton, &QAbstractButton::clicked, this,
            guarded([this] { Q_EMIT submitRequested(QStringLiteral("quotation")); }));
    connect(m_holdButton, &QAbstractButton::clicked, this, guarded([this] { Q_EMIT submitRequested(QStringLiteral("suspend")); }));
    connect(m_cardButton, &QAbstractButton::clicked, this, guarded([this] { Q_EMIT cardRequested(); }));
    connect(m_yappyButton, &QAbstractButton::clicked, this, &POSPaymentBar::yappyRequested);
    connect(m_lastButton, &QAbstractButton::clicked, this, &POSPaymentBar::reprintRequested);
    connect(m_multiButton, &QAbstractButton::clicked, this, &POSPaymentBar::splitRequested);
    connect(m_cashButton, &QAbstractButton::clicked, this, &POSPaymentBar::cashRequested);
    scroll->setWidget(m_buttonRow);
    // The style sheets set padding and font size as well as colours, so they must be in place
    // before the row's height is measured for the scroll area below.
    applyColors();
    scroll->setFixedHeight(m_buttonRow->sizeHint().height() + 2);
    column->addWidget(scroll);
}

// A palette change can arrive without a change of scheme, so the scheme last mixed is compared
// first. The starting value -1 matches neither light (0) nor dark (1).
void POSPaymentBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A live switch of scheme: the bar's colours were mixed for the one it
    // was made in.
    if (event->type() == QEvent::PaletteChange && int(POSChrome::isDark()) != m_appliedDark)
        applyColors();
}

// Creates the button without colours; tintChip() adds them from the properties set here. The
// button row must already exist, as it becomes the parent. The tooltip keeps the title readable
// when refresh() reduces the button to its icon.
QAbstractButton* POSPaymentBar::payChip(const QString& objectName, const QString& title, const QString& icon,
                                        const QColor& color, bool ghost)
{
    auto* b = new QPushButton(title, m_buttonRow);
    b->setObjectName(objectName);
    b->setProperty("fullTitle", title);
    b->setToolTip(title);
    b->setCursor(Qt::PointingHandCursor);
    // What its colours are mixed from, again at a switch of scheme.
    b->setProperty("chipIcon", icon);
    b->setProperty("chipColor", color);
    b->setProperty("chipGhost", ghost);
    return b;
}

// Works only from the chip's properties, so it can be repeated at each change of scheme: the
// stored base colour is never altered, and the results do not build up.
void POSPaymentBar::tintChip(QAbstractButton* chip)
{
    const QString icon = chip->property("chipIcon").toString();
    const QColor color = chip->property("chipColor").value<QColor>();
    const bool ghost = chip->property("chipGhost").toBool();
    // Label and glyph in one shade that reads on the chip's tint.
    const QColor ink = POSChrome::foreground(POSChrome::isDark() ? color.lighter(170) : color);
    chip->setIcon(QIcon(Icons::tinted(icon, 13, ink, 2.0)));
    QColor tint = color;
    tint.setAlphaF(0.10f);
    QColor edge = color;
    edge.setAlphaF(0.35f);
    // The fill is the base colour at 10% opacity and the border the same colour at 35%; a ghost
    // chip drops the fill and keeps the border. The disabled rule is appended to the same sheet
    // because setStyleSheet() replaces the whole text.
    chip->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:10px;"
                                       "padding:10px 13px;font-size:12px;font-weight:600;}")
                            .arg(POSChrome::css(ink), ghost ? QStringLiteral("transparent") : POSChrome::css(tint),
                                 POSChrome::css(edge))
                        + disabledButtonRule(POSChrome::isDark()));
}

// Writes a typed discount to the sale, then redraws the bar. A readable amount is stored and a
// blank field means 0; any other text leaves the sale's discount as it was, and the refresh puts
// that value back in the field.
void POSPaymentBar::commitTyped()
{
    if (!m_pos)
        return;
    // Without this check, passing through the field would write its formatted text back over the
    // controller's value.
    if (m_discountTyped) {
        if (const std::optional<double> v = POSChrome::readAmount(m_discountAmount->text()))
            m_pos->setInvoiceDiscountAmount(*v);
        else if (m_discountAmount->text().trimmed().isEmpty())
            m_pos->setInvoiceDiscountAmount(0);
    }
    // Must be cleared before refresh(), which leaves the field alone while the flag is set.
    m_discountTyped = false;
    refresh(m_posWidth, m_online);
}

QString POSPaymentBar::discountReadout(double invoiceDiscount)
{
    // Written as a negated comparison so that NaN gives an empty readout too. Exactly 0.001 is
    // empty; 0.002 is shown.
    if (!(invoiceDiscount > 0.001))
        return {};
    // The minus sign itself, kept below half a cent too.
    return QChar(0x2212) + POSChrome::money(invoiceDiscount);
}

QString POSPaymentBar::taxTitle(const QString& name, double amount)
{
    if (amount == 0)
        return name;
    // Both arguments go into one arg() call, so a tax name that itself contains "%2" is not
    // expanded.
    return QStringLiteral("%1 (%2)").arg(name, DisplayFormat::percent(amount));
}

// From 980 up, each title stays; below that, only titles of at most 8 characters do. A
// 10-character title shows at 980 and disappears at 979, while an 8-character one stays at both.
bool POSPaymentBar::keepsTitle(const QString& title, double posWidth)
{
    return posWidth >= 980 || title.size() <= 8;
}

void POSPaymentBar::refresh(double posWidth, bool online)
{
    // Stored before the null check, so the latest width and state are kept even when there is no
    // controller to read.
    m_posWidth = posWidth;
    m_online = online;
    if (!m_pos)
        return;
    // Only the margins depend on this limit: at 1179 the sides get 8 pixels, at 1180 they get 14.
    // Button titles follow their own limit of 980.
    const bool compact = m_posWidth < 1180;
    static_cast<QBoxLayout*>(m_adjustRow->layout())->setContentsMargins(compact ? 8 : 14, compact ? 8 : 10, compact ? 8 : 14, 0);
    static_cast<QBoxLayout*>(m_buttonRow->layout())->setContentsMargins(compact ? 8 : 14, compact ? 8 : 11, compact ? 8 : 14,
                                                                       compact ? 8 : 11);
    const bool canDiscount = m_session.canAny(POSAccess::posEditInvoiceDiscount);
    m_discountType->setVisible(canDiscount);
    m_discountAmount->setVisible(canDiscount);
    m_discountType->setSelection(m_pos->invoiceDiscountType());
    // What the cashier is typing stays; anything else shows the sale's own
    // discount, so a cleared sale empties the field even while it has the focus.
    if (!m_discountTyped) {
        // A zero discount becomes empty text, which lets the placeholder "0" show. The field is
        // written only when the text differs, since setText() would move the cursor.
        const QString shown =
            m_pos->invoiceDiscountAmount() == 0 ? QString() : QString::number(m_pos->invoiceDiscountAmount());
        if (m_discountAmount->text() != shown)
            m_discountAmount->setText(shown);
    }
    const bool taxes = m_pos->showsPOSTax() && !m_pos->taxes().isEmpty();
    m_taxPicker->setVisible(taxes);
    if (taxes) {
        // "No tax" comes first with id 0, so one configured rate gives two choices. The ids are
        // stored as qint64 here and in setSelection() below, so the variants compare as the same
        // type.
        OrbelSelectChoices choices{{QVariant::fromValue<qint64>(0), L10n::t(QStringLiteral("pos.noTax")), {}}};
        for (const LocalTaxRate& rate : m_pos->taxes())
            choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(rate.id), taxTitle(rate.name, rate.amount), {}});
        // The list is replaced only when an id or title has changed, not at each refresh. Sizes
        // are compared first, and a mismatch stops the loop before it can index past the shorter
        // list.
        bool same = choices.size() == m_taxPicker->choices().size();
        for (int i = 0; same && i < choices.size(); ++i)
            same = choices[i].value == m_taxPicker->choices()[i].value && choices[i].title == m_taxPicker->choices()[i].title;
        if (!same)
            m_taxPicker->setChoices(choices);
        m_taxPicker->setSelection(QVariant::fromValue<qint64>(m_pos->selectedTaxId()));
    }
    // The readout and the total come from one calculation, so they describe the same state of the
    // sale.
    const auto amounts = m_pos->calculatedAmounts();
    const QString readout = discountReadout(amounts.invoiceDiscount());
    m_discountReadout->setText(readout);
    m_discountReadout->setVisible(!readout.isEmpty());
    const bool hasLines = !m_pos->cart().isEmpty();
    m_grandTotal->setText(POSChrome::money(amounts.grandTotal()));
    m_grandTotal->setVisible(hasLines);

    // Titles shortened by width.
    for (QAbstractButton* b : {m_draftButton, m_quoteButton, m_holdButton, m_cardButton, m_lastButton, m_multiButton}) {
        const QString full = b->property("fullTitle").toString();
        b->setText(keepsTitle(full, m_posWidth) ? full : QString());
    }
    // Unlike the chips above, this one loses its title below 980 whatever its length; the icon and
    // tooltip remain.
    m_clearButton->setText(m_posWidth < 980 ? QString() : m_clearButton->property("fullTitle").toString());
    const auto yappy = m_pos->yappyMethod();
    // Needs both the setting and a configured method. Without a method the old caption stays on
    // the button, which is hidden.
    m_yappyButton->setVisible(m_pos->yappyEnabled() && yappy.has_value());
    if (yappy) {
        m_yappyButton->setText(m_posWidth < 980 ? QString() : yappy->label);
        m_yappyButton->setToolTip(yappy->label);
    }
    // Yappy needs a connection as well as lines in the cart; the cash button below needs only the
    // lines and no sale in progress.
    const bool yappyActive = hasLines && m_online && !m_pos->isSubmitting();
    // Disabled, it takes the grey of every other button that cannot be
    // pressed; faded, its blue read as a lighter Yappy.
    m_yappyButton->setEnabled(yappyActive);
    const bool hasLast = !m_pos->lastSaleInvoice().isEmpty();
    m_lastButton->setEnabled(hasLast);
    m_cashButton->setText(m_pos->isSubmitting() ? QStringLiteral("\u2026") : m_cashButton->property("fullTitle").toString());
    // Disabled, it takes the one grey of its style sheet; faded, that grey
    // read as a pale green.
    m_cashButton->setEnabled(hasLines && !m_pos->isSubmitting());
}

// One note is shown, in this order: sending, offline, waiting. With 3 documents pending, an online
// till that is submitting says it is sending, an idle online till shows the 3 to send, and an
// offline till shows the offline text with the 3. With nothing to say, the label is hidden.
void POSPaymentBar::refreshOutboxMark()
{
    if (!m_outboxMark)
        return;
    const SyncEngine& sync = SyncEngine::shared();
    const qint64 pending = sync.pendingOutbox();
    // The state is read from the sync engine itself, not from the flag last passed to refresh().
    const bool offline = !sync.isOnline();
    QString text;
    // A sale on its way says so beside the total while the server takes its
    // time, so "…" on Efectivo is never all the cashier sees.
    if (m_pos && m_pos->isSubmitting() && !offline)
        text = L10n::t(QStringLiteral("pos.sendingSale"));
    else if (offline)
        text = pending > 0 ? L10n::t(QStringLiteral("pos.offlinePending")).arg(pending) : L10n::t(QStringLiteral("pos.offline"));
    else if (pending > 0)
        text = L10n::t(QStringLiteral("pos.toSend")).arg(pending);
    m_outboxMark->setText(text);
    // The tooltip depends on the pending count alone, so it also accompanies the sending and
    // offline texts while documents wait.
    m_outboxMark->setToolTip(pending > 0 ? QStringLiteral("Ventas y documentos guardados en este equipo que aún no "
                                                          "llegan al servidor; se envían solos.")
                                         : QString());
    m_outboxMark->setVisible(!text.isEmpty());
}

// Needs every label and button to exist, so the constructor calls it last but for sizing the
// button area. Recording the scheme here is what lets changeEvent() skip palette changes that do
// not alter it.
void POSPaymentBar::applyColors()
{
    const bool dark = POSChrome::isDark();
    m_appliedDark = int(dark);
    // The background is not in a style sheet, so a repaint is requested to let paintEvent() pick
    // up the new scheme.
    update();
    m_discountReadout->setStyleSheet(
        QStringLiteral("color:%1;font-weight:600;").arg(POSChrome::css(POSChrome::foreground(POSChrome::danger()))));
    m_outboxMark->setStyleSheet(QStringLiteral("QLabel { color:%1; font-weight:600; padding:2px 8px; border-radius:6px; "
                                               "border:1px solid %1; }")
                                    .arg(POSChrome::css(POSChrome::foreground(POSChrome::warn()))));
    for (QAbstractButton* chip : {m_clearButton, m_draftButton, m_quoteButton, m_holdButton, m_cardButton, m_yappyButton,
                                  m_lastButton, m_multiButton})
        tintChip(chip);
    // The cash button is no chip: it has a vertical gradient from the full colour to the same
    // colour at 90% opacity, with fixed white text.
    QColor cashEnd = POSChrome::cash();
    cashEnd.setAlphaF(0.9f);
    m_cashButton->setStyleSheet(QStringLiteral("QPushButton{color:white;border:none;border-radius:12px;padding:12px 22px;"
                                               "font-size:15px;font-weight:bold;"
                                               "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 %1,stop:1 %2);}")
                                    .arg(POSChrome::css(POSChrome::cash()), POSChrome::css(cashEnd))
                                + disabledButtonRule(dark));
}

void POSPaymentBar::paintEvent(QPaintEvent*)
{
    // Painted rather than styled: a style sheet of the bar's own would hold
    // its palette, and a switch of scheme would never reach it.
    const bool dark = POSChrome::isDark();
    QPainter p(this);
    p.fillRect(rect(), dark ? QColor(20, 26, 38, 235) : QColor(Qt::white));
    // Drawn after the fill, which would otherwise cover this 1-pixel line along the top edge.
    p.fillRect(QRect(0, 0, width(), 1), POSChrome::panelBorder(dark));
}
