// Cart operations, totals, payment and change lines, and loading a stored
// sale for editing.
#include "pos/CounterController.h"
#include "ui/L10n.h"

#include "pos/CounterController_p.h"
#include "pos/POSFeedbackSound.h"

#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "core/StoredSaleChanges.h"
#include "backend/POSAccess.h"
#include "core/POSVariationOption.h"
#include "core/SaleLineDraft.h"
#include "core/SalePayloadBuilder.h"
#include "core/StoredSaleFigures.h"
#include "display/CustomerDisplaySession.h"
#include "fiscal/FiscalIssuer.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

using posdetail::assign;

namespace {

// Slack for comparing quantities held as doubles: 0.1 + 0.2 comes out a hair over 0.3, and without
// the slack a stock of 0.3 would refuse it. A stock of this much or less counts as none at all.
constexpr double kStockSlack = 0.0001;

QString displayName(const POSProductItem& item, const POSVariationOption& option)
{
    if (!option.name().isEmpty() && option.name().toUpper() != QLatin1String("DUMMY"))
        return item.name() + QStringLiteral(" · ") + option.name();
    return item.name();
}

QString lower(const QString& text)
{
    return text.toLower();
}

} // namespace

// ---- cart ------------------------------------------------------------------------------

bool CounterController::addToCart(const POSProductItem& item, double quantity,
                                 const std::optional<POSVariationOption>& option)
{
    // A code found nowhere stays on the banner: that item was not charged.
    if (!showsMissing())
        setErrorMessage(std::nullopt);
    // From here each refusal returns false before m_cart is touched; true means that a line was
    // added or raised.
    setInfoMessage(std::nullopt);
    // An item that needs a choice is parked as the pending variation and nothing is sold yet; the
    // call has to be repeated with the option picked.
    if (item.requiresVariationPick() && !option) {
        setPendingVariation(item);
        return false;
    }
    std::optional<POSVariationOption> used = option;
    if (!used && item.options().size() == 1)
        used = item.options().first();

    qint64 variationId = item.variationId();
    QString name = item.name();
    QString sku = item.sku();
    double price = item.price();
    std::optional<double> stock = item.stock();
    std::optional<QString> image = item.imageURL();
    if (used) {
        variationId = used->variationId();
        name = displayName(item, *used);
        sku = used->sku();
        price = used->price();
        stock = used->stock();
        image = used->imageURL() ? used->imageURL() : item.imageURL();
    }
    // A price the server did not give (or gave as NaN, or beyond money)
    // would go into the cart as $0.00.
    if (!JSONValue::isAmount(price)) {
        setErrorMessage(L10n::t(QStringLiteral("pos.noPrice")).arg(name));
        POSFeedbackSound::play(QStringLiteral("Basso"));
        return false;
    }
    // Zero and negative quantities are raised to 0.01, so a line does not start empty.
    quantity = std::max(quantity, 0.01);

    double inCart = 0;
    qsizetype existing = -1;
    for (qsizetype i = 0; i < m_cart.size(); ++i) {
        // The first line with the same variation takes the new quantity, so scanning an article
        // twice raises one line instead of adding a second.
        if (m_cart.at(i).variationId() == variationId) {
            inCart = m_cart.at(i).quantity();
            existing = i;
            break;
        }
    }
    if (item.tracksStock() && !m_allowOverselling) {
        // A stock left out counts as 0 and is refused below. NaN needs its own test: an ordering
        // comparison with it is false, so both checks that follow would let it through.
        const double known = stock.value_or(0);
        // A stock the server gave unreadable: nothing to hold the sale to,
        // so it is refused as a missing price is, and said why.
        if (std::isnan(known)) {
            reportStockRefusal(L10n::t(QStringLiteral("pos.stockUnknown")).arg(name));
            POSFeedbackSound::play(QStringLiteral("Basso"));
            return false;
        }
        if (known <= kStockSlack) {
            reportStockRefusal(L10n::t(QStringLiteral("pos.noStock")).arg(name));
            POSFeedbackSound::play(QStringLiteral("Basso"));
            return false;
        }
        // What is already in the cart counts too: with 5 in stock and 3 in the cart, 2 more pass,
        // while 3 more give 6 against 5.0001 and are refused.
        if (known + kStockSlack < quantity + inCart) {
            rejectOverstock(name, known);
            return false;
        }
    }

    if (existing >= 0) {
        // Only the quantity changes; the price, discount, note and warranty given to the line
        // earlier stay.
        m_cart[existing].setQuantity(m_cart.at(existing).quantity() + quantity);
    } else {
        m_cart.append(POSCartLine(QUuid::createUuid(), item.productId(), variationId, name, sku, price, std::nullopt,
                                  quantity, stock, item.tracksStock(), image, item.categoryName(), QString(),
                                  std::nullopt, QStringLiteral("fixed"), 0));
    }
    Q_EMIT cartChanged();
    // Comes after the cart has changed, because the payment is set from the new total. Passing
    // true lets the first article open the first payment line.
    followPayments(true);
    POSFeedbackSound::playScannerBeep();
    return true;
}

