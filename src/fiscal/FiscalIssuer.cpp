#include "FiscalIssuer.h"

#include "FiscalLogging.h"
#include "core/FreshStart.h"
#include "backend/APIClient.h"
#include "backend/APIConfig.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QPointer>
#include <QCoro/QCoroSignal>
#include <QSettings>
#include <QTimer>

namespace {

const QString kLiveUuid = QStringLiteral("live");
const QString kServerPrefix = QStringLiteral("srv-");

const QString kMsgIdle = QStringLiteral("Esperando al servidor fiscal…");
const QString kRowColumns = QStringLiteral(
    "uuid,server_id,invoice_no,contact_name,total,status,status_label,cufe,document_number,last_error,wants_print");

bool isDecided(const QString& status)
{
    return status == u"authorized" || status == u"cancelled" || status == u"rejected" || status == u"failed";
}

// Hidden with the sync pane's discard button.
bool isDiscarded(const std::optional<FiscalQueueRow>& row)
{
    return row && row->status == u"cancelled";
}

// Reads fiscal rows with a WHERE/ORDER tail of the program's own; values only
// ever travel as binds. A store that is closed or fails reads as no rows.
QList<FiscalQueueRow> selectRows(const QString& tail, const QVariantList& binds)
{
    QList<FiscalQueueRow> rows;
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    if (!store)
        return rows;
    try {
        store->query(QStringLiteral("SELECT %1 FROM ob_fe %2").arg(kRowColumns, tail), binds,
                     [&rows](const SQLiteRow& r) {
                         FiscalQueueRow row;
                         row.uuid = r.text(0);
                         row.serverId = r.int64(1);
                         row.invoiceNo = r.text(2);
                         row.contactName = r.text(3);
                         row.total = r.real(4);
                         row.status = r.text(5);
                         row.statusLabel = r.text(6);
                         row.cufe = r.text(7);
                         row.documentNumber = r.text(8);
                         row.lastError = r.text(9);
                         row.wantsPrint = r.isOne(10);
                         rows.append(row);
                     });
    } catch (const std::exception& e) {
        qCWarning(lcFiscal) << "reading fiscal rows failed:" << e.what();
        rows.clear();
    }
    return rows;
}

void deleteRow(const QString& uuid)
{
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    if (!store)
        return;
    try {
        store->run(QStringLiteral("DELETE FROM ob_fe WHERE uuid=?"), {uuid});
    } catch (const std::exception& e) {
        qCWarning(lcFiscal) << "removing a fiscal copy failed:" << e.what();
    }
}

// The print settings as stored, for when the printing side has not installed
// its policy: the invoice or the fiscal copy after a sale.
bool storedPrintWish()
{
    const QVariantMap stored = QSettings().value(QStringLiteral("orbelpos_local_print_settings")).toMap();
    return stored.value(QStringLiteral("autoPrintInvoiceAfterSale")).toBool()
           || stored.value(QStringLiteral("sendFiscalAfterSale")).toBool();
}

} // namespace

FiscalIssuer* FiscalIssuer::shared()
{
    // Created on first use on the main thread and kept until the process
    // ends; the sync engine reaches it through the hooks registered here.
    static FiscalIssuer* instance = [] {
        auto* issuer = new FiscalIssuer();
        QObject::connect(&SyncEngine::shared(), &SyncEngine::accountSwitching, issuer, &FiscalIssuer::accountSwitching);
        QObject::connect(&SyncEngine::shared(), &SyncEngine::accountChanged, issuer, &FiscalIssuer::reload);
        // The push may have refused the sale the sheet waits for.
        QObject::connect(&SyncEngine::shared(), &SyncEngine::pendingOutboxChanged, issuer,
                         [issuer] { issuer->followUnsentSale(); });
        SyncEngine::shared().setFiscalHooks(
            [](const QString& uuid, std::optional<std::int64_t> serverId, std::optional<QString> invoice) {
                FiscalIssuer::shared()->saleSynced(uuid, serverId, invoice);
            },
            [] { return FiscalIssuer::shared()->processQueue(); });
        // As a program starting: nothing on show, nothing polled.
        FreshStart::add([issuer] { issuer->accountSwitching(); });
        return issuer;
    }();
    return instance;
}

