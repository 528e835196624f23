/*
 * Lets the cashier split one sale over several payments and assign the change to payment methods.
 * The controller holds the payment lines, change lines and totals; the widgets here send edits to
 * it and are redrawn from it. Its signals lead to refresh(), which updates the totals and captions
 * and ends in rebuildRows(), where rows are either rebuilt or just given new amounts. confirm()
 * first commits the field being edited, then checks isReady(), hides the sheet and starts the
 * submission.
 */
#include "MultiplePaySheet.h"

#include "core/DisplayFormat.h"
#include "ui/ChildConnections.h"

#include "backend/AuthSession.h"
#include "core/POSAmountCalculator.h"
#include "core/POSPaymentLine.h"
#include "pos/CounterController.h"
#include "ui/POSChrome.h"
#include "ui/StyleColour.h"
#include "ui/Contrast.h"
#include "ui/Hairline.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/PaymentMethodArt.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"
#include "ui/POSPaymentMethod.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cmath>

namespace {

// Face values offered as quick amounts on a cash line. rebuildRows() shows at most four of them,
// so a longer list would be cut off there.
constexpr double kNotes[] = {20, 50, 100, 200};

QString localeAmount(double value)
{
    return POSChrome::amountText(value);
}

// Callers tell three results apart: a value, no value with a reason in `refusal`, and no value
// with the reason left empty. In the last case they leave the line as it is.
std::optional<double> readAmount(const QString& text, QString* refusal = nullptr)
{
    return DisplayFormat::parseAmount(text, refusal);
}

// Empties a layout together with its nested layouts. Widgets are deleted later because a rebuild
// can start inside a signal of one of them, such as a click on a row's remove button; hiding them
// at once keeps old and new rows from showing together. A nested layout is its own item, so it is
// emptied first and then goes with `delete item`.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout())
            clearLayout(l);
        delete item;
    }
}

// Builds one box of the header and hands its labels back through the pointers, so that refresh()
// can set their text. `amount` must point to a valid variable; `titleLabel` may be null when the
// title does not change.
QWidget* stat(const QString& title, QLabel** amount, QWidget* parent, QLabel** titleLabel = nullptr)
{
    // A frame, not a label: a label's size ignores the layout inside it and
    // squeezed the three boxes to bars.
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("statBox"));
    box->setStyleSheet(QStringLiteral("#statBox{background:rgba(0,0,0,0.22);border-radius:9px;}"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(10, 7, 10, 7);
    v->setSpacing(1);
    auto* t = new QLabel(title.toUpper(), box);
    t->setAlignment(Qt::AlignRight);
    t->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.62);font-size:9px;font-weight:bold;background:transparent;"));
    v->addWidget(t);
    if (titleLabel)
        *titleLabel = t;
    *amount = new QLabel(box);
    (*amount)->setAlignment(Qt::AlignRight);
    (*amount)->setStyleSheet(QStringLiteral("color:white;font-weight:bold;font-size:15px;background:transparent;"));
    v->addWidget(*amount);
    return box;
}

// A vertical gradient from the colour as given to the same colour at 90 percent opacity.
QString gradientCss(const QColor& c)
{
    QColor end = c;
    end.setAlphaF(0.9f);
    return QStringLiteral("qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 %1,stop:1 %2)").arg(POSChrome::css(c), POSChrome::css(end));
}

} // namespace