// Reports and sounds only. What happens to the quantity is the caller's choice: addToCart refuses
// the whole addition, cutToStock lowers the line to the stock.
void CounterController::rejectOverstock(const QString& name, double available)
{
    reportStockRefusal(L10n::t(QStringLiteral("pos.overstock")).arg(posdetail::quantityText(available), name));
    POSFeedbackSound::play(QStringLiteral("Basso"));
}

// Keeps a lone new payment equal to what the held payments leave due: on a total of 50 with 20
// held, it becomes 30. With two or more new lines the cashier's split is left alone. A line is
// created only when the list is wholly empty, so held payments alone do not bring one about. It
// must run after the cart has changed.
void CounterController::followPayments(bool mayCreate)
{
    // Only a payment taken now follows the total: those the server already
    // holds stay as they were paid.
    POSPaymentLine* taken = nullptr;
    int takenCount = 0;
    QList<POSPaymentLine> held;
    for (POSPaymentLine& line : m_paymentLines) {
        if (!line.takenBefore()) {
            taken = &line;
            ++takenCount;
        } else {
            held.append(line);
        }
    }
    if (takenCount == 1) {
        const double total = amountsPaidBy(held).remaining();
        if (taken->amount() != total) {
            taken->setAmount(total);
            Q_EMIT cartChanged();
        }
    } else if (mayCreate && m_paymentLines.isEmpty()) {
        addPaymentLine(std::nullopt);
    }
}

// Lowers a quantity over the stock to the stock and says so: 7 against a stock of 5 becomes 5.
// Nothing is cut when overselling is allowed, when the line does not track stock or when it has no
// known maximum.
void CounterController::cutToStock(POSCartLine& line)
{
    if (line.tracksStock() && !m_allowOverselling && line.maxStock() && line.quantity() > *line.maxStock() + kStockSlack) {
        rejectOverstock(line.name(), *line.maxStock());
        line.setQuantity(*line.maxStock());
    }
}

// Zero or less removes the line, unlike in addToCart, where it is raised to 0.01. An id no longer
// in the cart is ignored without a signal.
void CounterController::setQty(const QUuid& id, double quantity)
{
    const auto it = std::find_if(m_cart.begin(), m_cart.end(), [&](const POSCartLine& l) { return l.id() == id; });
    if (it == m_cart.end())
        return;
    if (quantity <= 0) {
        m_cart.erase(it);
    } else {
        it->setQuantity(quantity);
        cutToStock(*it);
    }
    Q_EMIT cartChanged();
    followPayments(false);
    publishCustomerDisplay();
}

// Replaces the whole line that has the same id, after cutting a copy to the stock, so the cart
// does not hold the excess even briefly. If the line was removed meanwhile the edit is dropped.
void CounterController::updateLine(const POSCartLine& line)
{
    const auto it = std::find_if(m_cart.begin(), m_cart.end(), [&](const POSCartLine& l) { return l.id() == line.id(); });
    if (it == m_cart.end())
        return;
    POSCartLine edited = line;
    cutToStock(edited);
    *it = edited;
    Q_EMIT cartChanged();
    followPayments(false);
    publishCustomerDisplay();
}

void CounterController::removeLine(const QUuid& id)
{
    m_cart.removeIf([&](const POSCartLine& l) { return l.id() == id; });
    // The line open for editing is forgotten with it, so m_editingLineID does not name a line that
    // is gone.
    if (m_editingLineID == id)
        m_editingLineID.reset();
    Q_EMIT cartChanged();
    followPayments(false);
    publishCustomerDisplay();
}

std::optional<QString> CounterController::warrantyName(std::optional<qint64> id) const
{
    if (!id)
        return std::nullopt;
    for (const NamedRef& w : m_warranties) {
        if (w.id == *id)
            return w.name;
    }
    return std::nullopt;
}

void CounterController::publishCustomerDisplay()
{
    CustomerDisplaySession::shared().publish(m_selectedCustomer ? m_selectedCustomer->name : QString(), m_cart,
                                             calculatedAmounts().grandTotal());
}