FiscalIssuer::FiscalIssuer()
    : m_message(kMsgIdle)
{
    m_pollTimer = new QTimer(this);
    m_pollTimer->setSingleShot(true);
    reload();
}

FiscalIssuer::~FiscalIssuer() = default;

bool FiscalIssuer::shouldHandle(const QString& kind, double taxAmount, std::int64_t taxId, std::int64_t editedSaleId)
{
    if (kind != u"final")
        return false;
    if (!QSettings().value(QStringLiteral("orbelpos_facturacion_enabled"), false).toBool() || taxId == 0
        || taxAmount <= 0.00001)
        return false;
    return editedSaleId < 1 || !shared()->authorisedDocument(editedSaleId);
}

std::optional<FiscalIssuer::Row> FiscalIssuer::authorisedDocument(std::int64_t serverId) const
{
    if (serverId < 1)
        return std::nullopt;
    const QList<Row> rows = selectRows(QStringLiteral("WHERE server_id=? AND status='authorized' LIMIT 1"),
                                       {QVariant::fromValue<qint64>(serverId)});
    return rows.isEmpty() ? std::nullopt : std::optional<Row>(rows.first());
}

void FiscalIssuer::setShowWait(bool show)
{
    if (m_showWait == show)
        return;
    m_showWait = show;
    Q_EMIT showWaitChanged(show);
}

void FiscalIssuer::setShowQueue(bool show)
{
    if (m_showQueue == show)
        return;
    m_showQueue = show;
    Q_EMIT showQueueChanged(show);
}

void FiscalIssuer::setActive(const std::optional<Row>& row)
{
    m_active = row;
    Q_EMIT activeChanged();
}

void FiscalIssuer::tellPrintFailure(const QString& why)
{
    setMessage(why);
    setShowWait(true);
}

void FiscalIssuer::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged(message);
}

void FiscalIssuer::setBusyRuns(int runs)
{
    const bool was = busy();
    m_busyRuns = runs;
    if (was != busy())
        Q_EMIT busyChanged(busy());
}

int FiscalIssuer::openCount() const
{
    int count = 0;
    for (const Row& row : m_queue) {
        if (row.isOpen())
            ++count;
    }
    return count;
}

void FiscalIssuer::setInvoicePrintHook(InvoicePrintHook hook)
{
    m_printHook = std::move(hook);
}

void FiscalIssuer::setPrintPolicy(PrintPolicy policy)
{
    m_printPolicy = std::move(policy);
}

void FiscalIssuer::setPollInterval(std::chrono::milliseconds interval)
{
    m_pollInterval = interval;
}

// --- reading rows -----------------------------------------------------------

QList<FiscalIssuer::Row> FiscalIssuer::newestRows() const
{
    return AppDatabase::shared().fiscalJobs(false);
}

QList<FiscalIssuer::Row> FiscalIssuer::openRows() const
{
    return AppDatabase::shared().fiscalJobs(true);
}

std::optional<FiscalIssuer::Row> FiscalIssuer::fiscalJob(const QString& uuid) const
{
    const QList<Row> rows = selectRows(QStringLiteral("WHERE uuid=? LIMIT 1"), {uuid});
    return rows.isEmpty() ? std::nullopt : std::optional<Row>(rows.first());
}

// Rows of this Mac come before "srv-" copies, so a sale the server also lists
// is matched with its own row.
std::optional<FiscalIssuer::Row> FiscalIssuer::rowForServerId(std::int64_t serverId) const
{
    const QList<Row> rows = selectRows(
        QStringLiteral("WHERE server_id=? ORDER BY (substr(uuid,1,4)='srv-'), updated_at DESC LIMIT 1"),
        {QVariant::fromValue<qint64>(serverId)});
    return rows.isEmpty() ? std::nullopt : std::optional<Row>(rows.first());
}

void FiscalIssuer::reload()
{
    m_queue = newestRows();
    Q_EMIT queueChanged();
    if (m_active) {
        if (auto stored = fiscalJob(m_active->uuid))
            setActive(stored);
    }
}

