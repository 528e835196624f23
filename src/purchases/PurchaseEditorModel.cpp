/*
 * Holds the state and the rules of a form that creates or edits a purchase: supplier, lines,
 * payments, branch, taxes and the figures drawn from them. bootstrap fills taxes and branches from
 * the local database and then asks the server for newer branches, while
 * seedEditingPurchaseIfNeeded copies a stored purchase into the fields once. Totals are not kept
 * anywhere: they are computed on request, so code that changes a figure has to emit totalsChanged
 * for the view to ask again. Supplier searches show local contacts first, write the server's
 * answers into the same database and read the list from there again. The model's coroutines check
 * after a wait that the model still exists, and sequence numbers let only the latest search or
 * branch refresh change a list.
 */
#include "purchases/PurchaseEditorModel.h"
#include "ui/L10n.h"
#include "purchases/PurchaseEditorModel_p.h"

#include "backend/APIClient.h"
#include "contacts/ContactWrite.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/LocalLocation.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <cmath>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

// Shared by dateText and by the parsing of transaction_date in seedEditingPurchaseIfNeeded, so a
// date written by one can be read by the other.
const QString kDatePattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A figure of a stored purchase: `absent` where the server gave none (a
// missing key, null), NaN where it gave one that is no amount (a word,
// "NaN", "1e308"). NaN is refused at save time, so an edit never sends a
// made-up 0 back in its place.
double figureOf(const QJsonObject& object, const char* key, double absent)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return absent;
    return JSONValue::toAmount(value).value_or(qQNaN());
}

// Keeps the order of the list; the ids are the candidates given to activeLocationOr when a branch
// has to be picked.
QList<qint64> purchaseBranchIds(const QList<POSBranch>& branches)
{
    QList<qint64> ids;
    for (const POSBranch& branch : branches)
        ids.append(branch.id);
    return ids;
}

// The rate is a percentage (16 means 16%). An id that matches no rate gives 0, so a line or
// purchase with no tax chosen, or with a tax that is not loaded, is counted as untaxed.
double rateOf(const QList<LocalTaxRate>& taxes, qint64 id)
{
    for (const LocalTaxRate& rate : taxes) {
        if (rate.id == id)
            return rate.amount;
    }
    return 0;
}

// A contact marked "both" counts too, so it stays in the supplier list.
bool isSupplierType(const QString& type)
{
    return type == QLatin1String("supplier") || type == QLatin1String("both");
}

} // namespace

namespace purchaseeditor {

// For writes whose loss is acceptable: without an open store nothing happens, and an SQLiteError
// is swallowed. Other exceptions still reach the caller.
void runIgnoring(const QString& sql, const QVariantList& binds)
{
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    if (!store)
        return;
    try {
        store->run(sql, binds);
    } catch (const SQLiteError&) {
    }
}

// The arguments are taken by value because the coroutine outlives the call: references to a
// caller's temporaries could dangle once it suspends. `repeat` is used for a post only; a put
// ignores it.
QCoro::Task<ServerWrite> writeToServer(WriteMethod method, QString path, QJsonObject body, QString token,
                                       QString fallback, std::optional<APIClient::Repeat> repeat)
{
    ::WriteOutcome written;
    if (method == WriteMethod::put) {
        written = co_await APIClient::shared().put(path, body, token);
    } else {
        // Named first: a temporary inside co_await is what GCC 12 gets wrong.
        QCoro::Task<::WriteOutcome> post = APIClient::shared().post(path, body, token, std::move(repeat));
        written = co_await std::move(post);
    }
    co_return readWrite(written, fallback);
}

// Turns a raw write outcome into one the editor can show. `failure` stays empty exactly when the
// write was accepted, so callers test that field alone; the other fields are filled either way.
ServerWrite readWrite(const ::WriteOutcome& written, const QString& fallback)
{
    ServerWrite outcome;
    outcome.reply = written.record;
    outcome.mayHaveArrived = written.mayHaveArrived();
    outcome.foundOnServer = written.foundOnServer;
    // A refusal can come with a success code: a 200 whose body says no. The words are then taken
    // from the body, or the fallback when it has none. A refusal with 422, or a write that was not
    // accepted for another reason, uses message() instead.
    if (written.refused() && written.httpStatus >= 200 && written.httpStatus <= 299)
        outcome.failure = ::WriteOutcome::wordsOf(written.record).value_or(fallback);
    else if (!written.accepted())
        outcome.failure = written.message();
    return outcome;
}

} // namespace purchaseeditor

using purchaseeditor::WriteMethod;
using purchaseeditor::ServerWrite;
using purchaseeditor::runIgnoring;
using purchaseeditor::writeToServer;

// ---- drafts -----------------------------------------------------------------------

double PurchaseLineDraft::netUnitCost() const
{
    // A unit cost of 100 with a 15% discount gives 85. A negative discount counts as 0, and one
    // above 100 stops at 0 rather than going negative. The order of the outer std::max arguments
    // matters: a NaN cost comes first and so is passed on instead of turning into 0.
    return std::max(unitCost * (1 - std::max(0.0, discountPercent) / 100), 0.0);
}