// Returns the till to a blank sale, whether it held a new one or a stored one being edited. The
// figures behind the totals, the tax included, are reset before cartChanged, so a listener that
// computes them does not mix old and new. The customer is emptied before
// applyDefaultCustomerIfNeeded, which comes last.
void CounterController::clear()
{
    m_cart.clear();
    m_paymentLines.clear();
    m_changeReturnLines.clear();
    m_saleNote.clear();
    m_invoiceDiscountType = QStringLiteral("fixed");
    m_invoiceDiscountAmount = 0;
    m_showMultiplePay = false;
    m_paymentsEntered = false;
    m_paidUnlisted = 0;
    m_editingSaleId.reset();
    m_editedSale = {};
    m_editedSaleKeys = {};
    m_storedLines.clear();
    m_editedTaxPercent.reset();
    m_editedShipping = 0;
    // The edited sale's tax was its own: the counter's choice comes back.
    if (m_taxBeforeEdit)
        m_selectedTaxId = *std::exchange(m_taxBeforeEdit, std::nullopt);
    Q_EMIT cartChanged();
    // So was its location: the till sells at its own again.
    if (m_branchBeforeEdit) {
        m_selectedBranch = *std::exchange(m_branchBeforeEdit, std::nullopt);
        Q_EMIT branchChanged();
    }

    m_plateVIN.clear();
    m_selectedRepairStatus = 0;
    m_selectedRepairBrand = 0;
    m_selectedRepairModel = 0;
    m_selectedRepairWarranty = 0;
    m_repairDefects.clear();
    m_repairChecklistStates.clear();
    m_repairCustomValues.clear();
    m_useRepairDue = false;
    m_repairJobSheetId.reset();
    Q_EMIT repairChanged();

    m_selectedCustomer.reset();
    m_customerQuery.clear();
    Q_EMIT customerChanged();
    applyDefaultCustomerIfNeeded();
}

// Puts back, for a cashier lacking a right, each figure that differs from its allowed value. A new
// line is held to its list price and a discount of 0; a line loaded from a stored sale is held to
// the figures recorded in m_storedLines when it was opened. A line listed at 10 and changed to 8
// returns to 10, while one opened at 8 stays at 8.
void CounterController::applyPermissionLocks()
{
    const bool price = AuthSession::storedCanAny(POSAccess::posEditPrice);
    const bool lineDiscount = AuthSession::storedCanAny(POSAccess::posEditLineDiscount);
    const bool invoiceDiscount = AuthSession::storedCanAny(POSAccess::posEditInvoiceDiscount);
    bool changed = false;
    // A stored sale's own prices and discounts were given when it was made:
    // a cashier without these rights keeps them, and may only not change them.
    for (POSCartLine& line : m_cart) {
        const auto stored = m_storedLines.constFind(line.id());
        const bool fromStored = stored != m_storedLines.constEnd();
        const double allowedPrice =
            fromStored ? JSONValue::toDouble(stored->opened.value(QStringLiteral("unit_price"))) : line.listPrice();
        const double allowedDiscount =
            fromStored ? JSONValue::toDouble(stored->opened.value(QStringLiteral("discount_amount"))) : 0;
        if (!price && line.unitPrice() != allowedPrice) {
            line.setUnitPrice(allowedPrice);
            changed = true;
        }
        if (!lineDiscount && line.discountAmount() != allowedDiscount) {
            line.setDiscountAmount(allowedDiscount);
            changed = true;
        }
    }
    const double allowedInvoiceDiscount =
        m_editedSale.isEmpty() ? 0 : JSONValue::toDouble(m_editedSale.value(QStringLiteral("discount_amount")));
    if (!invoiceDiscount && m_invoiceDiscountAmount != allowedInvoiceDiscount) {
        m_invoiceDiscountAmount = allowedInvoiceDiscount;
        changed = true;
    }
    if (changed)
        Q_EMIT cartChanged();
}

// ---- totals and payments -------------------------------------------------------------------

QList<POSPaymentMethod> CounterController::paymentMethods() const
{
    // With no location chosen, cash is offered alone, so a payment line can still be made. A
    // location whose own list is empty gives an empty list, which addPaymentLine answers with a
    // message.
    if (!m_selectedBranch)
        return {POSPaymentMethod{QStringLiteral("cash"), QStringLiteral("Efectivo"), std::nullopt}};
    return m_selectedBranch->paymentMethods;
}

// Gives the first method whose code, in lower case, is "yappy", starts with "yappy_" or contains
// "bg_yappy". The custom_pay codes are passed over before that, so one with "bg_yappy" inside does
// not match. None when the feature is off.
std::optional<POSPaymentMethod> CounterController::yappyMethod() const
{
    if (!m_yappyEnabled)
        return std::nullopt;
    for (const POSPaymentMethod& method : paymentMethods()) {
        const QString code = lower(method.code);
        if (code.startsWith(QLatin1String("custom_pay")))
            continue;
        if (code == QLatin1String("yappy") || code.startsWith(QLatin1String("yappy_")) || code.contains(QLatin1String("bg_yappy")))
            return method;
    }
    return std::nullopt;
}

POSAmountCalculator::Result CounterController::calculatedAmounts() const
{
    return amountsPaidBy(m_paymentLines);
}

