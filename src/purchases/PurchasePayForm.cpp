/*
 * Fills the payment form, either for a new payment or from an existing one, and turns what it
 * holds into a save through the controller. openNew and beginEditing set the fields, and
 * editingPaymentID alone decides whether save changes an old payment or records a new one. The
 * offered methods come from the stored payload of the purchase's location, and the matching one
 * supplies the account id sent with the payment. save leaves the form as it is; closing it is the
 * separate step saved().
 */
#include "purchases/PurchasePayForm.h"
#include "ui/L10n.h"

#include "core/DisplayFormat.h"

#include "core/JSONValue.h"
#include "purchases/PurchasesController.h"
#include "store/AppDatabase.h"

#include <QLocale>

#include <algorithm>

QString PurchasePayForm::amountMessage()
{
    return L10n::t(QStringLiteral("buy.amountAboveZero"));
}

qint64 PurchasePayForm::locationOf(const QJsonObject& purchase)
{
    if (const std::optional<std::int64_t> id = JSONValue::toInt(purchase.value(QLatin1String("location_id"))))
        return *id;
    const QJsonValue location = purchase.value(QLatin1String("location"));
    if (location.isObject()) {
        if (const std::optional<std::int64_t> id = JSONValue::toInt(location.toObject().value(QLatin1String("id"))))
            return *id;
    }
    const QList<NamedRef> cached = PurchasesController::locationChoices();
    return cached.isEmpty() ? 0 : cached.first().id;
}

QList<POSPaymentMethod> PurchasePayForm::offeredMethods(const QJsonObject& purchase)
{
    QList<POSPaymentMethod> methods =
        POSPaymentMethod::fromLocationPayload(AppDatabase::shared().locationPayload(locationOf(purchase)));
    // At least one method is offered even for a location without any. This entry has no account,
    // so a payment made with it carries no account id.
    if (methods.isEmpty())
        methods.append(POSPaymentMethod{QStringLiteral("cash"), QStringLiteral("Efectivo"), std::nullopt});
    return methods;
}

std::optional<double> PurchasePayForm::parseAmount(const QString& text)
{
    // Read as every amount field reads ("1,500" is the thousand the program
    // writes, "12,50" a decimal comma); a leading blank is refused.
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    return DisplayFormat::parseAmount(text);
}

void PurchasePayForm::openNew(const PurchasesController& vm)
{
    // Cleared so that save records a new payment instead of changing the one edited before.
    editingPaymentID.reset();
    const QJsonObject purchase = vm.record();
    const double paid = PurchasesController::paidSum(purchase);
    const double total = vm.selected() ? vm.selected()->total : 0;
    // Nothing prefilled where the total or a payment is missing.
    amount = DisplayFormat::amount(DisplayFormat::dueOf(total, paid));
    note.clear();
    reference.clear();
    date = QDateTime::currentDateTime();
    const QList<POSPaymentMethod> methods = offeredMethods(purchase);
    method = methods.isEmpty() ? QStringLiteral("cash") : methods.first().code;
    show = true;
}

void PurchasePayForm::beginEditing(const QJsonObject& payment)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(payment.value(QLatin1String("id")));
    editingPaymentID = id ? std::optional<qint64>(*id) : std::nullopt;
    // An unreadable amount is passed on as NaN rather than 0, so it is not taken for a real
    // payment of zero.
    amount = DisplayFormat::amount(JSONValue::toAmount(payment.value(QLatin1String("amount"))).value_or(qQNaN()));
    method = JSONValue::textAt(payment, "method").value_or(QStringLiteral("cash"));
    note = JSONValue::textOr(payment, "note");
    reference = JSONValue::textOr(payment, "payment_ref_no");
    // The current time stays only when paid_on is absent or does not match the pattern below, the
    // same one the controller writes when it sends a payment.
    date = QDateTime::currentDateTime();
    if (const std::optional<QString> paidOn = JSONValue::textAt(payment, "paid_on")) {
        const QDateTime parsed = QLocale::c().toDateTime(*paidOn, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (parsed.isValid())
            date = parsed;
    }
    show = true;
}

QCoro::Task<bool> PurchasePayForm::save(PurchasesController& vm, std::optional<QString> token) const
{
    // Text that cannot be read becomes 0 and is refused together with 0 and negative amounts. The
    // negated comparison also refuses NaN, which a test for value <= 0 would let through.
    const double value = parseAmount(amount).value_or(0);
    if (!(value > 0)) {
        vm.setActionError(amountMessage());
        co_return false;
    }
    // The form keeps only the method's code, so its account is looked up at save time. It stays
    // empty when the location does not offer that code.
    std::optional<qint64> account;
    for (const POSPaymentMethod& offered : offeredMethods(vm.record())) {
        if (offered.code == method) {
            account = offered.accountID;
            break;
        }
    }
    // Copies are taken before the await because the sheet's fields go on writing into the form
    // while the request is under way.
    const std::optional<qint64> paymentId = editingPaymentID;
    const QString code = method;
    const QString trimmedReference = reference.trimmed();
    const QString typedNote = note;
    const QDateTime paidOn = date;
    const bool ok = co_await vm.savePayment(token, paymentId, value, code, account, trimmedReference, typedNote, paidOn);
    co_return ok;
}

void PurchasePayForm::saved()
{
    show = false;
    editingPaymentID.reset();
}
