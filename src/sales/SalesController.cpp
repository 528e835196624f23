/*
 * Builds the sales list and the open sale's detail from two sources, the server's reply and the
 * tickets in the local database. A load shows local rows first, then asks the server for one page,
 * caches it and merges the tickets it does not cover; listedRows applies the date, payment and
 * mode filters, and the totals are summed from the rows that remain. Opening a sale shows the
 * local copy at once and then improves it step by step: server record, product names, contact,
 * location and warranties. Requests suspend, so loads and openings each carry a sequence number,
 * and work whose number is out of date stops without touching the shared state.
 */
#include "sales/SalesController.h"

#include "backend/APIClient.h"
#include "backend/APIConfig.h"
#include "backend/ErrorText.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "core/ListSums.h"
#include "printing/InvoicePrintTemplate.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalLocation.h"
#include "store/LocalSale.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

namespace {

QString text(const QJsonObject& object, const char* key)
{
    return JSONValue::textAt(object, key).value_or(QString());
}

// Accepts a flag sent as a number or as a boolean; a missing or unreadable value counts as off.
bool flagOn(const QJsonValue& value)
{
    if (JSONValue::toInt(value) == 1)
        return true;
    return JSONValue::toBool(value).value_or(false);
}

// A reply's record: its "data" object, else the first object of its "data"
// list, else the whole reply.
QJsonObject recordOf(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject())
        return data.toObject();
    // An empty list falls through to the whole reply, so callers that need a real record must
    // check its fields, as enrichInvoiceParties does for the contact.
    const QList<QJsonObject> list = JSONValue::toArray(data);
    if (!list.isEmpty())
        return list.first();
    return reply;
}

// Ticket states that may stand in the payment column as they are. Another state, such as "synced",
// says nothing about payment, and localRow turns it into "due" unless the stored record knows
// better.
const QSet<QString>& listedLocalStates()
{
    static const QSet<QString> states = {QStringLiteral("queued"),  QStringLiteral("rejected"),
                                         QStringLiteral("failed"),  QStringLiteral("paid"),
                                         QStringLiteral("partial"), QStringLiteral("due"),
                                         QStringLiteral("overdue")};
    return states;
}

// A local ticket as a list row. A cached server sale carries the states its
// stored record holds, so that offline a paid sale is not listed as due and a
// draft stays out of the sales mode.
RemoteSale localRow(const LocalSale& ticket, const AppDatabase::CachedSaleState* states)
{
    RemoteSale row;
    // The sign tells the two kinds of row apart: ticket 12 not yet known to the server becomes
    // -12, while a server id stays positive. Code that asks the server or writes its cache tests
    // for id > 0, so the sign must be kept.
    row.id = ticket.serverId ? *ticket.serverId : -ticket.id;
    row.invoiceNo = ticket.invoiceNo;
    if (row.invoiceNo.isEmpty() && ticket.serverId)
        row.invoiceNo = QLatin1Char('#') + QString::number(*ticket.serverId);
    row.contactName = ticket.contactName;
    row.total = ticket.total;
    // A cached server sale whose record has no readable total.
    if (states && !states->finalTotal.isUndefined())
        row.total = JSONValue::toAmount(states->finalTotal).value_or(qQNaN());
    row.date = ticket.createdAt;
    row.paymentStatus = listedLocalStates().contains(ticket.status) ? ticket.status : QStringLiteral("due");
    QString status = QStringLiteral("final");
    QJsonObject raw;
    // The stored record's states win over the ticket's own, but an empty or missing one leaves the
    // default set above.
    if (states) {
        const QString paid = JSONValue::toString(states->paymentStatus).value_or(QString());
        if (!paid.isEmpty())
            row.paymentStatus = paid;
        const QString stored = JSONValue::toString(states->status).value_or(QString());
        if (!stored.isEmpty())
            status = stored;
        // Left out when the record has no such flag; flagOn then reads the absent key as off.
        if (!states->isQuotation.isUndefined())
            raw.insert(QLatin1String("is_quotation"), states->isQuotation);
        if (!states->isSuspend.isUndefined())
            raw.insert(QLatin1String("is_suspend"), states->isSuspend);
    }
    // A small record in the server's shape, so that matchesDocumentMode can read the same keys
    // from a local row as from a server one.
    raw.insert(QStringLiteral("id"), row.id);
    // Tests the ticket's number, not the row's, which may by now hold the "#<id>" label.
    if (!ticket.invoiceNo.isEmpty())
        raw.insert(QStringLiteral("invoice_no"), ticket.invoiceNo);
    raw.insert(QStringLiteral("payment_status"), row.paymentStatus);
    raw.insert(QStringLiteral("status"), status);
    raw.insert(QStringLiteral("transaction_date"), ticket.createdAt);
    raw.insert(QStringLiteral("last_error"), ticket.lastError.value_or(QString()));
    row.raw = raw;
    return row;
}