// Computes the sale as if only the given payments had been made. That lets followPayments,
// applyExact and payWith ask what is left due without changing m_paymentLines. Cart, discount,
// tax, shipping and change lines still come from the current state.
POSAmountCalculator::Result CounterController::amountsPaidBy(const QList<POSPaymentLine>& payments) const
{
    POSAmountCalculator::Input input;
    input.lineSubtotals.reserve(m_cart.size());
    for (const POSCartLine& line : m_cart)
        input.lineSubtotals.append(line.unitNet() * line.quantity());
    input.invoiceDiscountType = m_invoiceDiscountType;
    input.invoiceDiscountAmount = m_invoiceDiscountAmount;
    input.taxRatePercent = orderTaxPercent();
    input.shippingCharges = m_editedShipping;
    // Money a stored sale reports as paid but does not list enters as one more payment, whichever
    // list the caller passes, so it is not asked for again.
    if (m_paidUnlisted > 0)
        input.payments.append(m_paidUnlisted);
    for (const POSPaymentLine& line : payments)
        input.payments.append(line.amount());
    for (const POSPaymentLine& line : m_changeReturnLines)
        input.returnedChange.append(line.amount());
    input.changeGivenBefore = storedReturned();
    return POSAmountCalculator::calculate(input);
}

// None for tax id 0, and for a new sale when the till does not show the tax; an edited sale keeps
// its tax either way. A rate in m_taxes wins, and m_editedTaxPercent, worked out while loading,
// serves only an edited sale whose tax is not in that list.
std::optional<double> CounterController::orderTaxPercent() const
{
    const bool edited = !m_editedSale.isEmpty();
    if (m_selectedTaxId == 0 || !(m_showsPOSTax || edited))
        return std::nullopt;
    for (const LocalTaxRate& tax : m_taxes) {
        if (tax.id == m_selectedTaxId)
            return tax.amount;
    }
    return edited ? m_editedTaxPercent : std::nullopt;
}

double CounterController::storedReturned() const
{
    double sum = 0;
    for (const POSPaymentLine& line : m_changeReturnLines)
        sum += line.takenBefore() ? line.amount() : 0.0;
    return sum;
}

// A line opened by followPayments only mirrors the total, so until the cashier enters a payment it
// is left out of every kind of record but "final". Payments the server already holds are included
// in each case.
QList<POSPaymentLine> CounterController::paymentsRecorded(const QString& kind) const
{
    if (kind == QLatin1String("final") || m_paymentsEntered)
        return m_paymentLines;
    QList<POSPaymentLine> held;
    for (const POSPaymentLine& line : m_paymentLines) {
        if (line.takenBefore())
            held.append(line);
    }
    return held;
}

double CounterController::cashTaken() const
{
    // The cash taken now: a payment the server already holds was counted
    // into the drawer when it was made.
    double sum = 0;
    for (const POSPaymentLine& line : m_paymentLines) {
        if (line.takenBefore())
            continue;
        // Cash is told by its code, in any case: "cash" exactly, or a code with "efectivo" in it.
        // Change lines are kept in another list and are not taken off here.
        const QString code = lower(line.methodCode());
        if (code == QLatin1String("cash") || code.contains(QLatin1String("efectivo")))
            sum += line.amount();
    }
    return sum;
}

// Opens a line for what is still due. A code that is not offered falls back to the first method; a
// till with no methods gets a message and no line.
void CounterController::addPaymentLine(const std::optional<QString>& code)
{
    const QList<POSPaymentMethod> methods = paymentMethods();
    std::optional<POSPaymentMethod> method;
    if (code) {
        for (const POSPaymentMethod& m : methods) {
            if (m.code == *code) {
                method = m;
                break;
            }
        }
    }
    if (!method) {
        if (methods.isEmpty()) {
            setInfoMessage(L10n::t(QStringLiteral("pos.noMethods")));
            return;
        }
        method = methods.first();
    }
    // A method chosen by the cashier is a payment entered; the line made
    // without one only follows the total until then.
    if (code)
        m_paymentsEntered = true;
    // Read before the line is appended, or the new line would count towards its own amount. An
    // overpaid sale gives 0 instead of a negative payment.
    const double remaining = calculatedAmounts().remaining();
    m_paymentLines.append(POSPaymentLine(QUuid::createUuid(), std::nullopt, method->code, method->accountID,
                                         remaining > 0 ? remaining : 0));
    Q_EMIT cartChanged();
}

void CounterController::setPaymentMethod(const QUuid& id, const QString& code)
{
    for (POSPaymentLine& line : m_paymentLines) {
        if (line.id() != id)
            continue;
        std::optional<qint64> account;
        for (const POSPaymentMethod& m : paymentMethods()) {
            if (m.code == code) {
                account = m.accountID;
                break;
            }
        }
        line.setMethodCode(code);
        line.setAccountId(account);
        m_paymentsEntered = true;
        Q_EMIT cartChanged();
        return;
    }
}

void CounterController::setLineAmount(const QUuid& id, double amount)
{
    for (POSPaymentLine& line : m_paymentLines) {
        if (line.id() == id) {
            // A negative amount becomes 0. Once an amount is typed the payments count as entered,
            // and paymentsRecorded then includes them in every kind of record.
            line.setAmount(amount < 0 ? 0 : amount);
            m_paymentsEntered = true;
            Q_EMIT cartChanged();
            return;
        }
    }
}