bool FiscalIssuer::followUnsentSale()
{
    if (!m_active || m_active->serverId >= 1 || m_active->uuid == kLiveUuid)
        return false;
    const std::optional<Row> stored = fiscalJob(m_active->uuid);
    // Refused by the server: the sheet says so, with the server's reason,
    // instead of waiting for a send that will not come.
    if (!stored || stored->status != u"rejected")
        return false;
    reload();
    setActive(stored);
    setMessage(stored->lastError.isEmpty() ? stored->statusLabel : stored->lastError);
    return true;
}

// --- entry points -----------------------------------------------------------

void FiscalIssuer::beginSubmitting(const QString& invoice, const QString& contact, double total)
{
    setMessage(QStringLiteral("Enviando venta y documento fiscal…"));
    Row row;
    row.uuid = kLiveUuid;
    row.serverId = 0;
    row.invoiceNo = invoice;
    row.contactName = contact;
    row.total = total;
    row.status = QStringLiteral("queued");
    row.statusLabel = QStringLiteral("Enviando al servidor fiscal…");
    row.wantsPrint = false;
    setActive(row);
    setShowWait(true);
}

void FiscalIssuer::enqueueSale(const QString& uuid, std::int64_t serverId, const QString& invoice,
                               const QString& contact, double total, const QJsonObject& raw, bool waitOnScreen)
{
    if (!QSettings().value(QStringLiteral("orbelpos_facturacion_enabled"), false).toBool())
        return;
    // An authorised document is never replaced or asked for again: a new one
    // comes only from the server (its queue download updates the row).
    if (const std::optional<Row> issued = authorisedDocument(serverId); issued && issued->uuid != uuid)
        return;

    Row row;
    row.uuid = uuid;
    row.serverId = serverId;
    row.invoiceNo = invoice;
    row.contactName = contact;
    row.total = total;
    if (serverId < 1) {
        row.status = QStringLiteral("offline");
        row.statusLabel = QStringLiteral("En cola local · sin conexión");
    } else {
        row.status = QStringLiteral("queued");
        row.statusLabel = QStringLiteral("En cola fiscal");
    }
    row.cufe = JSONValue::toString(raw.value(QStringLiteral("cufe"))).value_or(QString());
    row.documentNumber = JSONValue::toString(raw.value(QStringLiteral("document_number"))).value_or(QString());
    row.wantsPrint = m_printPolicy ? m_printPolicy() : storedPrintWish();
    AppDatabase::shared().upsertFiscalJob(row);
    if (serverId >= 1)
        foldServerDuplicate(uuid, serverId);
    reload();

    if (waitOnScreen) {
        setActive(fiscalJob(uuid));
        setShowWait(true);
        startPolling();
    }
    if (serverId >= 1)
        startQueueRun();
}

void FiscalIssuer::saleSynced(const QString& uuid, std::optional<std::int64_t> serverId,
                              const std::optional<QString>& invoice)
{
    if (!serverId || *serverId < 1)
        return;
    if (!fiscalJob(uuid))
        return;
    AppDatabase::shared().attachFiscalServer(uuid, *serverId, invoice);
    foldServerDuplicate(uuid, *serverId);
    reload();

    if (m_showWait || QSettings().value(QStringLiteral("orbelpos_fiscal_wait_enabled"), false).toBool()) {
        setActive(fiscalJob(uuid));
        setShowWait(true);
        startPolling();
    }
    startQueueRun();
}

// A queue download made while the sale was still offline may have stored the
// same document as "srv-<id>". Once the sale's own row knows its server id, that
// copy is folded into it so the document is followed (and printed) once.
void FiscalIssuer::foldServerDuplicate(const QString& uuid, std::int64_t serverId)
{
    const QString copyUuid = kServerPrefix + QString::number(serverId);
    if (copyUuid == uuid)
        return;
    auto copy = fiscalJob(copyUuid);
    if (!copy)
        return;
    if (auto own = fiscalJob(uuid)) {
        if (own->status == u"queued" || own->status == u"offline") {
            own->status = copy->status;
            own->statusLabel = copy->statusLabel;
            own->lastError = copy->lastError;
        }
        own->cufe = copy->cufe;
        own->documentNumber = copy->documentNumber;
        AppDatabase::shared().upsertFiscalJob(*own);
    }
    deleteRow(copyUuid);
}

void FiscalIssuer::startQueueRun()
{
    QCoro::connect(processQueue(), this, [] {});
}