// How many tickets are asked for, and how many cached states to go with them. A ticket without a
// state in that map is listed from its own fields alone.
constexpr int kLocalWindow = 200;

// The record of a sale with the customer's and the location's names as they may be shown
// (DisplayFormat::outsideName), and its texts (notes) no longer than the
// program keeps (JSONValue::keptTexts): the list, the detail, its paper and
// the stored copy all read the server's sale through here, so none of them
// draws a turned name or stores megabytes of note.
QJsonObject saleWithOutsideNames(const QJsonObject& given)
{
    QJsonObject sale = JSONValue::keptTexts(given);
    // Rewrites a value only when it is text, so a missing key is not created and a number or null
    // stays as given.
    const auto clean = [](QJsonObject& object, const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            object.insert(QLatin1String(key), DisplayFormat::outsideName(value.toString()));
    };
    clean(sale, "contact_name");
    // Taking an object out of a QJsonObject gives a copy, so the cleaned one has to be inserted
    // back or the change is lost.
    if (sale.value(QStringLiteral("location")).isObject()) {
        QJsonObject location = sale.value(QStringLiteral("location")).toObject();
        clean(location, "name");
        sale.insert(QStringLiteral("location"), location);
    }
    if (sale.value(QStringLiteral("contact")).isObject()) {
        QJsonObject contact = sale.value(QStringLiteral("contact")).toObject();
        clean(contact, "name");
        clean(contact, "supplier_business_name");
        sale.insert(QStringLiteral("contact"), contact);
    }
    return sale;
}

} // namespace

// The filters start at range 3, "Mes" in ranges(). The sync signals only mark the list as behind;
// they start no request themselves, and refreshOnAppear acts on the mark.
SalesController::SalesController(QObject* parent)
    : QObject(parent)
    , m_localRows(std::make_unique<QList<LocalSale>>())
    , m_filters(3, std::nullopt, QDateTime::currentDateTime(), QString(), 0, QString(), QString(), QString())
{
    // A sale recorded, sent or changed here: the list is behind until read again.
    SyncEngine& sync = SyncEngine::shared();
    connect(&sync, &SyncEngine::pendingOutboxChanged, this, [this] { m_localChanged = true; });
    connect(&sync, &SyncEngine::catalogTickChanged, this, [this] { m_localChanged = true; });
}

// Asks the server again only when a load has run before, something changed here since, and there
// is a token. Otherwise it redraws from the local tickets and the last server answer, without a
// request.
QCoro::Task<> SalesController::refreshOnAppear(std::optional<QString> token)
{
    if (!m_hasLoaded || !m_localChanged || !token || token->isEmpty()) {
        refreshLocalRows();
        co_return;
    }
    co_await load(std::move(token));
}

// Defaulted here, where LocalSale is a complete type, as deleting the list held by m_localRows
// requires.
SalesController::~SalesController() = default;

// The order is part of the contract: rangeIndex is a position in this list, and loadOnce relies on
// 0 being today and 3 the month.
const QStringList& SalesController::ranges()
{
    static const QStringList list = {QStringLiteral("Hoy"), QStringLiteral("Ayer"), QStringLiteral("Semana"),
                                     QStringLiteral("Mes"), QStringLiteral("Todas")};
    return list;
}

// Positions match m_filterIndex as loadOnce sets it: 1 for "paid", 2 for "partial", 3 for "due"
// and 0 for anything else.
const QStringList& SalesController::payFilters()
{
    static const QStringList list = {QStringLiteral("Todas"), QStringLiteral("Pagadas"), QStringLiteral("Parciales"),
                                     QStringLiteral("No pagadas")};
    return list;
}

const QList<LocalSale>& SalesController::localRows() const
{
    return *m_localRows;
}