// Sets this line to what all the others leave due: with 100 to pay and 60 on other lines it
// becomes 40. The line's own amount is kept out of the sum, or it would lower its own result.
void CounterController::applyExact(const QUuid& id)
{
    QList<POSPaymentLine> others;
    POSPaymentLine* target = nullptr;
    for (POSPaymentLine& line : m_paymentLines) {
        if (line.id() == id)
            target = &line;
        else
            others.append(line);
    }
    if (!target)
        return;
    target->setAmount(amountsPaidBy(others).remaining());
    m_paymentsEntered = true;
    Q_EMIT cartChanged();
}

// Replaces the new payments with a single one and books the change. For a total of 18.50 paid with
// 20, the payment is 20 and a change line of 1.50 is added, in cash where that is offered. With no
// amount given the payment is just what is due. A code that is not offered is still used as given,
// without an account.
void CounterController::payWith(const QString& code, std::optional<double> amount)
{
    const QList<POSPaymentMethod> methods = paymentMethods();
    std::optional<POSPaymentMethod> method;
    for (const POSPaymentMethod& m : methods) {
        if (m.code == code) {
            method = m;
            break;
        }
    }
    if (!method) {
        // A second pass ignoring case runs only after an exact match has failed, so of two codes
        // differing in case the exact one wins.
        for (const POSPaymentMethod& m : methods) {
            if (m.code.compare(code, Qt::CaseInsensitive) == 0) {
                method = m;
                break;
            }
        }
    }
    // The payments and change the server already holds (an edited sale's)
    // stay as they were made; one line pays what they leave due.
    QList<POSPaymentLine> payments;
    for (const POSPaymentLine& line : std::as_const(m_paymentLines)) {
        if (line.takenBefore())
            payments.append(line);
    }
    // Change lines made at this visit are dropped before the amount due is computed, since
    // amountsPaidBy counts them.
    m_changeReturnLines.removeIf([](const POSPaymentLine& line) { return !line.takenBefore(); });
    const double paid = amount.value_or(amountsPaidBy(payments).remaining());
    payments.append(POSPaymentLine(QUuid::createUuid(), std::nullopt, method ? method->code : code,
                                   method ? method->accountID : std::nullopt, paid));
    m_paymentLines = payments;
    m_paymentsEntered = true;
    // m_paymentLines has to hold the new payment by now, as calculatedAmounts reads it. Change up
    // to 0.001 is taken as rounding dust and makes no line.
    const double change = calculatedAmounts().changeDue();
    if (change > 0.001) {
        std::optional<POSPaymentMethod> cash;
        for (const POSPaymentMethod& m : methods) {
            if (m.code == QLatin1String("cash")) {
                cash = m;
                break;
            }
        }
        if (!cash && !methods.isEmpty())
            cash = methods.first();
        if (cash)
            m_changeReturnLines.append(
                POSPaymentLine(QUuid::createUuid(), std::nullopt, cash->code, cash->accountID, change));
    }
    m_showMultiplePay = false;
    Q_EMIT cartChanged();
}

void CounterController::addChangeReturnLine(const QString& code)
{
    std::optional<POSPaymentMethod> method;
    for (const POSPaymentMethod& m : paymentMethods()) {
        if (m.code == code) {
            method = m;
            break;
        }
    }
    if (!method)
        return;
    const double remaining = calculatedAmounts().changeReturnRemaining();
    // Written as a negation so that NaN is refused too. Less than a cent left, such as 0.005,
    // counts as all change given.
    if (!(remaining > 0.009)) {
        setErrorMessage(L10n::t(QStringLiteral("pos.changeDone")));
        return;
    }
    m_changeReturnLines.append(POSPaymentLine(QUuid::createUuid(), std::nullopt, method->code, method->accountID, remaining));
    Q_EMIT cartChanged();
}

void CounterController::setChangeReturnAmount(const QUuid& id, double amount)
{
    // Change is given up to the change due now; change given on an earlier
    // visit is not given again.
    double others = 0;
    POSPaymentLine* target = nullptr;
    for (POSPaymentLine& line : m_changeReturnLines) {
        if (line.id() == id)
            target = &line;
        else if (!line.takenBefore())
            others += line.amount();
    }
    if (!target)
        return;
    // With 10 of change due and 4 on another new line, at most 6 fits: asking for 8 gives 6. A
    // line from an earlier visit may keep its own amount on top. The inner floor of 0 keeps the
    // limit from falling below the lower bound, which std::clamp requires.
    const double limit =
        std::max(calculatedAmounts().changeDue() - others, 0.0) + (target->takenBefore() ? target->amount() : 0.0);
    target->setAmount(std::clamp(amount, 0.0, limit));
    Q_EMIT cartChanged();
}

// ---- loading a stored sale ------------------------------------------------------------------