void FiscalIssuer::dismissWait()
{
    setShowWait(false);
    stopPolling();
}

// --- account switches -----------------------------------------------------------

FiscalIssuer::RunContext FiscalIssuer::currentContext() const
{
    return RunContext{m_accountGeneration, AppDatabase::shared().activeScopeID(), APIConfig::shared().baseURL()};
}

bool FiscalIssuer::stillCurrent(const RunContext& context) const
{
    return context.generation == m_accountGeneration && context.scope == AppDatabase::shared().activeScopeID()
           && context.server == APIConfig::shared().baseURL();
}

void FiscalIssuer::accountSwitching()
{
    // Runs in flight see the new generation when they resume and end
    // without a request or a write.
    ++m_accountGeneration;
    stopPolling();
    setShowWait(false);
    setActive(std::nullopt);
    setMessage(kMsgIdle);
}

// --- queue run --------------------------------------------------------------

QCoro::Task<> FiscalIssuer::processQueue()
{
    reload();
    if (!isOnline())
        co_return;
    if (accessToken().isEmpty())
        co_return;

    QPointer<FiscalIssuer> self(this);
    if (m_queueRunning) {
        // Joins the run in progress: one more pass after it, however many ask.
        m_queueRunAgain = true;
        co_await qCoro(this, &FiscalIssuer::queueRunsEnded);
        co_return;
    }
    m_queueRunning = true;
    setBusyRuns(m_busyRuns + 1);
    do {
        m_queueRunAgain = false;
        const QString token = accessToken();
        if (token.isEmpty() || !isOnline())
            break;
        // Each pass belongs to the account active when it starts; a switch
        // ends it, and a pass asked for by the next account starts afresh.
        const RunContext context = currentContext();
        co_await pullRemoteQueue(token, context);
        if (!self)
            co_return;
        if (stillCurrent(context)) {
            const QList<Row> rows = openRows();
            for (const Row& row : rows) {
                if (row.serverId <= 0)
                    continue;
                co_await tick(row, token, true, context);
                if (!self)
                    co_return;
                if (!stillCurrent(context))
                    break;
            }
        }
        if (stillCurrent(context))
            reload();
    } while (m_queueRunAgain);
    m_queueRunning = false;
    setBusyRuns(m_busyRuns - 1);
    Q_EMIT queueRunsEnded();
}

// --- polling ----------------------------------------------------------------

void FiscalIssuer::startPolling()
{
    stopPolling();
    const quint64 generation = m_pollGeneration;
    m_pollPasses = 0;
    m_pollRunning = true;
    Q_EMIT pollingChanged(true);
    QMetaObject::invokeMethod(this, [this, generation] { pollPass(generation); }, Qt::QueuedConnection);
}

void FiscalIssuer::stopPolling()
{
    ++m_pollGeneration;
    m_pollTimer->stop();
    m_pollTimer->disconnect(this);
    if (m_pollRunning) {
        m_pollRunning = false;
        Q_EMIT pollingChanged(false);
    }
}

void FiscalIssuer::finishPolling(quint64 generation)
{
    if (generation != m_pollGeneration)
        return;
    stopPolling();
}

void FiscalIssuer::pollPass(quint64 generation)
{
    if (generation != m_pollGeneration)
        return;
    if (!m_showWait || m_pollPasses >= kMaxPolls) {
        finishPolling(generation);
        return;
    }
    ++m_pollPasses;
    QCoro::connect(refreshActive(false), this, [this, generation] {
        if (generation != m_pollGeneration)
            return;
        if (m_active && isDecided(m_active->status)) {
            finishPolling(generation);
            return;
        }
        if (m_pollPasses >= kMaxPolls) {
            finishPolling(generation);
            return;
        }
        m_pollTimer->disconnect(this);
        connect(m_pollTimer, &QTimer::timeout, this, [this, generation] { pollPass(generation); });
        m_pollTimer->start(m_pollInterval);
    });
}

void FiscalIssuer::retryActive()
{
    QCoro::connect(refreshActive(true), this, [] {});
}