// Builds the fixed parts and leaves the four containers for methods, change buttons, change rows
// and payment rows empty, since rebuildRows() fills them. The controller and the session are kept
// by reference and must outlive the sheet. All labels have to exist before the closing refresh(),
// which writes to them without testing for null.
MultiplePaySheet::MultiplePaySheet(CounterController& pos, AuthSession& session, QWidget* parent)
    : OrbelSheet(parent)
    , m_pos(pos)
    , m_session(session)
{
    setObjectName(QStringLiteral("multiplePaySheet"));
    setFixedSize(720, 620);
    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(22, 16, 22, 16);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(L10n::t(QStringLiteral("pos.smartTill")), header());
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.4);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    titles->addWidget(title);
    m_branch = new QLabel(header());
    m_branch->setObjectName(QStringLiteral("splitBranch"));
    m_branch->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.72);"));
    titles->addWidget(m_branch);
    head->addLayout(titles);
    head->addStretch();
    head->addWidget(stat(L10n::t(QStringLiteral("pos.account")), &m_statTotal, header()));
    head->addWidget(stat(L10n::t(QStringLiteral("pos.received")), &m_statPaid, header()));
    // The title label of this box is kept as well, because refresh() switches it between the
    // amount pending and the change.
    head->addWidget(stat(L10n::t(QStringLiteral("common.due")), &m_statThird, header(), &m_statThirdTitle));
    m_statTotal->setObjectName(QStringLiteral("statTotal"));
    m_statPaid->setObjectName(QStringLiteral("statPaid"));
    m_statThird->setObjectName(QStringLiteral("statThird"));

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* summary = new QVBoxLayout;
    summary->setContentsMargins(20, 14, 20, 8);
    summary->setSpacing(12);
    m_progress = new QProgressBar(body());
    m_progress->setObjectName(QStringLiteral("splitProgress"));
    // A thousand steps let the bar move in tenths of a percent; refresh() scales the fraction to
    // this range.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    summary->addWidget(m_progress);
    auto* status = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    m_readyCaption = new QLabel(body());
    m_readyCaption->setObjectName(QStringLiteral("readyCaption"));
    m_readyCaption->setForegroundRole(QPalette::PlaceholderText);
    QFont cf = m_readyCaption->font();
    cf.setPixelSize(10);
    cf.setBold(true);
    m_readyCaption->setFont(cf);
    left->addWidget(m_readyCaption);
    m_readyAmount = new QLabel(body());
    m_readyAmount->setObjectName(QStringLiteral("readyAmount"));
    QFont af = m_readyAmount->font();
    af.setPixelSize(26);
    af.setBold(true);
    m_readyAmount->setFont(af);
    left->addWidget(m_readyAmount);
    status->addLayout(left);
    status->addStretch();
    m_statusLabel = new QLabel(body());
    m_statusLabel->setObjectName(QStringLiteral("splitStatus"));
    status->addWidget(m_statusLabel, 0, Qt::AlignBottom);
    summary->addLayout(status);
    m_methodGrid = new QGridLayout;
    m_methodGrid->setSpacing(7);
    summary->addLayout(m_methodGrid);
    column->addLayout(summary);

    auto* scroll = new QScrollArea(body());
    // The host follows the width of the scroll area, so rows use the full width and scroll
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Only its fields take the keyboard: a focused list would be framed
    // whole by the focus ring, and the sheet would open with nothing to type in.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* host = new QWidget(scroll);
    auto* rows = new QVBoxLayout(host);
    rows->setContentsMargins(20, 0, 20, 12);
    rows->setSpacing(10);
    m_changeSection = new QFrame(host);
    m_changeSection->setObjectName(QStringLiteral("changeSection"));
    auto* cs = new QVBoxLayout(m_changeSection);
    cs->setContentsMargins(12, 12, 12, 12);
    cs->setSpacing(10);
    auto* changeHead = new QHBoxLayout;
    auto* uturn = new QLabel(m_changeSection);
    uturn->setPixmap(Icons::tinted(QStringLiteral("arrow.uturn.backward.circle.fill"), 16, POSChrome::foreground(POSChrome::warn()), 2.0));
    changeHead->addWidget(uturn);
    auto* changeTitle = new QLabel(L10n::t(QStringLiteral("pos.returnToCustomer")), m_changeSection);
    QFont sf = changeTitle->font();
    sf.setWeight(QFont::DemiBold);
    changeTitle->setFont(sf);
    changeHead->addWidget(changeTitle);
    changeHead->addStretch();
    m_changeAmount = new QLabel(m_changeSection);
    m_changeAmount->setObjectName(QStringLiteral("changeDue"));
    changeHead->addWidget(m_changeAmount);
    cs->addLayout(changeHead);
    m_changeGrid = new QGridLayout;
    m_changeGrid->setSpacing(7);
    cs->addLayout(m_changeGrid);
    m_changeRows = new QVBoxLayout;
    m_changeRows->setSpacing(7);
    cs->addLayout(m_changeRows);
    auto* closing = new QHBoxLayout;
    m_changeClosingTitle = new QLabel(m_changeSection);
    m_changeClosingTitle->setObjectName(QStringLiteral("changeClosingTitle"));
    m_changeClosingTitle->setForegroundRole(QPalette::PlaceholderText);
    closing->addWidget(m_changeClosingTitle);
    closing->addStretch();
    m_changeClosingAmount = new QLabel(m_changeSection);
    m_changeClosingAmount->setObjectName(QStringLiteral("changeClosingAmount"));
    closing->addWidget(m_changeClosingAmount);
    cs->addLayout(closing);
    rows->addWidget(m_changeSection);
    m_linesCaption = new QLabel(host);
    m_linesCaption->setObjectName(QStringLiteral("linesCaption"));
    m_linesCaption->setForegroundRole(QPalette::PlaceholderText);
    rows->addWidget(m_linesCaption);
    m_lineRows = new QVBoxLayout;
    m_lineRows->setSpacing(8);
    rows->addLayout(m_lineRows);
    // Takes up the spare height, so that a few rows stay together at the top.
    rows->addStretch();
    scroll->setWidget(host);
    column->addWidget(scroll, 1);

    // The counter's banner lies behind the sheet: its error shows here too.
    m_error = new QLabel(body());
    m_error->setObjectName(QStringLiteral("splitError"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(20, 6, 20, 6);
    m_error->setStyleSheet(QStringLiteral("color:%1;").arg(POSChrome::css(POSChrome::foreground(POSChrome::danger()))));
    column->addWidget(m_error);
    column->addWidget(new Hairline(body()));
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 14, 20, 14);
    bottom->setSpacing(12);
    auto* cancel = new QPushButton(L10n::t(QStringLiteral("common.cancel")), body());
    cancel->setObjectName(QStringLiteral("splitCancel"));
    // Return is meant to confirm the sale through keyPressEvent(). In a dialog, an auto-default
    // button with the focus would take the key for itself, so the plain buttons of this sheet
    // switch that off.
    cancel->setAutoDefault(false);
    cancel->setFlat(true);
    bottom->addWidget(cancel);
    bottom->addStretch();
    auto* pair = new QVBoxLayout;
    m_coverCaption = new QLabel(body());
    m_coverCaption->setObjectName(QStringLiteral("coverCaption"));
    m_coverCaption->setAlignment(Qt::AlignRight);
    m_coverCaption->setForegroundRole(QPalette::PlaceholderText);
    pair->addWidget(m_coverCaption);
    m_coverAmount = new QLabel(body());
    m_coverAmount->setObjectName(QStringLiteral("coverAmount"));
    m_coverAmount->setAlignment(Qt::AlignRight);
    pair->addWidget(m_coverAmount);
    bottom->addLayout(pair);
    m_confirm = new QPushButton(body());
    m_confirm->setObjectName(QStringLiteral("splitConfirm"));
    m_confirm->setAutoDefault(false);
    m_confirm->setIcon(QIcon(Icons::tinted(QStringLiteral("checkmark"), 13, Qt::white, 2.0)));
    m_confirm->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;background:%1;border-radius:10px;padding:9px 18px;}")
                                 .arg(POSChrome::css(POSChrome::cash()))
                             + disabledButtonRule(POSChrome::isDark()));
    bottom->addWidget(m_confirm);
    column->addLayout(bottom);

    // Cancelling just clears the controller's flag; the payment lines entered so far are not
    // removed here.
    connect(cancel, &QPushButton::clicked, this, [this] { m_pos.setShowMultiplePay(false); });
    connect(m_confirm, &QPushButton::clicked, this, &MultiplePaySheet::confirm);
    // Each of these signals redraws the whole sheet from the controller, so handlers in the rows
    // only change the controller and do not touch labels themselves.
    connect(&m_pos, &CounterController::cartChanged, this, &MultiplePaySheet::refresh);
    connect(&m_pos, &CounterController::branchChanged, this, &MultiplePaySheet::refresh);
    connect(&m_pos, &CounterController::statusChanged, this, &MultiplePaySheet::refresh);
    connect(&m_pos, &CounterController::referencesChanged, this, &MultiplePaySheet::refresh);
    refresh();
}