namespace {

std::optional<QString> textOf(const QJsonObject& object, const char* key)
{
    return JSONValue::toString(object.value(QLatin1String(key)));
}

// Maps the spellings of a stored mark onto three words. "Good" becomes "yes" and "Damaged" becomes
// "no", in any case; other values are tried as a boolean, and what is not one becomes
// "not_applicable".
QString checklistState(const QJsonValue& value)
{
    if (value.isString() || value.isDouble()) {
        const QString text = JSONValue::toString(value).value_or(QString()).toLower();
        if (text == QLatin1String("yes") || text == QLatin1String("good") || text == QLatin1String("true"))
            return QStringLiteral("yes");
        if (text == QLatin1String("no") || text == QLatin1String("damaged") || text == QLatin1String("false"))
            return QStringLiteral("no");
    }
    const std::optional<bool> flag = JSONValue::toBool(value);
    if (!flag)
        return QStringLiteral("not_applicable");
    return *flag ? QStringLiteral("yes") : QStringLiteral("no");
}

bool isReturn(const QJsonObject& line)
{
    const QJsonValue value = line.value(QStringLiteral("is_return"));
    if (JSONValue::toInt(value) == 1)
        return true;
    return JSONValue::toBool(value).value_or(false);
}

// A figure given and not readable as money ("abc", "NaN", null), or a
// required one not given: the counter would take it as 0 and send that.
bool unreadableFigure(const QJsonObject& object, const char* key, bool required)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent key gives an undefined value and is refused only if required. A null written out
    // is not undefined, so it goes on to the amount test unless the caller has let it pass first.
    if (value.isUndefined())
        return required;
    return !JSONValue::toAmount(value).has_value();
}

// Whether every figure the counter loads from a stored sale can be read:
// the invoice discount, each line's price, quantity and discount, each
// payment's amount.
bool saleFiguresReadable(const QJsonObject& sale)
{
    for (const char* key : {"discount_amount", "shipping_charges", "packing_charge", "round_off_amount"}) {
        if (!sale.value(QLatin1String(key)).isNull() && unreadableFigure(sale, key, false))
            return false;
    }
    for (const QJsonObject& line : JSONValue::toArray(sale.value(QStringLiteral("sell_lines")))) {
        if (JSONValue::toInt(line.value(QStringLiteral("product_id"))).value_or(0) == 0
            && JSONValue::toInt(line.value(QStringLiteral("variation_id"))).value_or(0) == 0)
            continue;
        if (unreadableFigure(line, "quantity", true))
            return false;
        if (unreadableFigure(line, "unit_price_inc_tax", true) && unreadableFigure(line, "unit_price", true))
            return false;
        for (const char* key : {"line_discount_amount", "discount_amount"}) {
            if (!line.value(QLatin1String(key)).isNull() && unreadableFigure(line, key, false))
                return false;
        }
    }
    for (const QJsonObject& payment : JSONValue::toArray(sale.value(QStringLiteral("payment_lines")))) {
        if (unreadableFigure(payment, "amount", true))
            return false;
    }
    return true;
}

} // namespace