// Tax of one unit, taken on the cost after discount: 16% of 85 is 13.6.
double PurchaseLineDraft::taxAmount(const QList<LocalTaxRate>& taxes) const
{
    return rateOf(taxes, taxId) / 100 * netUnitCost();
}

// Discount and tax are applied per unit before the quantity: 3 units at 85 plus 13.6 give 295.8.
double PurchaseLineDraft::lineTotal(const QList<LocalTaxRate>& taxes) const
{
    return (netUnitCost() + taxAmount(taxes)) * quantity;
}

// ---- model ------------------------------------------------------------------------

PurchaseEditorModel::PurchaseEditorModel(std::optional<QJsonObject> editingPurchase, QObject* parent)
    : QObject(parent)
    , m_editingPurchase(std::move(editingPurchase))
    , m_supplierDraft(ContactDraft::newSupplier())
    , m_attachmentSessionID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

PurchaseEditorModel::~PurchaseEditorModel() = default;

// Writes local time. The C locale keeps the digits and separators the same whatever language the
// user runs.
QString PurchaseEditorModel::dateText(const QDateTime& when)
{
    return QLocale::c().toString(when.toLocalTime(), kDatePattern);
}

// Strict parsing: "+7", "-12" and "007" are accepted, while an empty text, a lone sign, "1.5" or "
// 5" give nullopt.
std::optional<qint64> PurchaseEditorModel::wholeNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    int start = (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    // Compares with '0' to '9' directly, so digits of other scripts and the surrounding spaces
    // that toLongLong would skip are refused.
    for (int i = start; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // The text is all digits by now, so this fails only on overflow, as with 9223372036854775808,
    // one past the largest qint64.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Emits only on a real change, so setting the same error again does not redraw the view.
void PurchaseEditorModel::setError(const std::optional<QString>& text)
{
    if (m_error == text)
        return;
    m_error = text;
    Q_EMIT errorChanged();
}

void PurchaseEditorModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void PurchaseEditorModel::setCanvasWidth(double width)
{
    if (m_canvasWidth == width)
        return;
    m_canvasWidth = width;
    Q_EMIT canvasWidthChanged();
}

void PurchaseEditorModel::setBranchID(qint64 id)
{
    if (m_branchID == id)
        return;
    m_branchID = id;
    // Runs before fieldsChanged, so listeners of that signal already find payment methods that fit
    // the new branch.
    applyBranchRule();
    Q_EMIT fieldsChanged();
}

// Keeps the payments payable at the selected branch. A draft whose method the branch does not
// offer moves to the branch's first method and that method's account; its amount, date and note
// stay. If a "cash" draft meets a branch that offers only "card", it becomes "card".
void PurchaseEditorModel::applyBranchRule()
{
    if (m_pays.isEmpty())
        return;
    const QList<POSPaymentMethod> methods = paymentMethods();
    bool changedAny = false;
    for (PurchasePayDraft& pay : m_pays) {
        const bool offered = std::any_of(methods.begin(), methods.end(),
                                         [&pay](const POSPaymentMethod& m) { return m.code == pay.method; });
        if (offered)
            continue;
        // A branch with an empty method list falls back to "cash" with no account.
        pay.method = methods.isEmpty() ? QStringLiteral("cash") : methods.first().code;
        pay.accountId = methods.isEmpty() ? std::nullopt : methods.first().accountID;
        changedAny = true;
    }
    if (changedAny)
        Q_EMIT paysChanged();
}

// Delays the search by 280 ms. Earlier timers are not cancelled, and each one reads the query as
// it stands when it fires: typing "a" and then "ab" quickly runs two searches for "ab", and the
// sequence number in searchSuppliers drops the older answer.
void PurchaseEditorModel::setSupplierQuery(const QString& text)
{
    if (m_supplierQuery == text)
        return;
    m_supplierQuery = text;
    Q_EMIT supplierChanged();
    QPointer<PurchaseEditorModel> self(this);
    QTimer::singleShot(280, this, [self] {
        if (self)
            self->searchSuppliers();
    });
}

void PurchaseEditorModel::pickSupplier(const POSCustomer& supplier)
{
    m_supplier = supplier;
    setSupplierQuery(supplier.name);
    // Not redundant: setSupplierQuery returns without a signal when the name already equals the
    // query, yet the chosen supplier may have changed.
    Q_EMIT supplierChanged();
    Q_EMIT fieldsChanged();
}

// Forgets the choice and the typed text. The signals below are emitted even if the query was
// already empty, because the supplier itself may have been set.
void PurchaseEditorModel::clearSupplier()
{
    m_supplier.reset();
    setSupplierQuery(QString());
    Q_EMIT supplierChanged();
    Q_EMIT fieldsChanged();
}

void PurchaseEditorModel::setProductQuery(const QString& text)
{
    if (m_productQuery == text)
        return;
    m_productQuery = text;
    Q_EMIT catalogChanged();
    QTimer::singleShot(220, this, [this] { searchProducts(); });
}

// Expands to several statements with a `return` inside, so it leaves the whole calling setter when
// the value is unchanged. Setters that emit totalsChanged after it rely on this: an equal value
// emits neither signal.
#define ORBEL_SETTER(name, member, signal)                                                                              \
    if (member == name)                                                                                                 \
        return;                                                                                                         \
    member = name;                                                                                                      \
    Q_EMIT signal();

// The fields of this group do not enter purchaseTotal, so they emit fieldsChanged alone. A field
// that affects the total also needs totalsChanged, as in the setters below.
void PurchaseEditorModel::setStatus(const QString& status) { ORBEL_SETTER(status, m_status, fieldsChanged) }
void PurchaseEditorModel::setRefNo(const QString& text) { ORBEL_SETTER(text, m_refNo, fieldsChanged) }
void PurchaseEditorModel::setNotes(const QString& text) { ORBEL_SETTER(text, m_notes, fieldsChanged) }
void PurchaseEditorModel::setTransactionDate(const QDateTime& when) { ORBEL_SETTER(when, m_transactionDate, fieldsChanged) }
void PurchaseEditorModel::setExchangeRate(double rate) { ORBEL_SETTER(rate, m_exchangeRate, fieldsChanged) }
void PurchaseEditorModel::setPayTermNumber(const QString& text) { ORBEL_SETTER(text, m_payTermNumber, fieldsChanged) }
void PurchaseEditorModel::setPayTermType(const QString& type) { ORBEL_SETTER(type, m_payTermType, fieldsChanged) }
void PurchaseEditorModel::setShippingDetails(const QString& text) { ORBEL_SETTER(text, m_shippingDetails, fieldsChanged) }

void PurchaseEditorModel::setDiscountType(const QString& type)
{
    ORBEL_SETTER(type, m_discountType, fieldsChanged)
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::setDiscountAmount(double amount)
{
    ORBEL_SETTER(amount, m_discountAmount, fieldsChanged)
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::setTaxId(qint64 id)
{
    ORBEL_SETTER(id, m_taxId, fieldsChanged)
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::setShippingCharges(double amount)
{
    ORBEL_SETTER(amount, m_shippingCharges, fieldsChanged)
    Q_EMIT totalsChanged();
}

#undef ORBEL_SETTER

// Lines hold only a tax id and look the rate up on each calculation, so new rates change the
// totals of lines that were not touched. linesReset makes the view read them again.
void PurchaseEditorModel::setTaxes(const QList<LocalTaxRate>& taxes)
{
    m_taxes = taxes;
    Q_EMIT linesReset();
    Q_EMIT totalsChanged();
}

// ---- quick supplier ----------------------------------------------------------------

void PurchaseEditorModel::openSupplierEditor(bool withQuery)
{
    // Starts from an empty draft, so nothing typed in an earlier, cancelled sheet comes back.
    m_supplierDraft = ContactDraft::newSupplier();
    if (withQuery)
        m_supplierDraft.companyName = m_supplierQuery;
    m_supplierAlert.reset();
    m_showSupplierEditor = true;
    Q_EMIT supplierSheetChanged();
}

void PurchaseEditorModel::cancelSupplierEditor()
{
    m_showSupplierEditor = false;
    m_supplierAlert.reset();
    Q_EMIT supplierSheetChanged();
}

// Checks the draft, creates the supplier on the server, stores it locally under the id the server
// gave and picks it for the purchase. Every refusal leaves the sheet open with its alert and
// clears the busy flag.
QCoro::Task<> PurchaseEditorModel::saveSupplier()
{
    m_supplierAlert.reset();
    m_supplierBusy = true;
    Q_EMIT supplierSheetChanged();
    // A copy: edits made in the sheet while the request is under way do not mix with what was sent
    // and is used again after the reply.
    ContactDraft draft = m_supplierDraft;
    draft.type = QStringLiteral("supplier");
    draft.kind = QStringLiteral("company");
    const QString first = draft.firstName.trimmed();
    const QString company = draft.companyName.trimmed();
    const QString mobile = draft.mobile.trimmed();
    // Each exit by failure has to go through here once m_supplierBusy is set, otherwise the sheet
    // would stay busy. It touches members, so after the wait it may be called only once `self` has
    // been checked.
    const auto refuse = [this](const QString& text) {
        m_supplierAlert = text;
        m_supplierBusy = false;
        Q_EMIT supplierSheetChanged();
    };
    if (company.isEmpty()) {
        refuse(L10n::t(QStringLiteral("buy.companyOnly")));
        co_return;
    }
    if (mobile.isEmpty()) {
        refuse(L10n::t(QStringLiteral("buy.mobileRequired")));
        co_return;
    }
    // The local record needs the server's id, so there is no offline path for a new supplier.
    if (!m_token || !SyncEngine::shared().isOnline()) {
        refuse(L10n::t(QStringLiteral("buy.supplierNeedsConnection")));
        co_return;
    }
    // The company name doubles as first_name when no first name was typed, so that field is not
    // sent empty.
    QJsonObject body{{QStringLiteral("type"), QStringLiteral("supplier")},
                     {QStringLiteral("first_name"), first.isEmpty() ? company : first},
                     {QStringLiteral("mobile"), mobile},
                     {QStringLiteral("supplier_business_name"), company}};
    // Leaves empty optional fields out of the body instead of sending them as empty text.
    const auto put = [&body](const char* key, const QString& value) {
        if (!value.isEmpty())
            body.insert(QLatin1String(key), value);
    };
    put("last_name", draft.lastName.trimmed());
    put("email", draft.email.trimmed());
    put("address_line_1", draft.address.trimmed());
    put("city", draft.city.trimmed());
    put("tax_number", draft.taxNumber.trimmed());
    put("pay_term_number", draft.payTerm.trimmed());
    if (!draft.payTerm.isEmpty())
        body.insert(QStringLiteral("pay_term_type"), draft.payTermType);

    QPointer<PurchaseEditorModel> self(this);
    const QString token = *m_token;
    const QString fallback = L10n::t(QStringLiteral("buy.supplierNotReturned"));
    // A supplier made twice is two suppliers: after a try that may have
    // arrived it is looked for by its name first.
    QCoro::Task<::WriteOutcome> saving = saveContactOnServer(std::nullopt, body, mobile, token, company);
    const ::WriteOutcome written = co_await std::move(saving);
    // The editor may have been closed during the wait. Past this point members are used, so the
    // coroutine has to stop here if the model is gone.
    if (!self)
        co_return;
    const ServerWrite outcome = purchaseeditor::readWrite(written, fallback);
    if (outcome.failure) {
        refuse(*outcome.failure);
        co_return;
    }
    const QJsonObject& reply = outcome.reply;
    const QJsonValue data = reply.value(QLatin1String("data"));
    // The new record may sit under "data" or be the reply itself; both shapes are read.
    const QJsonObject created = (!reply.isEmpty() && data.isObject()) ? data.toObject() : reply;
    const std::optional<std::int64_t> id = JSONValue::toInt(created.value(QLatin1String("id")));
    // Without an id the supplier can be neither stored nor attached to the purchase, so this
    // counts as a failure even though the write was accepted.
    if (!id) {
        refuse(L10n::t(QStringLiteral("buy.supplierNotReturned")));
        co_return;
    }
    // The server's name wins over the typed one; the typed company name is the last resort.
    const QString name = JSONValue::firstText(created, {"supplier_business_name", "name"}).value_or(company);
    LocalContact contact;
    contact.id = *id;
    contact.name = name;
    contact.type = QStringLiteral("supplier");
    contact.mobile = mobile;
    // Puts the supplier in the local store, where the search started by setSupplierQuery below
    // looks first.
    AppDatabase::shared().upsertContact(contact, std::nullopt);
    m_supplier = POSCustomer{*id, name, mobile, QStringLiteral("supplier"), false};
    setSupplierQuery(name);
    // The new supplier's payment term becomes the term of this purchase. With no term given, what
    // the purchase already has stays.
    if (!draft.payTerm.isEmpty()) {
        m_payTermNumber = draft.payTerm;
        m_payTermType = draft.payTermType;
    }
    // The sheet closes only on this path, and the signals follow once all members are set, so
    // listeners do not see a half-finished state.
    m_showSupplierEditor = false;
    m_supplierBusy = false;
    Q_EMIT supplierChanged();
    Q_EMIT fieldsChanged();
    Q_EMIT supplierSheetChanged();
}

// ---- lines ------------------------------------------------------------------------

void PurchaseEditorModel::add(const POSProductItem& item)
{
    bool grown = false;
    // A variation has one line at most through this method: adding one that is already there with
    // quantity 2 makes it 3 and keeps its cost, discount and tax.
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].variationId == item.variationId()) {
            m_lines[i].quantity += 1;
            Q_EMIT lineChanged(i);
            grown = true;
            break;
        }
    }
    if (!grown) {
        PurchaseLineDraft line;
        line.id = QUuid::createUuid();
        line.productId = item.productId();
        line.variationId = item.variationId();
        line.name = item.name();
        line.sku = item.sku();
        line.quantity = 1;
        // The item's price is only a starting value for the cost; setLineUnitCost changes it
        // later.
        line.unitCost = item.price();
        line.sellPrice = item.price();
        m_lines.append(line);
        Q_EMIT lineInserted(int(m_lines.size()) - 1);
    }
    Q_EMIT totalsChanged();
    // Cleared directly instead of through setProductQuery, so the signal and the delayed search
    // have to be issued here. The search then runs with the empty query unless something is typed
    // in the meantime.
    m_productQuery.clear();
    m_catalog.clear();
    Q_EMIT catalogChanged();
    QTimer::singleShot(220, this, [this] { searchProducts(); });
}

void PurchaseEditorModel::removeLine(const QUuid& id)
{
    // Runs backwards so that a removal does not shift the indexes still to be visited, and the
    // index given to lineRemoved is the row's position at that moment.
    for (int i = int(m_lines.size()) - 1; i >= 0; --i) {
        if (m_lines[i].id == id) {
            m_lines.removeAt(i);
            Q_EMIT lineRemoved(i);
        }
    }
    Q_EMIT totalsChanged();
}

namespace {
// Says whether the value changed, which lets the line setters skip their signals. NaN does not
// equal itself, so writing NaN over NaN counts as a change.
template <typename T>
bool assign(T& target, const T& value)
{
    if (target == value)
        return false;
    target = value;
    return true;
}
} // namespace

void PurchaseEditorModel::setLineQuantity(int index, double value)
{
    // The range check has to come first: the short circuit keeps m_lines from being indexed out of
    // bounds. The setters below follow the same order, so a stale row index is ignored.
    if (index < 0 || index >= m_lines.size() || !assign(m_lines[index].quantity, value))
        return;
    Q_EMIT lineChanged(index);
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::setLineUnitCost(int index, double value)
{
    if (index < 0 || index >= m_lines.size() || !assign(m_lines[index].unitCost, value))
        return;
    Q_EMIT lineChanged(index);
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::setLineDiscount(int index, double value)
{
    if (index < 0 || index >= m_lines.size() || !assign(m_lines[index].discountPercent, value))
        return;
    Q_EMIT lineChanged(index);
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::setLineTax(int index, qint64 taxId)
{
    if (index < 0 || index >= m_lines.size() || !assign(m_lines[index].taxId, taxId))
        return;
    Q_EMIT lineChanged(index);
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::setLineLot(int index, const QString& lot)
{
    if (index < 0 || index >= m_lines.size() || !assign(m_lines[index].lotNumber, lot))
        return;
    // A lot number has no part in the amounts, so totalsChanged is not emitted.
    Q_EMIT lineChanged(index);
}

// ---- payments ---------------------------------------------------------------------

QList<POSPaymentMethod> PurchaseEditorModel::paymentMethods() const
{
    // A selected branch's list is returned as it is, even when empty. The single cash method below
    // stands in only while no loaded branch matches m_branchID.
    if (const std::optional<POSBranch> branch = selectedBranch())
        return branch->paymentMethods;
    return {POSPaymentMethod{QStringLiteral("cash"), QStringLiteral("Efectivo"), std::nullopt}};
}

namespace {
// Uses the first offered method and its account, the same default that applyBranchRule gives to a
// draft it has to move.
PurchasePayDraft freshPay(const QList<POSPaymentMethod>& methods, double amount)
{
    PurchasePayDraft pay;
    pay.id = QUuid::createUuid();
    pay.method = methods.isEmpty() ? QStringLiteral("cash") : methods.first().code;
    pay.accountId = methods.isEmpty() ? std::nullopt : methods.first().accountID;
    pay.amount = amount;
    pay.paidOn = QDateTime::currentDateTime();
    return pay;
}
} // namespace

void PurchaseEditorModel::addPayment()
{
    // Read before the new row is added, so the row covers what is still open: a total of 500 with
    // 200 paid gives 300. With nothing due, the row starts at the full total.
    const double due = dueTotal();
    m_pays.append(freshPay(paymentMethods(), due > 0 ? due : purchaseTotal()));
    Q_EMIT paysChanged();
    Q_EMIT totalsChanged();
}

// Replaces all payment rows with a single one for the whole total; notes and dates of the earlier
// rows are dropped.
void PurchaseEditorModel::payTotal()
{
    m_pays = {freshPay(paymentMethods(), purchaseTotal())};
    Q_EMIT paysChanged();
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::removePayment(const QUuid& id)
{
    m_pays.removeIf([&id](const PurchasePayDraft& pay) { return pay.id == id; });
    Q_EMIT paysChanged();
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::setPaymentMethod(int index, const QString& code)
{
    if (index < 0 || index >= m_pays.size())
        return;
    m_pays[index].method = code;
    // The account belongs to the method. Clearing it first means a code the branch does not offer
    // ends with no account rather than with the former method's.
    m_pays[index].accountId.reset();
    for (const POSPaymentMethod& method : paymentMethods()) {
        if (method.code == code) {
            m_pays[index].accountId = method.accountID;
            break;
        }
    }
    Q_EMIT paysChanged();
}

void PurchaseEditorModel::setPaymentAmount(int index, double amount)
{
    if (index < 0 || index >= m_pays.size() || !assign(m_pays[index].amount, amount))
        return;
    // Only the totals are announced here, not paysChanged, since the set of rows is the same.
    Q_EMIT totalsChanged();
}

void PurchaseEditorModel::setPaymentNote(int index, const QString& note)
{
    // No signal: neither the note nor the date below affects another figure. An index out of range
    // is ignored.
    if (index >= 0 && index < m_pays.size())
        m_pays[index].note = note;
}

void PurchaseEditorModel::setPaymentDate(int index, const QDateTime& when)
{
    if (index >= 0 && index < m_pays.size())
        m_pays[index].paidOn = when;
}

// ---- derived ----------------------------------------------------------------------

std::optional<POSBranch> PurchaseEditorModel::selectedBranch() const
{
    // Returns a copy, or nullopt when the id is 0 or its branch is not in the loaded list, for
    // example before bootstrap has run.
    for (const POSBranch& branch : m_branches) {
        if (branch.id == m_branchID)
            return branch;
    }
    return std::nullopt;
}

double PurchaseEditorModel::itemsQty() const
{
    double sum = 0;
    for (const PurchaseLineDraft& line : m_lines)
        sum += line.quantity;
    return sum;
}

// Despite the name, line taxes are included, because lineTotal adds them; only the purchase's own
// discount, tax and shipping are left out.
double PurchaseEditorModel::linesNet() const
{
    double sum = 0;
    for (const PurchaseLineDraft& line : m_lines)
        sum += line.lineTotal(m_taxes);
    return sum;
}

// With lines of 1000, "percentage" and 10 give 100, while "fixed" gives the amount itself. Another
// type, including none, gives 0. The result is not capped here; the callers hold the base at 0.
double PurchaseEditorModel::invoiceDiscount() const
{
    if (m_discountType == QLatin1String("percentage"))
        return linesNet() * m_discountAmount / 100;
    if (m_discountType == QLatin1String("fixed"))
        return m_discountAmount;
    return 0;
}

// The purchase tax is taken after the discount and without shipping: 1000 less 100 leaves 900, and
// 16% of that is 144.
double PurchaseEditorModel::invoiceTax() const
{
    const double base = std::max(0.0, linesNet() - invoiceDiscount());
    return rateOf(m_taxes, m_taxId) / 100 * base;
}

// Continuing that example with shipping of 50: 144 + 900 + 50 = 1094. A discount larger than the
// lines brings the base to 0, and a negative shipping charge counts as 0.
double PurchaseEditorModel::purchaseTotal() const
{
    const double base = std::max(0.0, linesNet() - invoiceDiscount());
    return invoiceTax() + base + std::max(0.0, m_shippingCharges);
}

double PurchaseEditorModel::paidTotal() const
{
    double sum = 0;
    for (const PurchasePayDraft& pay : m_pays)
        sum += pay.amount;
    return sum;
}

// Paying more than the total gives 0 due, not a negative figure.
double PurchaseEditorModel::dueTotal() const
{
    return std::max(0.0, purchaseTotal() - paidTotal());
}

// Checks only that the parts are there and that no work is under way. It says nothing about the
// figures, so a line with a NaN cost does not turn it false.
bool PurchaseEditorModel::canSave() const
{
    return m_branchID != 0 && m_supplier.has_value() && !m_lines.isEmpty() && !m_busy;
}

// ---- start-up ---------------------------------------------------------------------

void PurchaseEditorModel::bootstrap()
{
    QList<LocalTaxRate> taxes;
    if (const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store()) {
        // A failed query does not stop the start-up: the editor goes on with the rates read so
        // far, possibly none.
        try {
            store->query(QStringLiteral("SELECT id,name,amount FROM ob_levy ORDER BY name"), {},
                         [&taxes](const SQLiteRow& row) {
                             taxes.append(LocalTaxRate{row.int64(0), row.text(1), row.real(2)});
                         });
        } catch (const SQLiteError&) {
        }
    }
    m_taxes = taxes;
    QList<POSBranch> branches;
    for (const LocalLocation& location : AppDatabase::shared().locations()) {
        branches.append(POSBranch{location.id, location.name,
                                  POSPaymentMethod::fromLocationPayload(AppDatabase::shared().locationPayload(location.id))});
    }
    m_branches = branches;
    // Picks a branch only if none is set yet, so a branch taken from an edited purchase survives.
    // The member is set directly because the signals below announce everything together.
    if (m_branchID == 0)
        m_branchID = AppDatabase::shared().activeLocationOr(purchaseBranchIds(m_branches));
    Q_EMIT branchesChanged();
    Q_EMIT linesReset();
    Q_EMIT totalsChanged();
    Q_EMIT fieldsChanged();
    QPointer<PurchaseEditorModel> self(this);
    // Waits for the next turn of the event loop, so the local data is in place and announced
    // before the request starts.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->refreshBranches();
    });
}

QCoro::Task<> PurchaseEditorModel::refreshBranches()
{
    // Without a token there is no request, and the branches loaded by bootstrap stay in use.
    if (!m_token)
        co_return;
    // Numbers this refresh. If another starts during the wait, the check after the loop sees a
    // different m_branchSeq and leaves the list to the newer one.
    const quint64 seq = ++m_branchSeq;
    const QString token = *m_token;
    const QString path = QStringLiteral("business-location");
    const APIClient::Query none;
    QPointer<PurchaseEditorModel> self(this);
    QJsonObject reply;
    try {
        reply = co_await APIClient::shared().getJSON(path, none, token);
    } catch (...) {
        // A failed request is silent: the branches already shown remain usable.
        co_return;
    }
    QList<POSBranch> fresh;
    for (const QJsonObject& element : JSONValue::toArray(reply.value(QLatin1String("data")))) {
        const std::optional<std::int64_t> id = JSONValue::toInt(element.value(QLatin1String("id")));
        if (!id)
            continue;
        const QString name = LocalLocation::serverName(element, QStringLiteral("Sucursal"));
        fresh.append(POSBranch{*id, name, POSPaymentMethod::fromLocationPayload(element)});
        const QString json = QString::fromUtf8(QJsonDocument(element).toJson(QJsonDocument::Compact));
        // Inserts or overwrites by id, so repeated refreshes do not pile up rows. A failed write
        // costs only the stored copy; `fresh` still holds the branch.
        runIgnoring(QStringLiteral("INSERT INTO ob_desk(id,name,json) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET "
                                   "name=excluded.name, json=excluded.json"),
                    {qint64(*id), name, json});
    }
    // The locations are stored whatever became of the editor.
    if (!self || seq != m_branchSeq || fresh.isEmpty())
        co_return;
    // An empty answer has already returned above, so it cannot wipe the branches in use.
    m_branches = fresh;
    const bool known = std::any_of(fresh.begin(), fresh.end(), [this](const POSBranch& b) { return b.id == m_branchID; });
    Q_EMIT branchesChanged();
    // A selected branch that is gone from the new list is replaced, which also applies the payment
    // rule. One that is still there may have other payment methods now, so the rule is run for it
    // as well.
    if (!known)
        setBranchID(AppDatabase::shared().activeLocationOr(purchaseBranchIds(fresh)));
    else
        applyBranchRule();
}

void PurchaseEditorModel::seedEditingPurchaseIfNeeded()
{
    // Works once per model: a second call would overwrite what the user has changed since.
    if (m_didSeedEdit || !m_editingPurchase)
        return;
    m_didSeedEdit = true;
    const QJsonObject& p = *m_editingPurchase;
    // The branch is read from location_id, or else from the nested location object. If neither has
    // an id, the current branch stays.
    if (const std::optional<std::int64_t> id = JSONValue::toInt(p.value(QLatin1String("location_id")))) {
        m_branchID = *id;
    } else if (const std::optional<std::int64_t> nested =
                   JSONValue::toInt(p.value(QLatin1String("location")).toObject().value(QLatin1String("id")))) {
        m_branchID = *nested;
    }
    if (const std::optional<QString> status = JSONValue::textAt(p, "status"))
        m_status = *status;
    m_refNo = JSONValue::textOr(p, "ref_no");
    m_notes = JSONValue::textOr(p, "additional_notes");
    m_shippingDetails = JSONValue::textOr(p, "shipping_details");
    // Absent means 0 here, but an unreadable value stays NaN, so it is not mistaken for a real 0.
    m_shippingCharges = figureOf(p, "shipping_charges", 0);
    double rate = JSONValue::toDouble(p.value(QLatin1String("exchange_rate")));
    // A rate of 0 is taken as 1, meaning no conversion. Anything else is held at 0.0001 or more,
    // so a negative rate cannot get through.
    if (rate == 0)
        rate = 1;
    m_exchangeRate = std::max(rate, 0.0001);
    m_payTermNumber = JSONValue::textOr(p, "pay_term_number");
    m_payTermType = JSONValue::textOr(p, "pay_term_type", QStringLiteral("days"));
    m_discountType = JSONValue::textOr(p, "discount_type");
    m_discountAmount = figureOf(p, "discount_amount", 0);
    m_taxId = JSONValue::toInt(p.value(QLatin1String("tax_id")))
                  .value_or(JSONValue::toInt(p.value(QLatin1String("tax_rate_id"))).value_or(0));
    if (const std::optional<QString> date = JSONValue::textAt(p, "transaction_date")) {
        const QDateTime parsed = QLocale::c().toDateTime(*date, kDatePattern);
        // A date that does not match the pattern leaves m_transactionDate as it was.
        if (parsed.isValid())
            m_transactionDate = parsed;
    }
    QJsonObject contact;
    if (p.value(QLatin1String("contact")).isObject())
        contact = p.value(QLatin1String("contact")).toObject();
    else if (p.value(QLatin1String("supplier")).isObject())
        contact = p.value(QLatin1String("supplier")).toObject();
    // contact_id on the purchase comes first, then the id inside the nested contact. With neither,
    // no supplier is chosen and canSave stays false until one is picked.
    std::optional<std::int64_t> supplierId = JSONValue::toInt(p.value(QLatin1String("contact_id")));
    if (!supplierId)
        supplierId = JSONValue::toInt(contact.value(QLatin1String("id")));
    if (supplierId) {
        const QString name = JSONValue::firstText(contact, {"display_name", "supplier_business_name", "name"})
                                 .value_or(QStringLiteral("Proveedor"));
        m_supplier = POSCustomer{*supplierId, name, JSONValue::textOr(contact, "mobile"), QStringLiteral("supplier"), false};
        // Set directly rather than through setSupplierQuery, so that opening a purchase does not
        // start a search.
        m_supplierQuery = name;
    }
    QList<PurchaseLineDraft> lines;
    for (const QJsonObject& element : JSONValue::toArray(p.value(QLatin1String("purchase_lines")))) {
        const std::optional<std::int64_t> variation = JSONValue::toInt(element.value(QLatin1String("variation_id")));
        if (!variation)
            continue;
        PurchaseLineDraft line;
        line.id = QUuid::createUuid();
        line.variationId = *variation;
        const double withoutDiscount = figureOf(element, "pp_without_discount", 0);
        const double price = figureOf(element, "purchase_price", 0);
        // No readable cost at all is missing (refused at save), not 0.
        line.unitCost = withoutDiscount > 0 ? withoutDiscount
                        : price > 0         ? price
                                            : figureOf(element, "purchase_price_inc_tax", qQNaN());
        // A 0 from the last field is not believed if an earlier field was unreadable. With
        // pp_without_discount NaN, purchase_price 0 and purchase_price_inc_tax 0, the choice above
        // yields 0, and this turns it into NaN.
        if (line.unitCost == 0 && (std::isnan(withoutDiscount) || std::isnan(price)))
            line.unitCost = qQNaN();
        // The server's id for the line is kept apart from line.id, which is made afresh here and
        // serves to find the row in the editor.
        if (const std::optional<std::int64_t> serverId = JSONValue::toInt(element.value(QLatin1String("id"))))
            line.serverId = *serverId;
        const QJsonObject product = element.value(QLatin1String("product")).toObject();
        line.productId = JSONValue::toInt(element.value(QLatin1String("product_id")))
                             .value_or(JSONValue::toInt(product.value(QLatin1String("id"))).value_or(0));
        std::optional<QString> name = JSONValue::firstText(element, {"display_name", "product_name"});
        if (!name)
            name = JSONValue::textAt(product, "name");
        line.name = name.value_or(L10n::t(QStringLiteral("prd.colProduct")));
        std::optional<QString> sku = JSONValue::textAt(element, "sku");
        if (!sku)
            sku = JSONValue::textAt(element.value(QLatin1String("variation")).toObject(), "sub_sku");
        line.sku = sku.value_or(QString());
        // A missing quantity becomes NaN, unlike the discount below, where a missing value really
        // means none.
        line.quantity = figureOf(element, "quantity", qQNaN());
        line.discountPercent = figureOf(element, "discount_amount", 0);
        line.taxId = JSONValue::toInt(element.value(QLatin1String("tax_id"))).value_or(0);
        line.lotNumber = JSONValue::textOr(element, "lot_number");
        line.sellPrice = figureOf(element, "sell_price_inc_tax", 0);
        lines.append(line);
    }
    m_lines = lines;
    // The members were set without their setters, so the signals are sent here, once everything is
    // in place.
    Q_EMIT linesReset();
    Q_EMIT supplierChanged();
    Q_EMIT fieldsChanged();
    Q_EMIT totalsChanged();
}

// ---- searches ---------------------------------------------------------------------

void PurchaseEditorModel::replaceSuppliersFromStore(const QString& text)
{
    QList<POSCustomer> out;
    // The limit of 40 applies to contacts of all types, before the filter, so the list can be
    // shorter than that.
    for (const LocalContact& contact : AppDatabase::shared().contacts(text, 40)) {
        if (isSupplierType(contact.type))
            out.append(POSCustomer{contact.id, contact.name, contact.mobile, contact.type, contact.isDefault});
    }
    m_suppliers = out;
    Q_EMIT suppliersChanged();
}

// Works in two steps: local matches are shown at once, then the server's matches are stored and
// the list is read again.
QCoro::Task<> PurchaseEditorModel::searchSuppliers()
{
    const quint64 seq = ++m_supplierSeq;
    const QString text = m_supplierQuery.trimmed();
    replaceSuppliersFromStore(text);
    // An empty query is answered from the local store alone.
    if (!m_token || text.isEmpty())
        co_return;
    const QString token = *m_token;
    const QString path = QStringLiteral("contactapi");
    const APIClient::Query extra{{QStringLiteral("name"), text}, {QStringLiteral("type"), QStringLiteral("supplier")}};
    QPointer<PurchaseEditorModel> self(this);
    APIClient::Page page;
    try {
        page = co_await APIClient::shared().paged(path, 1, 30, extra, token);
    } catch (...) {
        // On a failed request the local matches shown above stay.
        co_return;
    }
    // Found contacts are stored even if the editor has closed or a newer search has begun; this
    // loop uses only the page and the shared database, not the model.
    for (const QJsonObject& item : page.items) {
        const std::optional<std::int64_t> id = JSONValue::toInt(item.value(QLatin1String("id")));
        if (!id)
            continue;
        LocalContact contact;
        contact.id = *id;
        contact.name = JSONValue::firstText(item, {"supplier_business_name", "name"}).value_or(QStringLiteral("Proveedor"));
        contact.type = JSONValue::textOr(item, "type", QStringLiteral("supplier"));
        contact.mobile = JSONValue::textOr(item, "mobile");
        // A search item carries no balances: keep those of a stored contact.
        if (const std::optional<LocalContact> stored = AppDatabase::shared().contact(*id)) {
            // The upsert writes the whole contact, so without this copying a search would put
            // default values in place of the stored balances and default mark.
            contact.sellDue = stored->sellDue;
            contact.purchaseDue = stored->purchaseDue;
            contact.isDefault = stored->isDefault;
        }
        AppDatabase::shared().upsertContact(contact, std::nullopt);
    }
    // A newer search owns the list; its own local step already ran.
    if (!self || seq != m_supplierSeq)
        co_return;
    // Reads from the store instead of using the page directly, so server hits pass through the
    // same type filter as local ones and the list holds both.
    replaceSuppliersFromStore(text);
}

// Runs on the local catalogue without waiting, so it needs no sequence number: the result belongs
// to the query as it stands at the call.
void PurchaseEditorModel::searchProducts()
{
    QList<POSProductItem> hits;
    for (const CatalogItem& row : AppDatabase::shared().searchCatalog(m_productQuery, 40))
        hits.append(row.asPOSItem());
    m_catalog = hits;
    Q_EMIT catalogChanged();
}