// Has to happen in this body. The base class deletes the child widgets after the members of this
// class are gone, and the lambdas connected to those children use these members.
MultiplePaySheet::~MultiplePaySheet()
{
    orbel::ui::dropChildConnections(this);
}

// The exact amount comes first, and rebuildRows() relies on that position. A note within 0.02 of
// the total is left out because it would repeat the exact amount: a total of 49.99 gives exact,
// 20, 100 and 200. Notes below the total stay in, since a line may pay just a part.
QList<MultiplePaySheet::Tender> MultiplePaySheet::cashTenders(double grandTotal)
{
    QList<Tender> tenders{{L10n::t(QStringLiteral("pos.exact")), grandTotal}};
    for (const double note : kNotes) {
        if (std::abs(note - grandTotal) > 0.02)
            tenders.append({DisplayFormat::money(note), note});
    }
    return tenders;
}

// Ignores case. "cash" has to be the whole code, while "efectivo" may stand anywhere in it, so
// "Efectivo USD" counts as cash. The answer also decides which payment rows get quick amounts.
bool MultiplePaySheet::isCashCode(const QString& code)
{
    const QString c = code.toLower();
    return c == QStringLiteral("cash") || c.contains(QStringLiteral("efectivo"));
}

// The first match wins, so the order of the tests matters for a code that contains several of the
// words: one with both "yappy" and "bank" gets the antenna. Codes that match nothing get a general
// symbol.
QString MultiplePaySheet::paySymbol(const QString& code)
{
    const QString c = code.toLower();
    if (isCashCode(c))
        return QStringLiteral("banknote");
    if (c == QStringLiteral("card") || c.contains(QStringLiteral("tarjeta")))
        return QStringLiteral("creditcard");
    if (c.contains(QStringLiteral("yappy")))
        return QStringLiteral("antenna.radiowaves.left.and.right");
    if (c.contains(QStringLiteral("transfer")) || c.contains(QStringLiteral("bank")))
        return QStringLiteral("building.columns");
    if (c.contains(QStringLiteral("cheque")))
        return QStringLiteral("doc.text");
    return QStringLiteral("circle.grid.cross");
}

// Tested in the same order as the symbols, with cash first and teal for any code that matches
// nothing. Chips, change buttons and the glyphs of the rows take their colour from here.
QColor MultiplePaySheet::paymentColor(const QString& code)
{
    const QString c = code.toLower();
    if (isCashCode(c))
        return POSChrome::cash();
    if (c.contains(QStringLiteral("card")) || c.contains(QStringLiteral("tarjeta")))
        return POSChrome::card();
    if (c.contains(QStringLiteral("yappy")))
        return POSChrome::yappy();
    if (c.contains(QStringLiteral("transfer")) || c.contains(QStringLiteral("bank")))
        return POSChrome::indigo();
    if (c.contains(QStringLiteral("cheque")))
        return POSChrome::warn();
    return POSChrome::teal();
}