// Fills the counter from a stored sale. The readability check comes before the sale is loaded, so
// a refused one changes nothing but the error message. The cart and discount must be in place
// before the tax, whose rate may be derived from them, and m_editedSaleKeys is taken at the very
// end, from the finished state.
void CounterController::loadInvoiceForEdit(const QJsonObject& sale, qint64 id)
{
    // A sale whose figures the server sent unreadable is not edited here:
    // it would be sold at prices and quantities of 0. The counter keeps
    // what it held and says why.
    if (!saleFiguresReadable(sale)) {
        setErrorMessage(L10n::t(QStringLiteral("payEdit.missingFigure")));
        return;
    }
    m_editingSaleId = id;
    const std::optional<QString> invoiceNo = textOf(sale, "invoice_no");
    const QString number = invoiceNo.value_or(QStringLiteral("#") + QString::number(id));
    // The edit changes the sale, never its authorised document.
    const bool issued = FiscalIssuer::shared()->authorisedDocument(id).has_value();
    setInfoMessage(L10n::t(issued ? QStringLiteral("pos.msg.editingFiscal") : QStringLiteral("pos.msg.editing")).arg(number));
    setErrorMessage(std::nullopt);

    if (textOf(sale, "sub_type") == QLatin1String("repair"))
        enterRepairMode();
    else
        enterSaleMode();

    if (const auto contactId = JSONValue::toInt(sale.value(QStringLiteral("contact_id")))) {
        const QJsonObject contact = sale.value(QStringLiteral("contact")).toObject();
        const QString name =
            textOf(sale, "contact_name").value_or(textOf(contact, "name").value_or(QStringLiteral("Cliente")));
        const QString mobile = textOf(contact, "mobile").value_or(QString());
        m_selectedCustomer = POSCustomer{*contactId, name, mobile, QStringLiteral("customer"), false};
        m_customerQuery = name;
        Q_EMIT customerChanged();
    }
    if (const auto locationId = JSONValue::toInt(sale.value(QStringLiteral("location_id")))) {
        for (const POSBranch& branch : std::as_const(m_branches)) {
            if (branch.id == *locationId) {
                // The till's own location is remembered once. A second sale loaded without clear
                // in between must not overwrite it with the location of the first.
                if (!m_branchBeforeEdit && m_selectedBranch && m_selectedBranch->id != branch.id)
                    m_branchBeforeEdit = m_selectedBranch;
                m_selectedBranch = branch;
                Q_EMIT branchChanged();
                break;
            }
        }
    }
    m_saleNote = textOf(sale, "sale_note").value_or(textOf(sale, "additional_notes").value_or(QString()));
    m_invoiceDiscountType = textOf(sale, "discount_type").value_or(QStringLiteral("fixed"));
    m_invoiceDiscountAmount = JSONValue::toDouble(sale.value(QStringLiteral("discount_amount")));

    m_selectedRepairStatus = JSONValue::toInt(sale.value(QStringLiteral("repair_status_id"))).value_or(0);
    m_selectedRepairBrand = JSONValue::toInt(sale.value(QStringLiteral("repair_brand_id"))).value_or(0);
    m_selectedRepairModel = JSONValue::toInt(sale.value(QStringLiteral("repair_model_id"))).value_or(0);
    m_selectedRepairWarranty = JSONValue::toInt(sale.value(QStringLiteral("repair_warranty_id"))).value_or(0);
    m_plateVIN = textOf(sale, "repair_serial_no").value_or(QString());
    m_repairDefects = textOf(sale, "repair_defects").value_or(QString());
    const QString due = textOf(sale, "repair_due_date").value_or(QString());
    m_useRepairDue = !due.isEmpty();
    if (!due.isEmpty()) {
        // The counter writes this key itself; an unreadable text keeps the date.
        QDateTime parsed = QLocale::c().toDateTime(due, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!parsed.isValid())
            parsed = QLocale::c().toDateTime(due, QStringLiteral("yyyy-MM-dd"));
        if (parsed.isValid())
            m_repairDue = parsed;
    }
    m_repairChecklistStates.clear();
    const QJsonValue checklist = sale.value(QStringLiteral("repair_checklist"));
    if (checklist.isObject()) {
        const QJsonObject map = checklist.toObject();
        for (auto it = map.begin(); it != map.end(); ++it)
            m_repairChecklistStates.insert(it.key(), checklistState(it.value()));
    }
    for (const QString& item : std::as_const(m_repairChecklistItems)) {
        if (!m_repairChecklistStates.contains(item))
            m_repairChecklistStates.insert(item, QStringLiteral("not_applicable"));
    }
    Q_EMIT repairChanged();

    AppDatabase& db = AppDatabase::shared();
    QList<POSCartLine> lines;
    QHash<QUuid, StoredLine> storedLines;
    for (const QJsonObject& line : JSONValue::toArray(sale.value(QStringLiteral("sell_lines")))) {
        const qint64 productId = JSONValue::toInt(line.value(QStringLiteral("product_id"))).value_or(0);
        const qint64 rawVariation = JSONValue::toInt(line.value(QStringLiteral("variation_id"))).value_or(0);
        if (productId == 0 && rawVariation == 0)
            continue;
        // A line that names only its product uses that id as the variation's: product 12 without a
        // variation is looked up as 12.
        const qint64 variationId = rawVariation != 0 ? rawVariation : productId;
        const std::optional<CatalogItem> row = db.catalogItem(variationId);
        QString name = textOf(line, "product_name").value_or(textOf(line, "name").value_or(QString()));
        if (name.isEmpty() && line.value(QStringLiteral("product")).isObject())
            name = textOf(line.value(QStringLiteral("product")).toObject(), "name").value_or(QString());
        if (name.isEmpty() && row)
            name = row->name;
        if (name.isEmpty())
            name = QStringLiteral("Producto");
        std::optional<QString> category;
        if (line.value(QStringLiteral("category")).isObject())
            category = textOf(line.value(QStringLiteral("category")).toObject(), "name");
        if (!category)
            category = textOf(line, "category_name");
        if (!category && row)
            category = row->categoryName;
        // The price before the line's discount, read once (the price with
        // tax the server lists is after it). The counter shows a line with
        // its own tax in: price and a fixed discount carry that tax, so what
        // the line comes to is what the server holds.
        const StoredSaleFigures::Line figures = StoredSaleFigures::line(line);
        // At 7 percent a price of 10 becomes 10.70 and a fixed discount of 1 becomes 1.07, leaving
        // 9.63, which is 9 plus tax. A percentage discount is not scaled, because it already
        // applies to the price with tax.
        const double withTax = 1 + figures.taxPercent / 100;
        const double unitPrice = figures.unitPrice * withTax;
        const QString discountType = figures.discountType;
        const double discount =
            discountType == QLatin1String("percentage") ? figures.discountAmount : figures.discountAmount * withTax;
        const std::optional<std::int64_t> warranty = JSONValue::toInt(line.value(QStringLiteral("warranty_id")));
        // No stock and no tracking are passed in, so cutToStock leaves the quantities of a stored
        // sale alone. The catalogue price, where the local row exists, goes in beside the price
        // the sale was made at.
        const POSCartLine loaded(QUuid::createUuid(), productId, variationId, name,
                                 textOf(line, "sub_sku").value_or(QString()), unitPrice,
                                 row ? std::optional<double>(row->price) : std::nullopt,
                                 JSONValue::toDouble(line.value(QStringLiteral("quantity"))), std::nullopt, false,
                                 row ? row->imageURL : std::nullopt, category,
                                 textOf(line, "sell_line_note").value_or(QString()),
                                 warranty ? std::optional<std::int64_t>(*warranty) : std::nullopt, discountType,
                                 discount);
        lines.append(loaded);
        // Keyed by the line's new id: the server's own line, with the fields as they read on
        // opening, which applyPermissionLocks takes as the allowed price and discount.
        storedLines.insert(loaded.id(), StoredLine{line, SalePayloadBuilder::lineFields(SaleLineDraft(loaded))});
    }
    m_cart = lines;
    m_storedLines = storedLines;

    m_paymentLines.clear();
    m_changeReturnLines.clear();
    m_storedPayments.clear();
    m_paymentsEntered = false;
    // A copy that lists no payments says what was paid, if anything: that
    // money is not asked for again.
    m_paidUnlisted = sale.contains(QStringLiteral("payment_lines"))
                         ? 0.0
                         : std::max(0.0, StoredSaleChanges::paidByCopy(sale).value_or(0.0));
    for (const QJsonObject& payment : JSONValue::toArray(sale.value(QStringLiteral("payment_lines")))) {
        const double amount = JSONValue::toDouble(payment.value(QStringLiteral("amount")));
        if (!(amount > 0))
            continue;
        std::optional<std::int64_t> paymentId = JSONValue::toInt(payment.value(QStringLiteral("id")));
        if (!paymentId)
            paymentId = JSONValue::toInt(payment.value(QStringLiteral("payment_id")));
        const QString method = textOf(payment, "method").value_or(QStringLiteral("cash"));
        const std::optional<std::int64_t> account = JSONValue::toInt(payment.value(QStringLiteral("account_id")));
        POSPaymentLine out(QUuid::createUuid(), paymentId, method, account, amount);
        // This mark keeps the payment out of cashTaken and away from the changes made by
        // followPayments and payWith.
        out.setTakenBefore(true);
        m_storedPayments.insert(out.id(), payment);
        if (isReturn(payment))
            m_changeReturnLines.append(out);
        else
            m_paymentLines.append(out);
    }

    // The sale's order tax and shipping count while it is edited, and go
    // back with it; a sale that names no tax keeps the counter's choice.
    m_editedSale = sale;
    m_editedShipping = StoredSaleFigures::chargesAfterTax(sale);
    m_editedTaxPercent.reset();
    // The presence of the key decides, not its value: a null tax means that the sale has none and
    // selects 0, while a sale without either key leaves the counter's choice.
    if (sale.contains(QStringLiteral("tax_rate_id")) || sale.contains(QStringLiteral("tax_id"))) {
        std::optional<std::int64_t> tax = JSONValue::toInt(sale.value(QStringLiteral("tax_rate_id")));
        if (!tax)
            tax = JSONValue::toInt(sale.value(QStringLiteral("tax_id")));
        // Remembered only for the first sale loaded, so that clear restores the counter's choice
        // and not the tax of a sale edited before.
        if (!m_taxBeforeEdit)
            m_taxBeforeEdit = m_selectedTaxId;
        m_selectedTaxId = tax.value_or(0);
        const bool known = std::any_of(m_taxes.cbegin(), m_taxes.cend(),
                                       [this](const LocalTaxRate& rate) { return rate.id == m_selectedTaxId; });
        if (m_selectedTaxId != 0 && !known) {
            // A tax the shop's list here does not hold: its rate is the one
            // the sale's own figures make.
            const double base = calculatedAmounts().discountedSubtotal();
            const std::optional<double> amount = JSONValue::toAmount(sale.value(QStringLiteral("tax_amount")));
            // A tax of 7 on a base of 100 gives 7 percent. A base of 0 would divide by zero, so no
            // rate is kept then.
            if (amount && base > 0)
                m_editedTaxPercent = *amount / base * 100;
        }
    } else if (m_taxBeforeEdit) {
        m_selectedTaxId = *std::exchange(m_taxBeforeEdit, std::nullopt);
    }
    // Taken last, when the cart, payments and tax are all loaded, so that it describes the sale as
    // opened.
    m_editedSaleKeys = saleRecord(QString(), QString(), QStringLiteral("final"), QString());
    Q_EMIT cartChanged();
}
