/*
 * Holds the state behind the purchases screens, namely the list, the opened purchase with its
 * detail, and the busy and error flags, and does the server work for them. load fills the list;
 * open shows the row's own data at once and then lays the server's detail over it. Payment and
 * status writes end in takeWriteReply, which updates the row and, if it is still open, the
 * purchase. Views follow through changed(). Sequence numbers drop readings that were overtaken,
 * and after an await the coroutines check that the controller still exists before using it.
 */
#include "purchases/PurchasesController.h"
#include "ui/L10n.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "core/ListSums.h"
#include "store/AppDatabase.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"

#include <QJsonArray>
#include <QCoro/QCoroSignal>
#include <QLocale>
#include <QPointer>

#include <exception>

namespace {

QString idText(qint64 id)
{
    return QString::number(id);
}

// An empty token counts as no session, so no request is sent with a blank bearer.
bool hasToken(const std::optional<QString>& token)
{
    return token && !token->isEmpty();
}


} // namespace

PurchasesController::PurchasesController(QObject* parent)
    : QObject(parent)
{
}

PurchasesController::~PurchasesController() = default;

QString PurchasesController::soldStockMessage()
{
    return L10n::t(QStringLiteral("buyd.soldStockRefused"));
}

void PurchasesController::setSearch(const QString& text)
{
    // An unchanged text sends no signal, so a view that writes its text back on changed() does not
    // start a loop. The search itself takes effect with the next load.
    if (m_search == text)
        return;
    m_search = text;
    Q_EMIT changed();
}

void PurchasesController::setActionError(const std::optional<QString>& text)
{
    if (m_actionError == text)
        return;
    m_actionError = text;
    Q_EMIT changed();
}

// Emits even when the flag keeps its value. takeWriteReply can store an error or update a row
// without a signal of its own and relies on the call that follows it here to publish that.
void PurchasesController::setBusy(bool busy)
{
    m_actionBusy = busy;
    Q_EMIT changed();
}

double PurchasesController::totalAmount() const
{
    // Worked out from the rows on each call, like the other sums below, so a write that replaces a
    // row needs no totals updated.
    return ListSums::of(m_rows).total;
}

double PurchasesController::totalPaid() const
{
    return ListSums::of(m_rows).paid;
}

std::array<qsizetype, 3> PurchasesController::missingTotals() const
{
    return ListSums::of(m_rows).missing;
}

double PurchasesController::totalDue() const
{
    return ListSums::of(m_rows).due;
}

QJsonObject PurchasesController::record() const
{
    // The detail holds the most, so it comes first; before there is one, the object the list
    // delivered serves. With nothing open the result is an empty object, which the readers of its
    // fields must accept.
    if (m_detail)
        return *m_detail;
    if (m_selected)
        return m_selected->raw;
    return {};
}

bool PurchasesController::selectedHasSoldStock() const
{
    std::optional<QJsonObject> source = m_detail;
    if (!source && m_selected)
        source = m_selected->raw;
    // Quantities are added up as floating-point numbers, so a tiny margin keeps rounding noise
    // from counting as sold stock.
    return soldQuantity(source) > 0.0001;
}

QList<NamedRef> PurchasesController::locationChoices()
{
    QList<NamedRef> out;
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    if (!store)
        return out;
    try {
        store->query(QStringLiteral("SELECT id,name FROM ob_desk ORDER BY name"), {},
                     [&out](const SQLiteRow& row) { out.append(NamedRef{row.int64(0), row.text(1)}); });
    } catch (const SQLiteError&) {
        // A failed query returns no locations at all, not the part read before the error, so
        // callers treat it like an empty cache.
        return {};
    }
    return out;
}

// ---- record rules -----------------------------------------------------------------

QList<QJsonObject> PurchasesController::extractList(const QJsonObject& reply)
{
    return JSONValue::extractList(reply);
}