// A total of 0.01 or less counts as fully paid, which also avoids dividing by zero. Both tests are
// written as negations so that NaN takes the early return too. Paying 25 of 40 gives 0.625; paying
// 60 of 50 is capped at 1.
double MultiplePaySheet::progressFraction(double paid, double total)
{
    if (!(total > 0.01))
        return 1.0;
    const double q = paid / total;
    if (!(q >= 0))
        return 0;
    return std::min(q, 1.0);
}

// Without a selected branch, cash is the one method offered. A branch's own list is returned as it
// is, even when it is empty.
QList<POSPaymentMethod> MultiplePaySheet::methods() const
{
    if (const auto& branch = m_pos.selectedBranch())
        return branch->paymentMethods;
    return {POSPaymentMethod{QStringLiteral("cash"), L10n::t(QStringLiteral("pos.cash")), std::nullopt}};
}

// Amounts below one cent count as settled, so rounding remainders do not block the sale. Paying
// more than the bill is allowed, but the change must then be assigned exactly: for a bill of 18
// paid with 20, change lines adding up to 2 are needed. A submission already running makes this
// false, which prevents a second one.
bool MultiplePaySheet::isReady() const
{
    const auto r = m_pos.calculatedAmounts();
    return !m_pos.cart().isEmpty() && r.remaining() < 0.01 && r.changeReturnRemaining() < 0.01
        && r.changeReturnExcess() < 0.01 && !m_pos.isSubmitting();
}

void MultiplePaySheet::confirm()
{
    // An amount typed but not yet committed counts, as the cashier sees it.
    m_refused = nullptr;
    // Emitting the signal runs the field's own handler before the next line, so the typed amount
    // has reached the controller, or has been refused, by the time it is checked.
    if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()))
        Q_EMIT edit->editingFinished();
    // refuseAmount() has already shown the reason; going on would replace it with the general
    // message below.
    if (m_refused)
        return;
    // The button is disabled in this state, but the Return key comes here without passing through
    // it.
    if (!isReady()) {
        m_pos.setErrorMessage(
            L10n::t(QStringLiteral("pos.completeAmounts")));
        return;
    }
    m_pos.setShowMultiplePay(false);
    // The submission can outlast the sheet, so it is given its own guarded pointer and a copy of
    // the token instead of reaching through `this`.
    QPointer<CounterController> pos(&m_pos);
    const std::optional<QString> token = m_session.accessToken();
    // The lambda captures nothing on purpose. Parameters are copied into the coroutine and live as
    // long as it does, while captures would belong to the temporary lambda object, which is gone
    // at the end of this statement even if the submission is still waiting.
    [](QPointer<CounterController> pos, std::optional<QString> token) -> QCoro::Task<> {
        // QPointer turns null when the controller is destroyed.
        if (!pos)
            co_return;
        co_await pos->submit(token, QStringLiteral("final"), std::nullopt);
    }(pos, token);
}

// Besides showing the reason, this leaves the mark that confirm() looks for after committing a
// field. confirm() clears the mark before each attempt, so an earlier refusal does not block a
// corrected amount. The text is selected so that the next key typed replaces it.
void MultiplePaySheet::refuseAmount(QLineEdit* field, const QString& why)
{
    m_refused = field;
    m_pos.setErrorMessage(why);
    field->selectAll();
}

// Return and Enter do the same as the confirm button, and Escape the same as Cancel. These keys
// are not passed on to the base class; all others are.
void MultiplePaySheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_pos.setShowMultiplePay(false);
        return;
    }
    OrbelSheet::keyPressEvent(event);
}