void SalesController::setError(const std::optional<QString>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

// Stores the text and signals it, but does not filter: the rows follow at the next
// refreshLocalRows or load, which read m_search.
void SalesController::setSearch(const QString& search)
{
    if (m_search == search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
}

// Selecting the same sale again keeps its running enrichment, for instance when only its fields
// were refreshed. Clearing the selection or choosing another id ends it. The signal goes out in
// each case.
void SalesController::setSelected(const std::optional<RemoteSale>& sale)
{
    if (!sale || !m_selected || sale->id != m_selected->id)
        ++m_openSeq; // a running enrichment belongs to the sale selected before
    m_selected = sale;
    Q_EMIT selectedChanged();
}

// For a detail set from outside open(): raising the sequence makes a running open() stop at its
// next check, so it cannot overwrite this one.
void SalesController::setDetail(const std::optional<QJsonObject>& detail)
{
    ++m_openSeq;
    m_detail = detail ? std::optional<QJsonObject>(saleWithOutsideNames(*detail)) : std::nullopt;
    Q_EMIT detailChanged();
}

// The counterpart of setDetail for the steps of open() themselves. It leaves the sequence alone;
// raising it here would make the opening cancel itself after its first publication.
void SalesController::publishDetail(const QJsonObject& detail)
{
    m_detail = saleWithOutsideNames(detail);
    Q_EMIT detailChanged();
}

void SalesController::setShowDetail(bool show)
{
    if (m_showDetail == show)
        return;
    m_showDetail = show;
    Q_EMIT showDetailChanged();
}

void SalesController::setDocumentMode(const QString& mode)
{
    if (m_documentMode == mode)
        return;
    m_documentMode = mode;
    Q_EMIT documentModeChanged();
}

// Signals even when the rows are equal, as no comparison is made.
void SalesController::setRows(QList<RemoteSale> rows)
{
    m_rows = std::move(rows);
    Q_EMIT rowsChanged();
}

void SalesController::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

// Drafts and quotations both ask for status "draft", so the drafts reply may hold quotations too;
// keptByMode sorts those out afterwards. An unknown mode is treated as the plain sales list.
QMap<QString, QString> SalesController::modeQuery(const QString& mode)
{
    if (mode == QLatin1String("drafts"))
        return {{QStringLiteral("status"), QStringLiteral("draft")}};
    if (mode == QLatin1String("quotations"))
        return {{QStringLiteral("status"), QStringLiteral("draft")}, {QStringLiteral("is_quotation"), QStringLiteral("1")}};
    if (mode == QLatin1String("suspended"))
        return {{QStringLiteral("is_suspend"), QStringLiteral("1")}};
    return {{QStringLiteral("status"), QStringLiteral("final")}, {QStringLiteral("is_suspend"), QStringLiteral("0")}};
}

// Applies the mode to local and server rows alike. A record without a status counts as "final". A
// draft with is_quotation 1 belongs to quotations and not to drafts, while the suspended mode
// looks at its flag alone, whatever the status.
bool SalesController::matchesDocumentMode(const RemoteSale& row, const QString& mode)
{
    const QString status = JSONValue::textAt(row.raw, "status").value_or(QStringLiteral("final")).toLower();
    const bool quotation = flagOn(row.raw.value(QStringLiteral("is_quotation")));
    const bool suspended = flagOn(row.raw.value(QStringLiteral("is_suspend")));
    if (mode == QLatin1String("drafts"))
        return status == QLatin1String("draft") && !quotation;
    if (mode == QLatin1String("quotations"))
        return quotation;
    if (mode == QLatin1String("suspended"))
        return suspended;
    return status == QLatin1String("final") && !suspended;
}

QList<RemoteSale> SalesController::keptByMode(const QList<RemoteSale>& rows) const
{
    QList<RemoteSale> out;
    out.reserve(rows.size());
    for (const RemoteSale& row : rows) {
        if (matchesDocumentMode(row, m_documentMode))
            out.append(row);
    }
    return out;
}

// Re-reads the tickets and merges them with the last server answer, without a request. After
// loadOnce has cleared that answer, the same call gives local rows only.
void SalesController::refreshLocalRows()
{
    *m_localRows = AppDatabase::shared().sales(kLocalWindow);
    // The tickets just read, not a second read of the same rows.
    setRows(listedRows(m_lastRemote, m_search.trimmed(), m_lastAnswered, m_localRows.get()));
}

// Merges, then filters by date and payment state, then by mode. With `tickets` null the merge
// reads them from the database itself; a caller that has just read them passes them in.
QList<RemoteSale> SalesController::listedRows(const QList<RemoteSale>& remote, const QString& search, bool answered,
                                              const QList<LocalSale>* tickets) const
{
    QSet<qint64> fromServer;
    for (const RemoteSale& row : remote)
        fromServer.insert(row.id);
    // The server filtered its own rows; the ones kept here are held to the
    // same dates and payment state.
    const std::optional<DocumentFilters::Bounds> bounds = m_filters.dateBounds();
    QList<RemoteSale> kept;
    const QList<RemoteSale> merged =
        tickets ? mergedRows(remote, *tickets, search, answered) : mergedRows(remote, search, answered);
    for (const RemoteSale& row : merged) {
        if (!fromServer.contains(row.id)) {
            // Only the day part is compared, as text, and both bounds are included. With the time
            // left on, a sale at 14:20 on the last day of the range would sort after the bound and
            // be lost. A row without a date sorts before the start and is left out when there are
            // bounds.
            const QString day = row.date.left(10);
            if (bounds && (day < bounds->start || day > bounds->end))
                continue;
            // A sale still on its way shows its sending state, not a payment one.
            if (!m_filters.paymentStatus.isEmpty() && row.id > 0 && row.paymentStatus != m_filters.paymentStatus)
                continue;
        }
        kept.append(row);
    }
    return keptByMode(kept);
}

// Takes the first of three shapes that yields entries: "data" as a list, a paged "data" object
// with its own "data" list, then "sells". The result is empty when none does.
QList<QJsonObject> SalesController::extractList(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QStringLiteral("data"));
    QList<QJsonObject> list = JSONValue::toArray(data);
    if (!list.isEmpty())
        return list;
    if (data.isObject()) {
        list = JSONValue::toArray(data.toObject().value(QStringLiteral("data")));
        if (!list.isEmpty())
            return list;
    }
    return JSONValue::toArray(reply.value(QStringLiteral("sells")));
}

// Prefers the link the record carries, and otherwise builds one from the invoice token. Gives
// nothing when the record has neither a usable link nor a token.
std::optional<QUrl> SalesController::invoiceURL(const QJsonObject& sale)
{
    if (const std::optional<QString> link = JSONValue::textAt(sale, "invoice_url")) {
        QUrl url(*link, QUrl::StrictMode);
        if (url.isValid() && !link->isEmpty()) {
            // Only plain http is changed, to https. Another scheme, a link without a host and one
            // on localhost are returned as they came.
            if (url.scheme() != QLatin1String("http"))
                return url;
            if (url.host().isEmpty() || url.host().contains(QLatin1String("localhost")))
                return url;
            QUrl secure = url;
            secure.setScheme(QStringLiteral("https"));
            return secure.isValid() ? secure : url;
        }
    }
    const QString token = text(sale, "invoice_token");
    if (!token.isEmpty()) {
        QUrl base = APIConfig::shared().baseURL();
        QString path = base.path();
        // Keeps exactly one slash between the server's path and the rest: "/pos" and "/pos/" both
        // lead to "/pos/invoice/<token>".
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        base.setPath(path + QStringLiteral("invoice/") + token);
        return base;
    }
    return std::nullopt;
}

// Turns one server record into a row. A record without a readable id gives nothing, since the
// merge, the cache and the opening all go by id; loadOnce skips it.
std::optional<RemoteSale> SalesController::mapSale(const QJsonObject& given)
{
    // Cleaned before anything is read from it, so the row's contact name and its raw record agree.
    const QJsonObject sale = saleWithOutsideNames(given);
    const std::optional<std::int64_t> id = JSONValue::toInt(sale.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    QString contact = text(sale, "contact_name");
    if (contact.isEmpty() && sale.value(QStringLiteral("contact")).isObject()) {
        const QJsonObject person = sale.value(QStringLiteral("contact")).toObject();
        contact = JSONValue::textAt(person, "name").value_or(text(person, "supplier_business_name"));
    }
    RemoteSale row;
    row.id = *id;
    // A record without a number gets the label "#<id>". It is for display only: loadOnce,
    // localView and enrichInvoiceParties each keep it from being used as the sale's number.
    row.invoiceNo = JSONValue::textAt(sale, "invoice_no").value_or(QLatin1Char('#') + QString::number(*id));
    row.contactName = contact.isEmpty() ? QStringLiteral("\u2014") : contact;
    // A total the server did not give, or gave beyond what money can be,
    // is missing ("—"), never $0.00.
    row.total = JSONValue::toAmount(sale.value(QStringLiteral("final_total"))).value_or(qQNaN());
    row.paymentStatus = text(sale, "payment_status");
    row.date = text(sale, "transaction_date");
    row.invoiceURL = invoiceURL(sale);
    row.raw = sale;
    return row;
}

QList<RemoteSale> SalesController::mergedRows(const QList<RemoteSale>& remote, const QString& search, bool answered)
{
    return mergedRows(remote, AppDatabase::shared().sales(kLocalWindow), search, answered);
}

// Server rows come first in the order given, and local tickets follow without a new sort. A ticket
// is added only when no row already stands for the same sale, by id or by invoice number.
QList<RemoteSale> SalesController::mergedRows(const QList<RemoteSale>& remote, const QList<LocalSale>& tickets,
                                              const QString& search, bool answered)
{
    QList<RemoteSale> list = remote;
    QSet<qint64> ids;
    ids.reserve(remote.size() + kLocalWindow);
    // An edit of a server sale made here keeps the sale's number: its copy
    // not (yet) known by the server's id is that sale all the same.
    QSet<QString> serverNumbers;
    for (const RemoteSale& row : remote) {
        ids.insert(row.id);
        // An empty number is not collected; otherwise two sales without a number would pass for
        // the same one.
        if (row.id > 0 && !row.invoiceNo.isEmpty())
            serverNumbers.insert(row.invoiceNo);
    }
    // Keyed by the ticket's local id, not by the server's.
    const QHash<qint64, AppDatabase::CachedSaleState> states = AppDatabase::shared().cachedSaleStates(kLocalWindow);
    for (const LocalSale& ticket : tickets) {
        // Must be the same rule as the row id in localRow, or the duplicate check would compare
        // different numbers. Once the server has answered, tickets it has an id for are skipped
        // even if absent from its reply: bringing them back would undo its filtering.
        const qint64 id = ticket.serverId ? *ticket.serverId : -ticket.id;
        // A copy given up here is no sale of this list: the server's, when it
        // has one, is listed and summed alone.
        if (ids.contains(id) || (answered && ticket.serverId) || ticket.discarded())
            continue;
        // Say the server lists number A-17 under id 40 and ticket 9 is a local edit of it without
        // a server id. Its id here is -9, which matches nothing, so only the shared number keeps
        // the sale from being listed twice.
        if (!ticket.serverId && !ticket.invoiceNo.isEmpty() && serverNumbers.contains(ticket.invoiceNo))
            continue;
        ids.insert(id);
        const auto found = states.constFind(ticket.id);
        // Only a "synced" ticket takes its displayed states from the stored record. One still to
        // be sent keeps its sending state on show and gets the payment state separately, for the
        // sums.
        const bool cached = ticket.status == QLatin1String("synced");
        RemoteSale row = localRow(ticket, cached && found != states.cend() ? &*found : nullptr);
        // A sale still to be sent is summed by what its record says it was
        // paid: offline a paid sale is neither "Pagado $0.00" nor owed.
        if (!cached && found != states.cend())
            row.paidState = JSONValue::toString(found->paymentStatus).value_or(QString());
        list.append(row);
    }
    // The search covers the invoice number and the contact name, ignoring case, and is applied to
    // server rows as well as local ones. A blank search keeps the whole list.
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return list;
    QList<RemoteSale> kept;
    for (const RemoteSale& row : std::as_const(list)) {
        if (row.invoiceNo.toLower().contains(needle) || row.contactName.toLower().contains(needle))
            kept.append(row);
    }
    return kept;
}

// The sums cover the rows now listed, after filters and search, not the whole history. They are
// not stored: each call walks the rows again.
double SalesController::totalAmount() const
{
    return ListSums::of(m_rows).total;
}

double SalesController::totalPaid() const
{
    return ListSums::of(m_rows).paid;
}

std::array<qsizetype, 3> SalesController::missingTotals() const
{
    return ListSums::of(m_rows).missing;
}

double SalesController::totalDue() const
{
    return ListSums::of(m_rows).due;
}

QList<NamedRef> SalesController::locationChoices() const
{
    QList<NamedRef> out;
    try {
        const auto db = AppDatabase::shared().store();
        if (!db)
            return out;
        db->query(QStringLiteral("SELECT id,name FROM ob_desk ORDER BY name"), {},
                  [&](const SQLiteRow& row) { out.append(NamedRef{row.int64(0), row.text(1)}); });
    } catch (const SQLiteError&) {
        // A read that fails halfway gives no choices rather than a partial list.
        out.clear();
    }
    return out;
}

void SalesController::setOfflinePrintStatus()
{
    InvoicePrintTemplate& templ = InvoicePrintTemplate::shared();
    templ.setLastStatus(templ.hasSystemFormat() ? QStringLiteral("print.savedFormat") : QStringLiteral("print.noSavedFormat"));
}

QCoro::Task<> SalesController::load(std::optional<QString> token)
{
    return loadOnce(std::move(token));
}

// One full load: local rows at once, then the server's first page of 50, the cache, the merged
// list and a receipt prefetch. Without a token it ends after the local rows. Offline or after a
// failed request, it falls back to local rows under the same filters.
QCoro::Task<> SalesController::loadOnce(std::optional<QString> token)
{
    m_hasLoaded = true;
    // Cleared before the request rather than after it, so a change signalled while the request
    // runs sets it again and is not lost.
    m_localChanged = false;
    // The last answer was for other filters: until this one, local rows only.
    m_lastRemote.clear();
    m_lastAnswered = false;
    refreshLocalRows();
    if (!token || token->isEmpty())
        co_return;
    // Taken before the first suspension. A later load raises the counter, and this one sees the
    // difference when it resumes.
    const quint64 seq = ++m_loadSeq;
    setLoading(true);
    setError(std::nullopt);

    APIClient::Query query{{QStringLiteral("per_page"), QStringLiteral("50")},
                           {QStringLiteral("order_by_date"), QStringLiteral("desc")},
                           {QStringLiteral("page"), QStringLiteral("1")}};
    const QMap<QString, QString> modeItems = modeQuery(m_documentMode);
    for (auto it = modeItems.cbegin(); it != modeItems.cend(); ++it)
        query.insert(it.key(), it.value());
    m_rangeIndex = m_filters.rangeIndex;
    const QString pay = m_filters.paymentStatus;
    m_filterIndex = pay == QLatin1String("paid") ? 1 : pay == QLatin1String("partial") ? 2 : pay == QLatin1String("due") ? 3 : 0;
    m_filters.applyDates(query);
    if (!pay.isEmpty())
        query.insert(QStringLiteral("payment_status"), pay);
    // A location of 0 stands for no restriction and is not sent.
    if (m_filters.locationId != 0)
        query.insert(QStringLiteral("location_id"), QString::number(m_filters.locationId));
    if (!m_filters.shippingStatus.isEmpty())
        query.insert(QStringLiteral("shipping_status"), m_filters.shippingStatus);
    if (!m_filters.source.isEmpty())
        query.insert(QStringLiteral("source"), m_filters.source);
    const QString search = m_search.trimmed();
    if (!search.isEmpty())
        query.insert(QStringLiteral("search"), search);

    // Merged with `answered` false, so cached copies of server sales are listed too; with true
    // they would be dropped and the list would hold unsent tickets only.
    if (!SyncEngine::shared().isOnline()) {
        setRows(listedRows({}, search, false));
        setOfflinePrintStatus();
        setLoading(false);
        co_return;
    }

    // The controller can be destroyed while a request is suspended. After each wait this pointer
    // must be tested before a member is touched.
    QPointer<SalesController> self(this);
    QJsonObject reply;
    bool failed = false;
    QString failure;
    try {
        const QString path = QStringLiteral("sell");
        const QString bearer = *token;
        reply = co_await APIClient::shared().getJSON(path, query, bearer, this);
    } catch (...) {
        // Only noted here; whether it still matters is decided after the sequence check, so an
        // outdated load shows no error.
        failed = true;
        failure = errorText(std::current_exception());
    }
    // A newer load owns the list now; this reply is dropped.
    if (!self || seq != m_loadSeq)
        co_return;

    if (failed) {
        setRows(listedRows({}, search, false));
        // The error is shown only when there is nothing to list. With local rows on screen, the
        // failure shows in the print status alone.
        if (m_rows.isEmpty())
            setError(failure);
        setOfflinePrintStatus();
        setLoading(false);
        co_return;
    }

    QList<RemoteSale> remote;
    for (const QJsonObject& object : extractList(reply)) {
        if (std::optional<RemoteSale> row = mapSale(object))
            remote.append(std::move(*row));
    }
    QList<AppDatabase::ServerSaleCopy> copies;
    copies.reserve(remote.size());
    for (const RemoteSale& row : std::as_const(remote)) {
        // Only the server's own number is cached; "#<id>" is a label of the list.
        copies.append({row.id, text(row.raw, "invoice_no"), row.contactName, row.total, row.date, row.raw});
    }
    // Stored before the merge below, which reads the tickets from the database again and so sees
    // this answer's copies.
    AppDatabase::shared().cacheRemoteSales(copies);
    m_lastRemote = remote;
    m_lastAnswered = true;
    setRows(listedRows(remote, search, true));

    // Fetches the receipt of the first server sale in the list and then stops; unsent tickets have
    // no id to ask for.
    for (const RemoteSale& row : std::as_const(m_rows)) {
        if (row.id > 0) {
            // The id is copied out and the loop is left right after the wait: m_rows may be
            // replaced meanwhile, so neither `row` nor the loop's iterators may be used again.
            const qint64 id = row.id;
            const QString bearer = *token;
            co_await InvoicePrintTemplate::shared().prefetchPrintReceipt(id, bearer);
            break;
        }
    }
    if (!self || seq != m_loadSeq)
        co_return;
    // Tests the merged list, so a local ticket of today is enough to stay on today. The repeat
    // runs with range 3, which does not meet this condition, so it does not repeat again.
    if (m_rows.isEmpty() && m_rangeIndex == 0) {
        // Nothing today: the month once. The reload clears the loading flag.
        m_filters.rangeIndex = 3;
        m_rangeIndex = 3;
        Q_EMIT filtersChanged();
        co_await loadOnce(token);
        co_return;
    }
    // The flag stays up through the prefetch. A load that was overtaken returns before this line
    // and leaves the flag to the newer one.
    setLoading(false);
}

// The best record available without a request: the cached payload of a server sale, else the row's
// own record, completed with the row's number, contact and total.
QJsonObject SalesController::localView(const RemoteSale& sale) const
{
    AppDatabase& db = AppDatabase::shared();
    QJsonObject local = sale.id > 0 ? db.cachedSalePayload(sale.id).value_or(sale.raw) : sale.raw;
    // A list label ("#<id>") is not the sale's number: it is not written in.
    const std::optional<QString> invoice =
        sale.invoiceNo == QLatin1Char('#') + QString::number(sale.id) ? std::nullopt : std::optional<QString>(sale.invoiceNo);
    local = db.hydrateInvoicePayload(local, invoice, sale.contactName, sale.total);
    // Later steps read the id from the detail. For an unsent ticket it is negative, which keeps
    // enrichInvoiceParties from caching it as a server sale.
    if (!local.contains(QStringLiteral("id")))
        local.insert(QStringLiteral("id"), sale.id);
    return local;
}

namespace {

// Puts the stored location object in, when it is a full one (3 keys or more).
std::optional<QJsonObject> applyLocation(QJsonObject& detail)
{
    const std::optional<qint64> id = JSONValue::idAt(detail, "location_id", "location");
    if (!id)
        return std::nullopt;
    std::optional<QJsonObject> location = AppDatabase::shared().locationPayload(*id);
    // A stored object with just an id and a name has 2 keys and is passed over, so it does not
    // replace a location the detail may already describe better.
    if (!location || location->size() < 3)
        return std::nullopt;
    detail.insert(QStringLiteral("location"), *location);
    return location;
}

} // namespace

// Shows the sale from local data before the first wait, then refines it in order, each step
// working on the detail the previous one published. A failed sale request does not end the
// sequence, but another opening does.
QCoro::Task<> SalesController::open(RemoteSale sale, std::optional<QString> token)
{
    const quint64 seq = ++m_openSeq;
    // Set directly instead of through setSelected, which would raise the sequence for a different
    // sale and make `seq` out of date at once.
    m_selected = sale;
    Q_EMIT selectedChanged();
    QJsonObject local = localView(sale);
    applyLocation(local);
    publishDetail(local);
    setShowDetail(true);

    if (!token || token->isEmpty() || !SyncEngine::shared().isOnline() || sale.id <= 0)
        co_return;

    QPointer<SalesController> self(this);
    const QString bearer = *token;
    try {
        const QString path = QStringLiteral("sell/") + QString::number(sale.id);
        const APIClient::Query none;
        const QJsonObject reply = co_await APIClient::shared().getJSON(path, none, bearer, this);
        if (!self || !openIsCurrent(seq))
            co_return;
        publishDetail(recordOf(reply));
    } catch (...) {
        // The local view stays; the enrichment below still runs on it.
    }
    // Checked again because a failed request also arrives here, without having passed the check
    // inside the try block.
    if (!self || !openIsCurrent(seq))
        co_return;
    co_await enrichProductNames(bearer, seq);
    if (!self || !openIsCurrent(seq))
        co_return;
    co_await enrichInvoiceParties(bearer, seq);
    if (!self || !openIsCurrent(seq))
        co_return;
    const qint64 id = sale.id;
    co_await InvoicePrintTemplate::shared().prefetchPrintReceipt(id, bearer);
}

// Puts the sale's unknown products into the local catalogue rather than into the detail.
// Publishing the unchanged detail afterwards makes its readers look again, and
// PaperLine::fromRecord then finds the names by product id.
QCoro::Task<> SalesController::enrichProductNames(QString token, quint64 seq)
{
    if (!m_detail)
        co_return;
    // A copy, since m_detail may be replaced during the request.
    const QJsonObject detail = *m_detail;
    AppDatabase& db = AppDatabase::shared();
    QStringList missing;
    for (const QJsonObject& line : JSONValue::toArray(detail.value(QStringLiteral("sell_lines")))) {
        const std::optional<std::int64_t> productId = JSONValue::toInt(line.value(QStringLiteral("product_id")));
        if (productId && !db.catalogItemByProduct(*productId))
            missing.append(QString::number(*productId));
    }
    if (missing.isEmpty()) {
        publishDetail(detail);
        co_return;
    }
    QPointer<SalesController> self(this);
    APIClient::Page page;
    try {
        const QString path = QStringLiteral("product");
        const APIClient::Query extra{{QStringLiteral("product_ids"), missing.join(QLatin1Char(','))},
                                     {QStringLiteral("per_page"), QStringLiteral("50")}};
        page = co_await APIClient::shared().paged(path, 1, 50, extra, token, this);
    } catch (...) {
        // The detail is published even when the request fails, provided this opening is still the
        // current one; the lines then keep their fallback names.
        if (self && openIsCurrent(seq))
            publishDetail(detail);
        co_return;
    }
    if (!self || !openIsCurrent(seq))
        co_return;
    for (const QJsonObject& product : std::as_const(page.items)) {
        const std::optional<std::int64_t> productId = JSONValue::toInt(product.value(QStringLiteral("id")));
        if (!productId)
            continue;
        // As the catalogue download does: a product not for sale gets no
        // counter row, and the stock flag is the server's.
        if (JSONValue::toInt(product.value(QStringLiteral("not_for_selling"))) == 1)
            continue;
        const QString name = JSONValue::textAt(product, "name").value_or(QStringLiteral("Producto"));
        const QString productSku = text(product, "sku");
        const std::optional<QString> image = JSONValue::textAt(product, "image_url");
        const QJsonValue stockFlag = product.value(QStringLiteral("enable_stock"));
        // A missing or null flag means stock is tracked. When the flag is given, only 1 turns it
        // on, so 0 gives false.
        const bool enableStock = stockFlag.isUndefined() || stockFlag.isNull() ? true : JSONValue::toInt(stockFlag) == 1;
        // Variations sit two levels down, in groups. Each becomes its own catalogue row under the
        // product's name, with the product's SKU when it has none of its own.
        for (const QJsonObject& group : JSONValue::toArray(product.value(QStringLiteral("product_variations")))) {
            for (const QJsonObject& variation : JSONValue::toArray(group.value(QStringLiteral("variations")))) {
                const std::optional<std::int64_t> variationId = JSONValue::toInt(variation.value(QStringLiteral("id")));
                if (!variationId)
                    continue;
                CatalogItem item;
                item.productId = *productId;
                item.variationId = *variationId;
                item.name = name;
                item.sku = JSONValue::textAt(variation, "sub_sku").value_or(productSku);
                item.productSku = productSku;
                item.price = JSONValue::toDouble(variation.value(QStringLiteral("sell_price_inc_tax")));
                item.qty = 0;
                item.enableStock = enableStock;
                item.imageURL = image;
                db.upsertCatalogItem(item, std::nullopt);
            }
        }
    }
    publishDetail(detail);
}

// Collects contact, location and warranty names in a copy and publishes them together. Each
// request has its own try block, so a failed contact does not prevent the warranties from being
// read, nor the result from being shown and cached.
QCoro::Task<> SalesController::enrichInvoiceParties(QString token, quint64 seq)
{
    if (!m_detail)
        co_return;
    QJsonObject d = *m_detail;
    applyLocation(d);
    QPointer<SalesController> self(this);

    const std::optional<std::int64_t> contactId = JSONValue::idAt(d, "contact_id", "contact");
    if (contactId) {
        try {
            const QString path = QStringLiteral("contactapi/") + QString::number(*contactId);
            const APIClient::Query none;
            const QJsonObject reply = co_await APIClient::shared().getJSON(path, none, token, this);
            const QJsonObject record = recordOf(reply);
            // recordOf may return the whole reply, for example an object holding just a message.
            // Without an id or a name it is not taken for a contact, and the one in the detail
            // stays.
            if (JSONValue::toInt(record.value(QStringLiteral("id"))) || record.value(QStringLiteral("name")).isString())
                d.insert(QStringLiteral("contact"), record);
        } catch (...) {
            // The contact stays as it was.
        }
        if (!self || !openIsCurrent(seq))
            co_return;
    }

    if (const std::optional<QJsonObject> location = applyLocation(d)) {
        // A business name already given as text is kept. Otherwise the location's name takes its
        // place, and when there is none the key is removed, so no null or other non-text value
        // remains.
        if (!d.value(QStringLiteral("business_name")).isString()) {
            if (location->contains(QStringLiteral("name")))
                d.insert(QStringLiteral("business_name"), location->value(QStringLiteral("name")));
            else
                d.remove(QStringLiteral("business_name"));
        }
    }

    try {
        const QString path = QStringLiteral("warranty");
        const APIClient::Query none;
        const APIClient::Page page = co_await APIClient::shared().paged(path, 1, 50, none, token, this);
        QJsonObject names;
        for (const QJsonObject& item : page.items) {
            const std::optional<std::int64_t> id = JSONValue::toInt(item.value(QStringLiteral("id")));
            if (!id)
                continue;
            const QString name = JSONValue::textAt(item, "name")
                                     .value_or(JSONValue::textAt(item, "description").value_or(QStringLiteral("Garantía")));
            // Keyed by the id as text, the way PaperLine::fromRecord looks it up: a warranty with
            // id 4 is stored under "4" and found by a line whose warranty_id is 4.
            names.insert(QString::number(*id), name);
        }
        // Inserted only after the page has been read, so a failed request does not replace names
        // already there with an empty map.
        d.insert(QStringLiteral("__warranties"), names);
    } catch (...) {
        // The warranty names stay as they were.
    }
    if (!self || !openIsCurrent(seq))
        co_return;

    publishDetail(d);
    std::optional<qint64> id = JSONValue::toInt(d.value(QStringLiteral("id")));
    if (!id && m_selected)
        id = m_selected->id;
    // An unsent ticket has a negative id and must not enter the cache of server sales.
    if (!id || *id <= 0)
        co_return;
    QString invoice = text(d, "invoice_no");
    // The row's number fills in for a missing one, unless it is merely the "#<id>" label.
    if (invoice.isEmpty() && m_selected && m_selected->invoiceNo != QLatin1Char('#') + QString::number(m_selected->id))
        invoice = m_selected->invoiceNo;
    const QString contact = m_selected ? m_selected->contactName : QString();
    const QString date = m_selected ? m_selected->date : QString();
    // A total the detail does not give either stays missing in the copy, not 0.
    const double total =
        JSONValue::toAmount(d.value(QStringLiteral("final_total"))).value_or(m_selected ? m_selected->total : qQNaN());
    // Keeps the enriched record, not just the server's first reply, so that localView can start
    // from it the next time this sale is opened, also offline.
    AppDatabase::shared().cacheRemoteSale(*id, invoice, contact, total, date, d);
}