// Only a purchase without a readable id is rejected, since the id is what rows are matched and
// requests addressed by. The other fields have a fallback.
std::optional<RemotePurchase> PurchasesController::map(const QJsonObject& purchase)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(purchase.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    RemotePurchase out;
    out.id = *id;
    QJsonObject source;
    bool hasSource = false;
    // The contact object is preferred and the supplier object is used only when there is no
    // contact object. If the chosen one holds no name, the flat supplier_name is tried before the
    // general word.
    if (purchase.value(QLatin1String("contact")).isObject()) {
        source = purchase.value(QLatin1String("contact")).toObject();
        hasSource = true;
    } else if (purchase.value(QLatin1String("supplier")).isObject()) {
        source = purchase.value(QLatin1String("supplier")).toObject();
        hasSource = true;
    }
    std::optional<QString> name;
    if (hasSource)
        name = JSONValue::firstText(source, {"display_name", "supplier_business_name", "name"});
    if (!name)
        name = JSONValue::textAt(purchase, "supplier_name");
    out.supplier = name.value_or(QStringLiteral("Proveedor"));
    // Without a reference the id stands in: purchase 42 is shown as "PO-42".
    out.refNo = JSONValue::textAt(purchase, "ref_no").value_or(QStringLiteral("PO-") + idText(out.id));
    // A total the server did not give, or gave beyond what money can be, is
    // missing ("—"), never $0.00.
    out.total = JSONValue::toAmount(purchase.value(QLatin1String("final_total"))).value_or(qQNaN());
    // A missing payment status counts as due, so the purchase is not presented as paid.
    out.paymentStatus = JSONValue::textOr(purchase, "payment_status", QStringLiteral("due"));
    out.status = JSONValue::textOr(purchase, "status");
    out.date = JSONValue::textOr(purchase, "transaction_date");
    // The whole object is kept because open merges the detail over it and record() hands it out
    // until a detail exists.
    out.raw = purchase;
    return out;
}

double PurchasesController::soldQuantity(const std::optional<QJsonObject>& purchase)
{
    if (!purchase)
        return 0;
    double sum = 0;
    for (const QJsonObject& line : JSONValue::toArray(purchase->value(QLatin1String("purchase_lines"))))
        sum += JSONValue::toDouble(line.value(QLatin1String("quantity_sold")));
    return sum;
}