// Redraws everything from one set of calculated amounts, so that the figures agree with each
// other. For a bill of 42.50 paid with 50, nothing remains and 7.50 is change: the bar is full,
// the third box shows 7.50 as change, and the footer asks for 7.50 to be assigned until change
// lines cover it.
void MultiplePaySheet::refresh()
{
    const auto r = m_pos.calculatedAmounts();
    const bool paidInFull = r.remaining() < 0.01;
    const bool changeDue = r.changeDue() > 0.01;
    m_branch->setText(m_pos.selectedBranch() ? m_pos.selectedBranch()->name : L10n::t(QStringLiteral("pos.branch")));
    m_statTotal->setText(POSChrome::money(r.grandTotal()));
    m_statPaid->setText(POSChrome::money(r.paidTotal()));
    m_statThirdTitle->setText(changeDue ? L10n::t(QStringLiteral("pos.changeCaps")) : L10n::t(QStringLiteral("pos.pendingCaps")));
    m_statThird->setText(POSChrome::money(changeDue ? r.changeDue() : r.remaining()));
    // A fraction of 0.625 becomes 625 of the bar's 1000 steps.
    m_progress->setValue(int(std::lround(progressFraction(r.paidTotal(), r.grandTotal()) * 1000)));
    m_progress->setStyleSheet(QStringLiteral("QProgressBar{border:none;border-radius:3px;background:rgba(127,127,127,0.15);}"
                                             "QProgressBar::chunk{border-radius:3px;background:%1;min-width:8px;}")
                                  .arg(POSChrome::css(paidInFull ? POSChrome::cash() : POSChrome::teal())));
    m_readyCaption->setText(paidInFull ? L10n::t(QStringLiteral("pos.readyCaps")) : L10n::t(QStringLiteral("pos.dueCaps")));
    // Once paid, the large figure shows the bill instead of a remainder of zero.
    m_readyAmount->setText(POSChrome::money(paidInFull ? r.grandTotal() : r.remaining()));
    m_readyAmount->setStyleSheet(paidInFull ? QStringLiteral("color:%1;").arg(POSChrome::css(POSChrome::foreground(POSChrome::cash()))) : QString());
    if (changeDue) {
        m_statusLabel->setText(L10n::t(QStringLiteral("pos.changeLine")).arg(POSChrome::money(r.changeDue())));
        m_statusLabel->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(POSChrome::css(POSChrome::foreground(POSChrome::warn()))));
    } else if (paidInFull && !m_pos.paymentLines().isEmpty()) {
        // A bill of zero has nothing remaining either, so this message also requires at least one
        // payment line.
        m_statusLabel->setText(L10n::t(QStringLiteral("pos.exactPaid")));
        m_statusLabel->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(POSChrome::css(POSChrome::foreground(POSChrome::cash()))));
    } else {
        m_statusLabel->clear();
    }
    // The change section also shows while change lines exist, so that an
    // excess line blocking the confirmation can be seen and removed.
    m_changeSection->setVisible(changeDue || !m_pos.changeReturnLines().isEmpty());
    QColor tint = POSChrome::warn();
    tint.setAlphaF(POSChrome::isDark() ? 0.12f : 0.09f);
    QColor edge = POSChrome::warn();
    edge.setAlphaF(0.34f);
    m_changeSection->setStyleSheet(QStringLiteral("#changeSection{background:%1;border:1px solid %2;border-radius:12px;}")
                                       .arg(POSChrome::css(tint), POSChrome::css(edge)));
    m_changeAmount->setText(POSChrome::money(r.changeDue()));
    const bool over = r.changeReturnExcess() > 0.009;
    // Decides the colour alone: green when the change is neither short nor exceeded, the warning
    // colour otherwise.
    const bool assigned = r.changeReturnRemaining() < 0.01 && r.changeReturnExcess() < 0.01;
    m_changeClosingTitle->setText(over ? L10n::t(QStringLiteral("pos.overAssigned")) : L10n::t(QStringLiteral("pos.toAssign")));
    m_changeClosingAmount->setText(POSChrome::money(over ? r.changeReturnExcess() : r.changeReturnRemaining()));
    m_changeClosingAmount->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;")
                                             .arg(POSChrome::css(POSChrome::foreground(assigned ? POSChrome::cash() : POSChrome::warn()))));
    const int lines = int(m_pos.paymentLines().size());
    m_linesCaption->setText(lines > 0 ? L10n::t(QStringLiteral("pos.salePayments")) + QString::number(lines)
                                      : L10n::t(QStringLiteral("pos.noPayments")));
    m_error->setText(m_pos.errorText());
    m_error->setVisible(!m_pos.errorText().isEmpty());
    // The footer names what still keeps the sale from being recorded: the
    // amount due, then change not yet assigned or assigned beyond the change.
    // Covered, it shows the bill it covered rather than a bare $0.00.
    QString coverKey = QStringLiteral("pos.covered");
    // Starts as covered and is replaced by the first obstacle found. With 30 paid of 42.50 the
    // footer shows 12.50 still due, whatever the change lines say.
    double coverValue = r.grandTotal();
    if (!paidInFull) {
        coverKey = QStringLiteral("pos.stillDue");
        coverValue = r.remaining();
    } else if (r.changeReturnRemaining() >= 0.01) {
        coverKey = QStringLiteral("pos.toAssign");
        coverValue = r.changeReturnRemaining();
    } else if (over) {
        coverKey = QStringLiteral("pos.overAssigned");
        coverValue = r.changeReturnExcess();
    }
    const bool covered = coverKey == QStringLiteral("pos.covered");
    m_coverCaption->setText(L10n::t(coverKey));
    m_coverAmount->setText(POSChrome::money(coverValue));
    m_coverAmount->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;")
                                     .arg(POSChrome::css(POSChrome::foreground(covered ? POSChrome::cash() : POSChrome::warn()))));
    m_confirm->setText(m_pos.isSubmitting() ? L10n::t(QStringLiteral("pos.recording")) : L10n::t(QStringLiteral("pos.recordSale")));
    // Not the same as `covered`: an empty cart or a running submission disables the button
    // although no amount is open.
    const bool ready = isReady();
    m_confirm->setEnabled(ready);
    rebuildRows();
}