QCoro::Task<> FiscalIssuer::refreshActive(bool forceSend)
{
    if (!m_active)
        co_return;
    if (m_active->serverId < 1) {
        if (!followUnsentSale())
            setMessage(isOnline() ? QStringLiteral("La venta se está enviando al servidor…")
                                  : QStringLiteral("Sin conexión. La factura fiscal se emitirá al recuperar internet."));
        co_return;
    }
    const QString token = accessToken();
    if (token.isEmpty())
        co_return;

    setMessage(QStringLiteral("Consultando %1…").arg(taxName()));
    const Row before = *m_active;
    const RunContext context = currentContext();
    QPointer<FiscalIssuer> self(this);
    co_await tick(before, token, forceSend, context);
    if (!self || !stillCurrent(context))
        co_return;

    reload();
    // The sheet may have switched to another document while we waited; that
    // one is not ours to update.
    if (!m_active || m_active->uuid != before.uuid)
        co_return;
    Row row = fiscalJob(before.uuid).value_or(before);
    setActive(row);

    if (row.status == u"authorized") {
        setMessage(QStringLiteral("Documento fiscal autorizado."));
        // Without a printer hook the wish stays stored, so the invoice is
        // printed on a later refresh instead of being lost.
        if (row.wantsPrint && m_printHook) {
            // Cleared before printing, so that a refresh running alongside
            // this one cannot print the same invoice again.
            Row printed = row;
            printed.wantsPrint = false;
            AppDatabase::shared().upsertFiscalJob(printed);
            const QJsonObject raw{
                {QStringLiteral("invoice_no"), row.invoiceNo},
                {QStringLiteral("cufe"), row.cufe},
                {QStringLiteral("document_number"), row.documentNumber},
            };
            m_printHook(row.serverId, row.invoiceNo, row.contactName, row.total, raw);
        }
    } else if (row.status == u"offline") {
        setMessage(QStringLiteral("Sin conexión. Queda en la cola fiscal."));
    } else if (row.status == u"failed" || row.status == u"rejected") {
        setMessage(row.lastError.isEmpty() ? row.statusLabel : row.lastError);
    } else {
        setMessage(row.statusLabel.isEmpty() ? kMsgIdle : row.statusLabel);
    }
}

// --- server exchange ----------------------------------------------------------