QJsonObject PurchasesController::mergeDetail(const QJsonObject& raw, const QJsonObject& detail)
{
    // The merge is one level deep. A key in the detail replaces the whole value, nested objects
    // and arrays included, and keys found only in the row stay. A row with total 10 and a contact,
    // merged with a detail of total 12 alone, has total 12 and the same contact.
    QJsonObject merged = raw;
    for (auto it = detail.begin(); it != detail.end(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

QJsonObject PurchasesController::unwrap(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    // Accepts the record both inside "data" and bare. A "data" that is not an object, such as a
    // list, leaves the reply as it came.
    return data.isObject() ? data.toObject() : reply;
}

double PurchasesController::paidSum(const QJsonObject& purchase)
{
    double paid = 0;
    for (const QJsonObject& entry : JSONValue::toArray(purchase.value(QLatin1String("payment_lines")))) {
        // One payment without a readable amount leaves the paid sum unknown.
        const double amount = JSONValue::toAmount(entry.value(QLatin1String("amount"))).value_or(qQNaN());
        const bool isReturn = JSONValue::toInt(entry.value(QLatin1String("is_return"))) == 1;
        // Returned money lowers the sum: payments of 300 and 200 with a return of 50 give 450. A
        // NaN amount carries through the addition, so the result is NaN whatever the other lines
        // hold.
        paid += isReturn ? -amount : amount;
    }
    return paid;
}

QJsonObject PurchasesController::paymentObject(double amount, const QString& method, std::optional<qint64> accountId,
                                               const QString& reference, const QString& note, const QDateTime& paidOn)
{
    // The time is written as local time and in the C locale, so the digits and separators do not
    // change with the user's region. Empty optional fields are left out of the object instead of
    // being sent blank.
    QJsonObject payment{{QStringLiteral("amount"), amount},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("paid_on"), QLocale::c().toString(paidOn.toLocalTime(),
                                                                           QStringLiteral("yyyy-MM-dd HH:mm:ss"))}};
    if (accountId)
        payment.insert(QStringLiteral("account_id"), *accountId);
    if (!reference.isEmpty())
        payment.insert(QStringLiteral("payment_ref_no"), reference);
    if (!note.isEmpty())
        payment.insert(QStringLiteral("note"), note);
    return payment;
}

QMap<QString, QString> PurchasesController::listQuery(const DocumentFilters& filters, const QString& search)
{
    // Asks for the first page only, the 50 newest purchases. Filters that are not set are left
    // out, as an empty status or location 0 means no restriction.
    QMap<QString, QString> query{{QStringLiteral("per_page"), QStringLiteral("50")},
                                 {QStringLiteral("order_by_date"), QStringLiteral("desc")},
                                 {QStringLiteral("page"), QStringLiteral("1")}};
    filters.applyDates(query);
    if (!filters.paymentStatus.isEmpty())
        query.insert(QStringLiteral("payment_status"), filters.paymentStatus);
    if (filters.locationId != 0)
        query.insert(QStringLiteral("location_id"), QString::number(filters.locationId));
    if (!filters.documentStatus.isEmpty())
        query.insert(QStringLiteral("status"), filters.documentStatus);
    const QString contact = search.trimmed();
    if (!contact.isEmpty())
        query.insert(QStringLiteral("contact"), contact);
    return query;
}

// ---- server work ------------------------------------------------------------------

namespace {

QList<RemotePurchase> rowsOf(const QJsonObject& reply)
{
    QList<RemotePurchase> rows;
    // Elements that map rejects for want of an id are skipped, and the rest of the list is still
    // shown.
    for (const QJsonObject& element : PurchasesController::extractList(reply)) {
        if (std::optional<RemotePurchase> row = PurchasesController::map(element))
            rows.append(*row);
    }
    return rows;
}

} // namespace

// Reads the list and, when the chosen period is empty, tries once more over all dates. On an error
// the rows already shown are kept and only the message changes.
QCoro::Task<> PurchasesController::load(std::optional<QString> token)
{
    // Set ahead of the token check, so an attempt without a session counts as a load too.
    m_hasLoaded = true;
    if (!hasToken(token)) {
        m_error = QStringLiteral("Sin sesión. Vuelva a iniciar.");
        Q_EMIT changed();
        co_return;
    }
    // Each load takes the next number and only the newest may publish. If load 1 is still waiting
    // when load 2 starts, its reply finds 2 in the counter and is dropped, and the loading flag
    // stays set until load 2 ends.
    const quint64 seq = ++m_loadSeq;
    m_isLoading = true;
    m_error.reset();
    Q_EMIT changed();

    QPointer<PurchasesController> self(this);
    const QString bearer = *token;
    const QString path = QStringLiteral("purchase");
    const APIClient::Query query = listQuery(m_filters, m_search);
    // Index 4 is the range without dates, so from there no wider search is left to try.
    const bool mayFallBack = m_filters.rangeIndex != 4;
    // Nothing in the chosen period: the newest purchases of all dates, still
    // under the location, statuses and supplier search the sheet and the
    // badge show.
    DocumentFilters allDates = m_filters;
    allDates.rangeIndex = 4;
    // Both queries are built before the first await, because the filters and the search can change
    // while the reply is on its way.
    const APIClient::Query wide = listQuery(allDates, m_search);
    QList<RemotePurchase> rows;
    bool widened = false;
    std::optional<QString> failure;
    try {
        const QJsonObject reply = co_await APIClient::shared().getJSON(path, query, bearer, this);
        rows = rowsOf(reply);
        if (rows.isEmpty() && mayFallBack) {
            const QJsonObject second = co_await APIClient::shared().getJSON(path, wide, bearer, this);
            rows = rowsOf(second);
            widened = !rows.isEmpty();
        }
    } catch (...) {
        failure = ::errorText(std::current_exception());
    }
    // The pointer is tested first, since the counter is a member and cannot be read once the
    // controller is gone.
    if (!self || seq != m_loadSeq)
        co_return;
    if (failure) {
        m_error = failure;
    } else {
        for (RemotePurchase& row : rows) {
            // A purchase written while the list was being read may be in the reply in its older
            // state, so the row from the write replaces it.
            const auto written = m_writtenWhileLoading.constFind(row.id);
            if (written != m_writtenWhileLoading.cend())
                row = *written;
        }
        m_rows = rows;
        // The filter moves to all dates along with the rows, so that the period shown matches what
        // is listed. If the wider search is empty too, the chosen period stays.
        if (widened)
            m_filters.rangeIndex = 4;
    }
    // Also cleared after a failure, since these rows matter only to the reading that just ended. A
    // load that was overtaken returns above and leaves them for the newer one.
    m_writtenWhileLoading.clear();
    m_isLoading = false;
    Q_EMIT changed();
}

// Shows the purchase in two steps: first from the list's row, then with the server's detail. The
// purchase is taken by value because it is needed after the await, when the list may have been
// replaced.
QCoro::Task<> PurchasesController::open(RemotePurchase purchase, std::optional<QString> token)
{
    const quint64 seq = ++m_openSeq;
    m_selected = purchase;
    m_detail = purchase.raw;
    m_actionError.reset();
    m_detailCurrent = false;
    // Set only when a request will really follow. currentDetail waits while this flag is true, and
    // without a token nothing would clear it again.
    m_detailReading = hasToken(token);
    Q_EMIT changed();
    if (!hasToken(token))
        co_return;

    QPointer<PurchasesController> self(this);
    const QString path = QStringLiteral("purchase/") + idText(purchase.id);
    const QString bearer = *token;
    QJsonObject reply;
    std::optional<QString> failure;
    try {
        const APIClient::Query none;
        reply = co_await APIClient::shared().getJSON(path, none, bearer, this);
    } catch (...) {
        failure = ::errorText(std::current_exception());
    }
    if (!self || seq != m_openSeq)
        co_return;
    // Stands after the sequence test, so a reading that was overtaken cannot clear the flag that
    // belongs to the newer one.
    m_detailReading = false;
    // The selection is no longer this purchase, so the reply is discarded. The signal is still
    // needed to wake whoever waits in currentDetail.
    if (!m_selected || m_selected->id != purchase.id) {
        Q_EMIT changed();
        co_return;
    }
    if (failure) {
        m_actionError = failure;
        Q_EMIT changed();
        co_return;
    }
    const QJsonObject merged = mergeDetail(purchase.raw, unwrap(reply));
    m_detail = merged;
    if (std::optional<RemotePurchase> row = map(merged))
        m_selected = *row;
    // Set before the signal, because currentDetail checks it as soon as it wakes.
    m_detailCurrent = true;
    Q_EMIT changed();
}

// Makes sure the opened purchase has its full detail before the caller goes on. It joins a reading
// already under way, returns at once when the detail is current, and otherwise reads it again
// through open.
QCoro::Task<bool> PurchasesController::currentDetail(std::optional<QString> token)
{
    QPointer<PurchasesController> self(this);
    // changed() is sent for many reasons, so the flag is tested again after each wake-up. The
    // pointer is tested first because the controller may be gone by then.
    while (self && m_detailReading) {
        auto published = qCoro(this, &PurchasesController::changed);
        co_await std::move(published);
    }
    if (!self || !m_selected)
        co_return false;
    if (m_detailCurrent)
        co_return true;
    const RemotePurchase purchase = *m_selected;
    QCoro::Task<> read = open(purchase, std::move(token));
    co_await std::move(read);
    // open returns no result, so success is read from the state it left. A failed reading, or
    // another purchase opened meanwhile, gives false.
    co_return self && m_detailCurrent && m_selected && m_selected->id == purchase.id;
}

// Takes the outcome of a write into the list and the opened purchase. False means the server
// refused; an accepted write gives true even when the follow-up reading fails or the user has
// moved on. The busy flag is left to the callers.
QCoro::Task<bool> PurchasesController::takeWriteReply(WriteOutcome written, qint64 purchaseId, QString token)
{
    if (!written.accepted()) {
        // No signal is sent here; the callers' setBusy(false) publishes the message.
        m_actionError = written.message(QStringLiteral("El sistema rechazó la operación."));
        co_return false;
    }
    const QJsonObject reply = written.record;
    const QJsonObject purchase = unwrap(reply);
    std::optional<RemotePurchase> row = map(purchase);
    QPointer<PurchasesController> self(this);
    QJsonObject record = purchase;
    if (!row) {
        // An acknowledgement without the purchase: keep what is shown and
        // read the purchase again rather than blanking its lines and payments.
        const QJsonObject base = this->record();
        const QString path = QStringLiteral("purchase/") + idText(purchaseId);
        try {
            const APIClient::Query none;
            const QJsonObject fresh = co_await APIClient::shared().getJSON(path, none, token);
            record = mergeDetail(base, unwrap(fresh));
            row = map(record);
        } catch (...) {
            record = base;
        }
        // The write was accepted before this reading began, so the answer is still true although
        // there is nothing left to update.
        if (!self)
            co_return true;
    }
    if (row) {
        // A list reading is under way and may bring back the older row, so the new one is kept
        // aside for load to put in its place.
        if (m_isLoading)
            m_writtenWhileLoading.insert(row->id, *row);
        // Only a row already in the list is replaced, in its old position, and none is added. The
        // filters are not applied again, so a purchase that is now paid stays in a list of unpaid
        // ones until the next load.
        for (RemotePurchase& existing : m_rows) {
            if (existing.id == row->id) {
                existing = *row;
                break;
            }
        }
    }
    // A reply that comes after another purchase was opened updates its row
    // only; the selection and the pane stay with what the user opened.
    if (!m_selected || m_selected->id != purchaseId)
        co_return true;
    // A reading of the purchase still on its way was asked before this write
    // and would show it unpaid again: it is dropped, and whoever waits for
    // the detail reads it again (a write's reply may not hold it whole).
    ++m_openSeq;
    // The dropped reading leaves at its sequence test and never reaches the line that clears this
    // flag, so it is cleared here. Otherwise currentDetail would keep waiting.
    m_detailReading = false;
    m_detail = record;
    // Without a usable row the selection keeps its earlier values.
    if (row)
        m_selected = *row;
    Q_EMIT changed();
    co_return true;
}

// Records a new payment, or changes an existing one when paymentId is given. Text and dates are
// taken by value because they must last while the coroutine is suspended. Without a token or an
// opened purchase it returns false and sets no message.
QCoro::Task<bool> PurchasesController::savePayment(std::optional<QString> token, std::optional<qint64> paymentId,
                                                   double amount, QString method, std::optional<qint64> accountId,
                                                   QString reference, QString note, QDateTime paidOn)
{
    if (!hasToken(token) || !m_selected)
        co_return false;
    m_actionError.reset();
    setBusy(true);
    // Noted before the await, since the user may open another purchase while the request runs and
    // the reply must still be applied to this one.
    const qint64 purchaseId = m_selected->id;
    const QJsonObject payment = paymentObject(amount, method, accountId, reference, note, paidOn);
    const QString bearer = *token;
    QPointer<PurchasesController> self(this);
    WriteOutcome written;
    if (paymentId) {
        const QString path =
            QStringLiteral("purchase/") + idText(purchaseId) + QStringLiteral("/payments/") + idText(*paymentId);
        written = co_await APIClient::shared().put(path, payment, bearer);
    } else {
        // A payment sent twice is paid twice: after a try that may have
        // arrived, the user looks before it goes again.
        const QString path = QStringLiteral("purchase/") + idText(purchaseId) + QStringLiteral("/payments");
        // A new payment travels in a list under "payments", while a change to an existing one is
        // sent as the bare object.
        const QJsonObject body{{QStringLiteral("payments"), QJsonArray{payment}}};
        APIClient::Repeat repeat = APIClient::askFirst(path);
        written = co_await APIClient::shared().post(path, body, bearer, std::move(repeat));
    }
    if (!self)
        co_return false;
    const bool ok = co_await takeWriteReply(std::move(written), purchaseId, bearer);
    if (!self)
        co_return false;
    // Comes after takeWriteReply, so the save button is not released before the result is in
    // place. It runs after a refusal as well, or the screen would stay busy.
    setBusy(false);
    co_return ok;
}

// Removes one payment from the opened purchase. What is then shown comes from the server's reply,
// or from a fresh reading if the reply lacks the purchase, and not from removing the line locally.
QCoro::Task<bool> PurchasesController::deletePayment(qint64 paymentId, std::optional<QString> token)
{
    if (!hasToken(token) || !m_selected)
        co_return false;
    m_actionError.reset();
    setBusy(true);
    // Kept from before the await for the same reason as in savePayment: the reply belongs to this
    // purchase even if another is opened meanwhile.
    const qint64 purchaseId = m_selected->id;
    const QString bearer = *token;
    const QString path =
        QStringLiteral("purchase/") + idText(purchaseId) + QStringLiteral("/payments/") + idText(paymentId);
    QPointer<PurchasesController> self(this);
    WriteOutcome written = co_await APIClient::shared().remove(path, bearer);
    if (!self)
        co_return false;
    const bool ok = co_await takeWriteReply(std::move(written), purchaseId, bearer);
    if (!self)
        co_return false;
    setBusy(false);
    co_return ok;
}

QCoro::Task<> PurchasesController::setStatus(QString status, std::optional<QString> token)
{
    if (!hasToken(token) || !m_selected)
        co_return;
    // Refused here without a request: goods already sold cannot be taken back out of a received
    // purchase. With 2 units sold, received to pending stops here, while ordered to received goes
    // to the server.
    if (selectedHasSoldStock() && m_selected->status == QLatin1String("received")
        && status != QLatin1String("received")) {
        m_actionError = soldStockMessage();
        Q_EMIT changed();
        co_return;
    }
    m_actionError.reset();
    setBusy(true);
    const qint64 purchaseId = m_selected->id;
    const QString bearer = *token;
    const QString path = QStringLiteral("purchase/") + idText(purchaseId) + QStringLiteral("/status");
    const QJsonObject body{{QStringLiteral("status"), status}};
    QPointer<PurchasesController> self(this);
    WriteOutcome written = co_await APIClient::shared().put(path, body, bearer);
    if (!self)
        co_return;
    // The result is not needed, since a refusal is already stored as the action error and this
    // method returns nothing.
    co_await takeWriteReply(std::move(written), purchaseId, bearer);
    if (!self)
        co_return;
    // Frees the screen and, with its signal, shows the new status or the refusal.
    setBusy(false);
}