// Compares a key of everything that shapes the rows with the key of the last build. If they match,
// the existing fields just get new amounts; otherwise all chips and rows are made again. Amounts
// of single lines are left out of the key on purpose: with them, committing an amount would
// replace the very fields the cashier is moving through and lose the focus.
void MultiplePaySheet::rebuildRows()
{
    const QList<POSPaymentMethod> offered = methods();
    const double total = m_pos.calculatedAmounts().grandTotal();
    QString key;
    for (const auto& m : offered)
        key += m.code + QLatin1Char('|');
    // Separates the methods, payment lines and change lines within the key.
    key += QLatin1Char('#');
    for (const auto& line : m_pos.paymentLines())
        key += line.id().toString() + line.methodCode() + QLatin1Char('|');
    key += QLatin1Char('#');
    for (const auto& line : m_pos.changeReturnLines())
        key += line.id().toString() + line.methodCode() + QLatin1Char('|');
    // The total belongs to the key because the quick amounts on cash rows are worked out from it.
    key += QString::number(total, 'f', 4);
    if (key == m_rowsKey) {
        for (const auto& line : m_pos.paymentLines()) {
            // The field with the focus is skipped, so a refresh in the middle of typing does not
            // overwrite the text. An id without a field gives null and is skipped too.
            if (QLineEdit* edit = m_amountFields.value(line.id()); edit && !edit->hasFocus())
                edit->setText(localeAmount(line.amount()));
        }
        for (const auto& line : m_pos.changeReturnLines()) {
            if (QLineEdit* edit = m_changeFields.value(line.id()); edit && !edit->hasFocus())
                edit->setText(localeAmount(line.amount()));
        }
        return;
    }
    m_rowsKey = key;
    // The rebuild may have been started by one of the widgets removed here, for instance a method
    // picker; clearLayout() therefore only schedules their deletion.
    clearLayout(m_methodGrid);
    clearLayout(m_changeGrid);
    clearLayout(m_changeRows);
    clearLayout(m_lineRows);
    // These maps hold plain pointers to the fields just scheduled for deletion, so they must be
    // emptied before new rows are entered.
    m_amountFields.clear();
    m_changeFields.clear();

    // White is for glyphs on a coloured chip; in the rows the glyph carries the method's own
    // colour.
    const auto glyph = [](const QString& code, bool white, QWidget* parent) {
        auto* label = new QLabel(parent);
        label->setFixedSize(28, 28);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(Icons::tinted(paySymbol(code), 16, white ? QColor(Qt::white) : paymentColor(code), 2.0));
        return label;
    };
    // Falls back to the code itself when a line uses a method that is not among those offered.
    const auto labelOf = [&offered](const QString& code) {
        for (const auto& m : offered) {
            if (m.code == code)
                return PaymentMethodArt::shownLabel(m.code, m.label);
        }
        return code;
    };

    for (int i = 0; i < offered.size(); ++i) {
        const POSPaymentMethod method = offered[i];
        // A method can be used by several lines. The count appears as a second line on the chip,
        // which also gets a thicker and brighter edge.
        int uses = 0;
        for (const auto& line : m_pos.paymentLines())
            uses += line.methodCode() == method.code ? 1 : 0;
        auto* chip = new QPushButton(this);
        chip->setObjectName(QStringLiteral("methodChip"));
        chip->setAccessibleName(PaymentMethodArt::shownLabel(method.code, method.label));
        chip->setAutoDefault(false);
        chip->setMinimumSize(92, 48);
        auto* h = new QHBoxLayout(chip);
        h->setContentsMargins(8, 6, 8, 6);
        h->addWidget(glyph(method.code, true, chip));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = new QLabel(PaymentMethodArt::shownLabel(method.code, method.label), chip);
        name->setStyleSheet(QStringLiteral("color:white;font-size:11px;font-weight:600;background:transparent;"));
        texts->addWidget(name);
        if (uses > 0) {
            auto* count = new QLabel(L10n::count(QStringLiteral("pos.lines"), uses), chip);
            count->setObjectName(QStringLiteral("methodCount"));
            count->setStyleSheet(QStringLiteral("color:white;font-size:9px;font-weight:bold;background:transparent;"));
            texts->addWidget(count);
        }
        h->addLayout(texts);
        h->addStretch();
        // The labels lie on top of the button and would otherwise be hit by the mouse in its
        // place. This has to come after the last label is added, as findChildren() sees only those
        // that already exist.
        for (QWidget* child : chip->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // An opaque edge of whole pixels: a translucent or fractional one is
        // painted twice where the sides meet the corners, as bright dots.
        const QColor edge = Contrast::over(QColor::fromRgbF(1, 1, 1, uses ? 0.45f : 0.18f), paymentColor(method.code));
        chip->setStyleSheet(QStringLiteral("QPushButton{background:%1;border-radius:10px;border:%2px solid %3;}")
                                .arg(gradientCss(paymentColor(method.code)), uses ? QStringLiteral("2") : QStringLiteral("1"),
                                     POSChrome::css(edge)));
        // Every click adds another line with this method; the code is copied because `method` ends
        // with this pass of the loop.
        connect(chip, &QPushButton::clicked, this, [this, code = method.code] { m_pos.addPaymentLine(code); });
        // Six chips to a row: index 7 goes to row 1, column 1. Adding it also moves the chip from
        // the sheet to the widget that owns the grid.
        m_methodGrid->addWidget(chip, i / 6, i % 6);

        // Each method gets a second button, placed in the change section, which adds a change line
        // instead of a payment line.
        auto* changeButton = new QPushButton(this);
        changeButton->setObjectName(QStringLiteral("changeMethod"));
        changeButton->setAccessibleName(PaymentMethodArt::shownLabel(method.code, method.label));
        changeButton->setAutoDefault(false);
        changeButton->setMinimumWidth(120);
        changeButton->setText(PaymentMethodArt::shownLabel(method.code, method.label));
        changeButton->setIcon(QIcon(Icons::tinted(QStringLiteral("plus.circle.fill"), 13, Qt::white, 2.0)));
        changeButton->setStyleSheet(QStringLiteral("QPushButton{color:white;font-size:11px;font-weight:600;background:%1;"
                                                   "border-radius:9px;padding:6px 8px;border:1px solid rgba(255,255,255,0.22);}")
                                        .arg(gradientCss(paymentColor(method.code))));
        connect(changeButton, &QPushButton::clicked, this, [this, code = method.code] { m_pos.addChangeReturnLine(code); });
        // Four to a row here, since these buttons are wider: index 5 goes to row 1, column 1.
        m_changeGrid->addWidget(changeButton, i / 4, i % 4);
    }

    const bool dark = POSChrome::isDark();
    // Holds bare declarations without a selector. The rows wrap them in a rule with their object
    // name, which keeps the border off the labels inside them.
    const QString tileCss = QStringLiteral("background:%1;border:1px solid %2;border-radius:10px;")
                                .arg(POSChrome::css(POSChrome::lightPanel(dark)), POSChrome::css(POSChrome::panelBorder(dark)));
    for (const POSPaymentLine& line : m_pos.paymentLines()) {
        // Handlers find their line by id and not by position, because lines can be removed or
        // added before a handler runs.
        const QUuid id = line.id();
        auto* tile = new QFrame(this);
        tile->setObjectName(QStringLiteral("paymentRow"));
        tile->setStyleSheet(QStringLiteral("QFrame#paymentRow{%1}").arg(tileCss));
        auto* v = new QVBoxLayout(tile);
        v->setContentsMargins(12, 12, 12, 12);
        auto* h = new QHBoxLayout;
        h->setSpacing(8);
        h->addWidget(glyph(line.methodCode(), false, tile));
        OrbelSelectChoices choices;
        for (const auto& m : offered)
            choices.append(OrbelSelectChoice{m.code, PaymentMethodArt::shownLabel(m.code, m.label), {}});
        auto* picker = new OrbelSelect(QString(), choices, QString(), false, tile);
        picker->setObjectName(QStringLiteral("paymentMethod"));
        picker->setFixedWidth(150);
        // Set before the signal is connected, so that showing the current method is not taken for
        // a choice by the cashier.
        picker->setSelection(line.methodCode());
        connect(picker, &OrbelSelect::selectionChanged, this,
                [this, id](const QVariant& v) { m_pos.setPaymentMethod(id, v.toString()); });
        h->addWidget(picker);
        h->addStretch();
        auto* amount = new OrbelLineEdit(localeAmount(line.amount()), tile);
        amount->setObjectName(QStringLiteral("paymentAmount"));
        amount->setPlaceholderText(QStringLiteral("0.00"));
        amount->setFixedWidth(110);
        // Runs when the field is left or Return is pressed, and also when confirm() emits the
        // signal by hand. A readable amount goes to the controller, a refused one is reported, and
        // one without value or reason changes nothing.
        connect(amount, &QLineEdit::editingFinished, this, [this, id, amount] {
            QString why;
            if (const auto v = readAmount(amount->text(), &why))
                m_pos.setLineAmount(id, *v);
            else if (!why.isEmpty())
                refuseAmount(amount, why);
        });
        m_amountFields.insert(id, amount);
        h->addWidget(amount);
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("paymentRemove"));
        remove->setToolTip(L10n::t(QStringLiteral("pos.removePayment")));
        remove->setIcon(QIcon(Icons::tinted(QStringLiteral("trash"), 14, POSChrome::foreground(POSChrome::danger()), 2.0)));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, id] {
            // Works on a copy and hands the whole list back. If the line is already gone, the list
            // goes back unchanged.
            QList<POSPaymentLine> lines = m_pos.paymentLines();
            lines.removeIf([id](const POSPaymentLine& l) { return l.id() == id; });
            m_pos.setPaymentLines(lines);
        });
        h->addWidget(remove);
        v->addLayout(h);
        if (isCashCode(line.methodCode())) {
            auto* chips = new QHBoxLayout;
            chips->setSpacing(6);
            // For a total of 50.00 the list is exact, 20, 100 and 200, so three chips follow; for
            // 73.50 all four notes are shown.
            const QList<Tender> tenders = cashTenders(total);
            // The first tender is the exact amount, offered once by its own chip below.
            for (int i = 1; i < tenders.size() && i < 5; ++i) {
                auto* chip = new QPushButton(tenders[i].label, tile);
                chip->setObjectName(QStringLiteral("tenderChip"));
                chip->setAutoDefault(false);
                chip->setMinimumHeight(22);
                chip->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border-radius:10px;padding:3px 10px;"
                                                   "font-size:11px;font-weight:600;border:none;}")
                                        .arg(POSChrome::css(POSChrome::foreground(OrbelSurface::accent())),
                                             POSChrome::css(OrbelSurface::accentSoft())));
                const double value = tenders[i].value;
                // Uses the same call as a typed amount, so a chip and the keyboard have the same
                // effect on the line.
                connect(chip, &QPushButton::clicked, this, [this, id, value] { m_pos.setLineAmount(id, value); });
                chips->addWidget(chip);
            }
            auto* exact = new QPushButton(L10n::t(QStringLiteral("pos.exact")), tile);
            exact->setObjectName(QStringLiteral("exactChip"));
            exact->setAutoDefault(false);
            // At least twice its corner radius, with an Arabic label too
            // (a style sheet squares corners that do not fit).
            exact->setMinimumHeight(22);
            QColor soft = POSChrome::cash();
            soft.setAlphaF(0.16f);
            exact->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border-radius:10px;padding:3px 10px;"
                                                "font-size:11px;font-weight:bold;border:none;}")
                                     .arg(POSChrome::css(POSChrome::foreground(POSChrome::cash())), POSChrome::css(soft)));
            // Passes just the id and leaves the amount to the controller; the exact value in
            // `tenders` is not used here.
            connect(exact, &QPushButton::clicked, this, [this, id] { m_pos.applyExact(id); });
            chips->addWidget(exact);
            chips->addStretch();
            v->addLayout(chips);
        }
        m_lineRows->addWidget(tile);
    }
    if (m_pos.paymentLines().isEmpty()) {
        auto* hint = new QLabel(L10n::t(QStringLiteral("pos.tapMethod")), this);
        hint->setObjectName(QStringLiteral("noPaymentsHint"));
        hint->setForegroundRole(QPalette::PlaceholderText);
        hint->setContentsMargins(14, 14, 14, 14);
        // The bare declarations can be used directly here, as the hint has no child widgets that
        // could pick up the border.
        hint->setStyleSheet(tileCss);
        m_lineRows->addWidget(hint);
    }

    // Change rows have no picker: the method is fixed by the button that added the line, and
    // changing it means removing the row and adding another.
    for (const POSPaymentLine& line : m_pos.changeReturnLines()) {
        const QUuid id = line.id();
        auto* tile = new QFrame(this);
        tile->setObjectName(QStringLiteral("changeRow"));
        tile->setStyleSheet(QStringLiteral("QFrame#changeRow{%1}").arg(tileCss));
        auto* h = new QHBoxLayout(tile);
        h->setContentsMargins(9, 9, 9, 9);
        h->setSpacing(9);
        h->addWidget(glyph(line.methodCode(), false, tile));
        auto* name = new QLabel(labelOf(line.methodCode()), tile);
        name->setObjectName(QStringLiteral("changeMethodName"));
        QFont nf = name->font();
        nf.setWeight(QFont::DemiBold);
        name->setFont(nf);
        h->addWidget(name, 1);
        auto* amount = new OrbelLineEdit(localeAmount(line.amount()), tile);
        amount->setObjectName(QStringLiteral("changeAmount"));
        amount->setPlaceholderText(QStringLiteral("0.00"));
        amount->setFixedWidth(96);
        // Follows the same three outcomes as a payment amount, but writes to the change line. A
        // refusal here stops confirm() in the same way.
        connect(amount, &QLineEdit::editingFinished, this, [this, id, amount] {
            QString why;
            if (const auto v = readAmount(amount->text(), &why))
                m_pos.setChangeReturnAmount(id, *v);
            else if (!why.isEmpty())
                refuseAmount(amount, why);
        });
        // Entered in its own map, from which later refreshes update the text while the rows stay
        // the same.
        m_changeFields.insert(id, amount);
        h->addWidget(amount);
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("changeRemove"));
        remove->setIcon(QIcon(Icons::tinted(QStringLiteral("trash"), 14, POSChrome::foreground(POSChrome::danger()), 2.0)));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, id] {
            // Removing a line is also the way out when more change was assigned than is due, since
            // an excess keeps isReady() false.
            QList<POSPaymentLine> lines = m_pos.changeReturnLines();
            lines.removeIf([id](const POSPaymentLine& l) { return l.id() == id; });
            m_pos.setChangeReturnLines(lines);
        });
        h->addWidget(remove);
        m_changeRows->addWidget(tile);
    }
}