QCoro::Task<> FiscalIssuer::tick(Row row, QString token, bool forceSend, RunContext context)
{
    QPointer<FiscalIssuer> self(this);
    // Each request goes out only while the account it is for is active: the
    // address is formed from the active server at sending time.
    if (!stillCurrent(context))
        co_return;
    // A document discarded on this computer is never sent or asked about again.
    if (isDiscarded(fiscalJob(row.uuid)))
        co_return;
    const QString base = QStringLiteral("sell/%1/").arg(row.serverId);
    if (forceSend) {
        // Whatever came of it, the status read next says where the document is.
        const QString path = base + QStringLiteral("fiscal-refresh");
        const WriteOutcome written = co_await APIClient::shared().post(path, QJsonObject(), token);
        if (!written.accepted())
            qCDebug(lcFiscal) << "fiscal re-send for sale" << row.serverId << "not taken:" << written.message();
        if (!self || !stillCurrent(context))
            co_return;
    }

    std::optional<QJsonObject> reply;
    std::exception_ptr failure;
    const quint64 ticket = ++m_statusTicket;
    try {
        reply = co_await APIClient::shared().getJSON(base + QStringLiteral("fiscal-status"), {}, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !stillCurrent(context))
        co_return;
    // A read asked later has already answered: this older answer is stale.
    if (m_statusAnswered.value(row.uuid) > ticket)
        co_return;
    m_statusAnswered.insert(row.uuid, ticket);

    // Other exchanges may have written this row while we waited (a print
    // mark, a newer status): build on what is stored now.
    const std::optional<Row> current = fiscalJob(row.uuid);
    if (isDiscarded(current))
        co_return;
    Row next = current.value_or(row);
    if (reply) {
        const QJsonValue dataValue = reply->value(QStringLiteral("data"));
        const QJsonObject d = dataValue.isObject() ? dataValue.toObject() : *reply;
        next.status = JSONValue::toString(d.value(QStringLiteral("status"))).value_or(next.status);
        if (JSONValue::toBool(d.value(QStringLiteral("waiting"))).value_or(false) && next.status == u"none")
            next.status = QStringLiteral("queued");
        if (auto label = JSONValue::toString(d.value(QStringLiteral("status_label"))))
            next.statusLabel = *label;
        else if (auto text = JSONValue::toString(d.value(QStringLiteral("message"))))
            next.statusLabel = *text;
        next.cufe = JSONValue::toString(d.value(QStringLiteral("cufe"))).value_or(next.cufe);
        next.documentNumber = JSONValue::toString(d.value(QStringLiteral("document_number"))).value_or(next.documentNumber);
        next.lastError = JSONValue::toString(d.value(QStringLiteral("error_message"))).value_or(QString());
    } else {
        next.lastError = errorText(failure);
        qCInfo(lcFiscal) << "fiscal status of sale" << row.serverId << "failed:" << next.lastError;
        // A decided document stays decided: a lost request says nothing new about it.
        if (next.isOpen()) {
            next.status = next.serverId < 1 ? QStringLiteral("offline") : QStringLiteral("queued");
            next.statusLabel = QStringLiteral("Reintento pendiente");
        }
    }
    AppDatabase::shared().upsertFiscalJob(next);
}

QCoro::Task<> FiscalIssuer::pullRemoteQueue(QString token, RunContext context)
{
    QPointer<FiscalIssuer> self(this);
    if (!stillCurrent(context))
        co_return;
    QJsonObject reply;
    try {
        reply = co_await APIClient::shared().getJSON(QStringLiteral("fiscal/queue"), {}, token);
    } catch (...) {
        qCInfo(lcFiscal) << "fiscal queue download failed:" << errorText(std::current_exception());
        co_return;
    }
    // The reply belongs to the account that asked; another one's store never gets it.
    if (!self || !stillCurrent(context))
        co_return;

    const QList<QJsonObject> entries = JSONValue::toArray(reply.value(QStringLiteral("data")));
    for (const QJsonObject& entry : entries) {
        std::optional<std::int64_t> id = JSONValue::toInt(entry.value(QStringLiteral("transaction_id")));
        if (!id)
            id = JSONValue::toInt(entry.value(QStringLiteral("id")));
        if (!id)
            continue;

        // A sale of this Mac that the server lists is followed under its own
        // uuid, so it is neither shown nor sent twice.
        std::optional<Row> existing = rowForServerId(*id);
        if (!existing)
            existing = fiscalJob(kServerPrefix + QString::number(*id));
        // The server's status never brings back a document discarded here.
        if (isDiscarded(existing))
            continue;

        Row row;
        row.uuid = existing ? existing->uuid : kServerPrefix + QString::number(*id);
        row.serverId = *id;
        row.invoiceNo = JSONValue::toString(entry.value(QStringLiteral("invoice_no")))
                            .value_or(existing ? existing->invoiceNo : QString());
        row.contactName = JSONValue::toString(entry.value(QStringLiteral("contact_name")))
                              .value_or(existing ? existing->contactName : QString());
        const double total = JSONValue::toDouble(entry.value(QStringLiteral("total")));
        row.total = total != 0 ? total : (existing ? existing->total : 0.0);
        row.status = JSONValue::toString(entry.value(QStringLiteral("status"))).value_or(QStringLiteral("queued"));
        row.statusLabel =
            JSONValue::toString(entry.value(QStringLiteral("status_label"))).value_or(QStringLiteral("En cola fiscal"));
        row.cufe = JSONValue::toString(entry.value(QStringLiteral("cufe"))).value_or(QString());
        row.documentNumber = JSONValue::toString(entry.value(QStringLiteral("document_number"))).value_or(QString());
        row.lastError = JSONValue::toString(entry.value(QStringLiteral("error_message"))).value_or(QString());
        row.wantsPrint = existing ? existing->wantsPrint : false;
        AppDatabase::shared().upsertFiscalJob(row);
    }
}

// --- environment --------------------------------------------------------------

QString FiscalIssuer::accessToken()
{
    return AuthSession::storedToken().value_or(QString());
}

bool FiscalIssuer::isOnline()
{
    return SyncEngine::shared().isOnline();
}

QString FiscalIssuer::taxName()
{
    const QString name = QSettings().value(QStringLiteral("orbelpos_active_tax_name")).toString();
    return name.isEmpty() ? QStringLiteral("Facturación electrónica") : name;
}
