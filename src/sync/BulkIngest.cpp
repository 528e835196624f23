#include "BulkIngest.h"

#include "sync/SyncRunContext.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace {

std::optional<QString> nestedName(const QJsonObject& row, const char* object, const char* key)
{
    const QJsonValue inner = row.value(QLatin1String(object));
    if (inner.isObject()) {
        return JSONValue::toString(inner.toObject().value(QLatin1String(key)));
    }
    return std::nullopt;
}

std::optional<QString> firstOf(std::optional<QString> a, std::optional<QString> b)
{
    return a ? a : b;
}

QString str(const QJsonObject& row, const char* key)
{
    return JSONValue::toString(row.value(QLatin1String(key))).value_or(QString());
}

double num(const QJsonObject& row, const char* key)
{
    return JSONValue::toDouble(row.value(QLatin1String(key)));
}

std::optional<std::int64_t> intOf(const QJsonObject& row, const char* key)
{
    return JSONValue::toInt(row.value(QLatin1String(key)));
}

} // namespace

struct BulkIngest::MappedPage {
    QList<AppDatabase::DatedCatalogItem> products;
    QList<AppDatabase::DatedContact> contacts;
    // Products the page lists as no longer for sale.
    QList<std::int64_t> notForSale;

    void fill(Kind kind, const QList<QJsonObject>& page)
    {
        if (kind == Kind::products) {
            products.reserve(page.size());
            for (const QJsonObject& row : page) {
                const ProductRows rows = productRows(row);
                if (rows.notForSale) {
                    if (const auto id = intOf(row, "id")) {
                        notForSale.append(*id);
                    }
                }
                for (const CatalogItem& item : rows.items) {
                    products.append({item, rows.updatedAt});
                }
            }
        } else if (kind == Kind::contacts) {
            contacts.reserve(page.size());
            for (const QJsonObject& row : page) {
                if (const auto contact = contactRow(row)) {
                    contacts.append({*contact, JSONValue::toString(row.value(QStringLiteral("updated_at")))});
                }
            }
        }
    }
};

void BulkIngest::Outcome::fail(int page, int code, const QString& why)
{
    const std::lock_guard lock(m_mutex);
    if (page > 0 && (!m_firstPage || page < *m_firstPage)) {
        m_firstPage = page;
    }
    if (!m_failed) {
        m_failed = true;
        m_code = code;
        m_why = why;
    }
}

bool BulkIngest::Outcome::failed() const
{
    const std::lock_guard lock(m_mutex);
    return m_failed;
}

std::optional<int> BulkIngest::Outcome::firstFailedPage() const
{
    const std::lock_guard lock(m_mutex);
    return m_firstPage;
}

void BulkIngest::Outcome::check() const
{
    const std::lock_guard lock(m_mutex);
    if (m_failed) {
        throw SyncSupport::StoreNotWritten(m_code, m_why);
    }
}

namespace {

// Undoes what a commit of the shared connection wrote so far; a commit
// that failed may have left its transaction open, which ends here too.
void undoCommit(SQLiteStore& store, const QString& savepoint)
{
    try {
        store.exec(QStringLiteral("ROLLBACK TO %1; RELEASE %1;").arg(savepoint));
    } catch (const std::exception&) {
        try {
            store.exec(QStringLiteral("ROLLBACK"));
        } catch (const std::exception&) {
            // No transaction was left open.
        }
    }
}

} // namespace

BulkIngest::BulkIngest(SyncRunContext& engine)
    : m_engine(engine)
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    m_pool.setObjectName(QStringLiteral("org.orbelpos.OrbelPos.ingest"));
    m_mapPool.setMaxThreadCount(2);
    m_mapPool.setObjectName(QStringLiteral("org.orbelpos.OrbelPos.ingest-map"));
    // One thread: a run's writes beside the queue land in the order given.
    m_sidePool.setMaxThreadCount(1);
    m_sidePool.setObjectName(QStringLiteral("org.orbelpos.OrbelPos.ingest-side"));
}

BulkIngest::~BulkIngest()
{
    discardQueued();
    waitForDone();
}

void BulkIngest::waitForDone()
{
    // A write may wait for its page's mapping; a mapping or a decoding never
    // waits for the ingest thread.
    m_pool.waitForDone();
    m_mapPool.waitForDone();
    // Its writes wait for the ingest thread's commit at most, never for
    // the pools above.
    m_sidePool.waitForDone();
}

QCoro::Task<> BulkIngest::ingest(Kind kind, QList<QJsonObject> page)
{
    if (m_engine.bootstrapReady()) {
        queue(kind, std::move(page));
        co_return;
    }
    co_await ingestNow(kind, std::move(page));
}

QCoro::Task<> BulkIngest::ingestNow(Kind kind, QList<QJsonObject> page)
{
    // Named future: a temporary in the co_await expression is destroyed
    // twice by GCC 12.
    QFuture<void> done = enqueuePage(kind, std::move(page), {}, 0);
    co_await done;
}

QFuture<void> BulkIngest::queue(Kind kind, QList<QJsonObject> page, Outcomes outcome, int number)
{
    return enqueuePage(kind, std::move(page), std::move(outcome), number);
}

QCoro::Task<> BulkIngest::flushContacts(bool wait)
{
    const quint64 generation = m_generation.load();
    const QString scope = m_engine.database().activeScopeID();
    auto job = [this, generation, scope] {
        if (!stale(generation, scope)) {
            m_engine.database().flushContactsCache();
        }
    };
    if (wait) {
        QFuture<void> done = runJob(job);
        co_await done;
    } else {
        startJob(job);
    }
}

QFuture<void> BulkIngest::submit(Kind kind, QList<QJsonObject> page, Outcomes outcome, int number)
{
    return enqueuePage(kind, std::move(page), std::move(outcome), number);
}

void BulkIngest::startJob(std::function<void()> job)
{
    std::lock_guard lock(m_pendingMutex);
    ++m_sequence;
    m_pool.start(std::move(job));
}

QFuture<void> BulkIngest::runJob(std::function<void()> job)
{
    std::lock_guard lock(m_pendingMutex);
    ++m_sequence;
    return QtConcurrent::run(&m_pool, std::move(job));
}

QFuture<void> BulkIngest::enqueuePage(Kind kind, QList<QJsonObject> page, Outcomes outcome, int number)
{
    const quint64 generation = m_generation.load();
    const QString scope = m_engine.database().activeScopeID();
    std::shared_ptr<MappedPage> mapped;
    QFuture<void> mapping;
    const qsizetype rowCount = page.size();
    if (!page.isEmpty() && (kind == Kind::products || kind == Kind::contacts)) {
        mapped = std::make_shared<MappedPage>();
        // The page's JSON goes with the mapping and is freed on its thread:
        // a hundred product trees cost the ingest thread more to free than
        // to write.
        mapping = QtConcurrent::run(&m_mapPool, [mapped, kind, rows = std::move(page)]() mutable {
            mapped->fill(kind, rows);
            rows = QList<QJsonObject>();
        });
    }
    std::lock_guard lock(m_pendingMutex);
    const quint64 sequence = ++m_sequence;
    m_pending.push_back({sequence, kind, std::move(page), rowCount, generation, scope, std::move(outcome), number,
                         std::move(mapped), std::move(mapping)});
    return QtConcurrent::run(&m_pool, [this, sequence] { writePending(sequence); });
}

void BulkIngest::writePending(quint64 sequence)
{
    // Rows written in one commit at most: the pages that piled up while the
    // previous commit ran, bounded so that one commit stays short.
    constexpr qsizetype kMostRowsPerCommit = 4000;
    std::vector<PendingPage> batch;
    {
        std::lock_guard lock(m_pendingMutex);
        // Jobs run in the order they were queued, so every page before this
        // one is taken; a later front means an earlier job wrote this page.
        if (m_pending.empty() || m_pending.front().sequence != sequence) {
            return;
        }
        batch.push_back(std::move(m_pending.front()));
        m_pending.pop_front();
        qsizetype rows = batch.back().rowCount;
        while (!m_pending.empty()) {
            const PendingPage& last = batch.back();
            const PendingPage& next = m_pending.front();
            if (next.sequence != last.sequence + 1 || next.kind != last.kind || next.generation != last.generation
                || next.scope != last.scope || rows + next.rowCount > kMostRowsPerCommit) {
                break;
            }
            rows += next.rowCount;
            batch.push_back(std::move(m_pending.front()));
            m_pending.pop_front();
        }
    }
    write(batch);
}

QCoro::Task<> BulkIngest::drain()
{
    // The queue is serial: a no-op job ends after everything queued before it.
    QFuture<void> done = runJob([] {});
    co_await done;
    // And the writes beside it (one thread, likewise in order).
    QFuture<void> beside = QtConcurrent::run(&m_sidePool, [] {});
    co_await beside;
}

void BulkIngest::discardQueued()
{
    ++m_generation;
}

bool BulkIngest::stale(quint64 generation, const QString& scope) const
{
    return generation != m_generation.load() || m_engine.database().activeScopeID() != scope;
}

namespace {

const QString passTable = QStringLiteral("CREATE TABLE IF NOT EXISTS ob_sku_pass(variation_id INTEGER PRIMARY KEY)");

} // namespace

void BulkIngest::beginFullProductPass(bool fresh)
{
    const quint64 generation = m_generation.load();
    const QString scope = m_engine.database().activeScopeID();
    startJob([this, fresh, generation, scope] {
        m_passOpen = false;
        QMutexLocker transaction(&m_engine.database().writeTransactionMutex());
        if (stale(generation, scope)) {
            return;
        }
        const std::shared_ptr<SQLiteStore> store = m_engine.database().store();
        if (!store || !store->isOpen()) {
            return;
        }
        try {
            store->exec(passTable);
            if (fresh) {
                store->exec(QStringLiteral("DELETE FROM ob_sku_pass"));
            }
            m_passOpen = true;
        } catch (const std::exception& e) {
            // Without the record nothing is swept at the end: no item is
            // removed on a guess.
            qCWarning(lcSync) << "catalogue pass not recorded:" << e.what();
        }
    });
}

void BulkIngest::abandonFullProductPass()
{
    startJob([this] { m_passOpen = false; });
}

QFuture<void> BulkIngest::countUnlisted(std::shared_ptr<qint64> unlisted)
{
    return runJob([this, unlisted] {
        *unlisted = 0;
        const std::shared_ptr<SQLiteStore> store = m_engine.database().store();
        if (!m_passOpen || !store || !store->isOpen()) {
            return;
        }
        try {
            store->query(QStringLiteral("SELECT COUNT(*) FROM ob_sku WHERE variation_id NOT IN "
                                        "(SELECT variation_id FROM ob_sku_pass)"),
                         {}, [&](const SQLiteRow& row) { *unlisted = row.int64(0); });
        } catch (const std::exception& e) {
            qCWarning(lcSync) << "catalogue pass not counted:" << e.what();
        }
    });
}

QFuture<void> BulkIngest::finishFullProductPass(bool sweep)
{
    const quint64 generation = m_generation.load();
    const QString scope = m_engine.database().activeScopeID();
    QFuture<void> indexed = runJob([this, generation, scope, sweep] {
        m_searchDue = false;
        if (m_passOpen) {
            m_passOpen = false;
            if (sweep) {
                sweepUnlisted(generation, scope);
            }
            m_searchDue = !stale(generation, scope);
        }
    });
    return indexed;
}

void BulkIngest::refreshCatalogSearchAfterPass()
{
    startJob([this] {
        if (!m_searchDue) {
            return;
        }
        m_searchDue = false;
        // A download into an empty catalogue writes without the search index's
        // change log and marks the index for a rebuild; until it is rebuilt
        // every counter search reads the whole catalogue. Rebuilt here, on this
        // queue, once the pass has every page.
        if (!m_engine.database().refreshCatalogSearch()) {
            qCWarning(lcSync) << "catalogue search index not brought up to date after the download";
        }
    });
}

void BulkIngest::queueMeta(QList<QPair<QString, QString>> values)
{
    writeMeta(std::move(values));
}

QFuture<void> BulkIngest::writeMeta(QList<QPair<QString, QString>> values, Outcomes outcome)
{
    return commitForAccount(
        Lane::queue, [values = std::move(values)](SQLiteStore& store) { writeKeys(store, values); },
        std::move(outcome));
}

void BulkIngest::writeKeys(SQLiteStore& store, const QList<QPair<QString, QString>>& values)
{
    for (const auto& [key, value] : values) {
        try {
            store.run(QStringLiteral("INSERT INTO ob_kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET "
                                     "value=excluded.value"),
                      {key, value});
        } catch (const std::exception& e) {
            qCWarning(lcSync) << "store key not written:" << key << e.what();
        }
    }
}

QFuture<void> BulkIngest::runForAccount(Lane lane, std::function<void()> job, Outcomes outcome)
{
    const quint64 generation = m_generation.load();
    const QString scope = m_engine.database().activeScopeID();
    auto guarded = [this, job = std::move(job), generation, scope, outcome] {
        // Checked under the lock an account switch takes, and run under it.
        QMutexLocker transaction(&m_engine.database().writeTransactionMutex());
        if (stale(generation, scope)) {
            if (outcome) {
                outcome->fail(0, 0, QStringLiteral("account changed"));
            }
            return;
        }
        if (!outcome) {
            job();
            return;
        }
        if (outcome->failed()) {
            return;
        }
        const std::shared_ptr<SQLiteStore> store = m_engine.database().store();
        if (!store || !store->isOpen()) {
            outcome->fail(0, -1, QStringLiteral("closed"));
            return;
        }
        // Under the write lock, so that the faults counted are this job's.
        const quint64 before = store->fileFaults().count;
        job();
        const SQLiteStore::FileFaults after = store->fileFaults();
        if (after.count != before) {
            outcome->fail(0, after.code, after.message);
        }
    };
    return inLane(lane, std::move(guarded));
}

QFuture<void> BulkIngest::inLane(Lane lane, std::function<void()> job)
{
    if (lane == Lane::queue) {
        return runJob(std::move(job));
    }
    if (m_engine.bootstrapReady()) {
        // Later runs write them at once, as they always did: an account
        // switch then never waits behind them.
        job();
        return QtFuture::makeReadyFuture();
    }
    return QtConcurrent::run(&m_sidePool, std::move(job));
}

QFuture<void> BulkIngest::commitForAccount(Lane lane, std::function<void(SQLiteStore&)> write, Outcomes outcome)
{
    const quint64 generation = m_generation.load();
    const QString scope = m_engine.database().activeScopeID();
    auto job = [this, write = std::move(write), outcome, generation, scope] {
        QMutexLocker transaction(&m_engine.database().writeTransactionMutex());
        if (stale(generation, scope)) {
            if (outcome) {
                outcome->fail(0, 0, QStringLiteral("account changed"));
            }
            return;
        }
        // What follows a write that failed does not vouch for it.
        if (outcome && outcome->failed()) {
            return;
        }
        const std::shared_ptr<SQLiteStore> store = m_engine.database().store();
        if (!store || !store->isOpen()) {
            if (outcome) {
                outcome->fail(0, -1, QStringLiteral("closed"));
            }
            return;
        }
        const quint64 before = store->fileFaults().count;
        auto refused = [&](const QString& what, const char* why) {
            const SQLiteStore::FileFaults faults = store->fileFaults();
            qCWarning(lcSync) << what << why;
            if (outcome) {
                outcome->fail(0, faults.count != before ? faults.code : -1, why);
            }
        };
        const QString savepoint = QStringLiteral("orbel_run_writes");
        try {
            store->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        } catch (const std::exception& e) {
            refused(QStringLiteral("store writes not begun:"), e.what());
            return;
        }
        try {
            write(*store);
        } catch (const std::exception& e) {
            undoCommit(*store, savepoint);
            refused(QStringLiteral("store writes undone:"), e.what());
            return;
        }
        const SQLiteStore::FileFaults faults = store->fileFaults();
        if (faults.count != before) {
            // A statement the file refused: the rest is undone with it, so
            // nothing here claims more than the store holds.
            undoCommit(*store, savepoint);
            refused(QStringLiteral("store writes undone:"), faults.message.toUtf8().constData());
            return;
        }
        try {
            store->exec(QStringLiteral("RELEASE ") + savepoint);
        } catch (const std::exception& e) {
            undoCommit(*store, savepoint);
            refused(QStringLiteral("store writes not committed:"), e.what());
        }
    };
    return inLane(lane, std::move(job));
}

void BulkIngest::sweepUnlisted(quint64 generation, const QString& scope)
{
    // Outside another thread's transaction, which could roll it back; and
    // the account checked under the lock an account switch takes, so that
    // the sweep never reaches the next account's catalogue.
    QMutexLocker transaction(&m_engine.database().writeTransactionMutex());
    if (stale(generation, scope)) {
        return;
    }
    const std::shared_ptr<SQLiteStore> store = m_engine.database().store();
    if (!store || !store->isOpen()) {
        return;
    }
    QList<std::int64_t> gone;
    try {
        store->query(QStringLiteral("SELECT variation_id FROM ob_sku WHERE variation_id NOT IN "
                                    "(SELECT variation_id FROM ob_sku_pass)"),
                     {}, [&](const SQLiteRow& row) { gone.append(row.int64(0)); });
        for (const std::int64_t id : gone) {
            store->run(QStringLiteral("DELETE FROM ob_sku WHERE variation_id=?"), {QVariant::fromValue<qint64>(id)});
        }
        store->exec(QStringLiteral("DELETE FROM ob_sku_pass"));
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "catalogue sweep failed:" << e.what();
        return;
    }
    if (!gone.isEmpty()) {
        qCInfo(lcSync) << "removed" << gone.size() << "catalogue items the server no longer sells";
    }
}

void BulkIngest::write(std::vector<PendingPage>& pages)
{
    const quint64 generation = pages.front().generation;
    const QString& scope = pages.front().scope;
    auto fail = [&pages](int code, const QString& why) {
        for (const PendingPage& p : pages) {
            if (p.outcome) {
                p.outcome->fail(p.number, code, why);
            }
        }
    };
    AppDatabase& db = m_engine.database();
    // One commit for the rows of the pages taken together instead of one per
    // row. The connection is shared: the transaction is held from its
    // savepoint to its release, so no other thread's savepoint opens inside
    // it (a release here would commit half of it) nor around a part of it (a
    // rollback there would undo this page's rows). An account switch takes
    // it too: the account checked under it is the one written.
    QMutexLocker transaction(&db.writeTransactionMutex());
    if (stale(generation, scope)) {
        // Another account's pages: not stored here, nor counted as stored.
        fail(0, QStringLiteral("account changed"));
        return;
    }
    const bool empty = std::all_of(pages.begin(), pages.end(), [](const PendingPage& p) { return p.rowCount == 0; });
    if (empty) {
        return;
    }
    const std::shared_ptr<SQLiteStore> store = db.store();
    if (!store || !store->isOpen()) {
        fail(-1, QStringLiteral("closed"));
        return;
    }
    // The writers log a refused row and go on: what the file refused under
    // this lock is counted by the store.
    const quint64 before = store->fileFaults().count;
    const QString savepoint = QStringLiteral("orbel_ingest_page");
    bool inTransaction = false;
    try {
        store->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        inTransaction = true;
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "page written row by row:" << e.what();
    }
    writeRows(pages, *store);
    SQLiteStore::FileFaults faults = store->fileFaults();
    bool stored = faults.count == before;
    QString why = faults.message;
    if (inTransaction) {
        if (!stored) {
            // A page is stored whole or not at all: its cursor and its pass
            // record then never claim a row the store lacks.
            undoCommit(*store, savepoint);
        } else {
            try {
                store->exec(QStringLiteral("RELEASE ") + savepoint);
            } catch (const std::exception& e) {
                undoCommit(*store, savepoint);
                faults = store->fileFaults();
                stored = false;
                why = QString::fromUtf8(e.what());
            }
        }
    }
    if (!stored) {
        qCWarning(lcSync) << "pages not stored:" << pages.size() << "from page" << pages.front().number << why;
        if (pages.front().kind == Kind::products) {
            // The pass lacks these pages: nothing may be swept on its word.
            m_passOpen = false;
        }
        fail(faults.count != before ? faults.code : -1, why);
    }
}

void BulkIngest::writeRows(std::vector<PendingPage>& pages, SQLiteStore& storeRef)
{
    const Kind kind = pages.front().kind;
    SQLiteStore* store = &storeRef;
    AppDatabase& db = m_engine.database();
    // The rows of every page, for the kinds written row by row.
    QList<QJsonObject> page;
    if (kind != Kind::products && kind != Kind::contacts) {
        for (const PendingPage& p : pages) {
            page.append(p.rows);
        }
    }
    // A page's mapped rows, mapped here when its mapping was not started.
    auto mappedRows = [&pages](qsizetype n) -> MappedPage& {
        PendingPage& p = pages.at(std::size_t(n));
        if (!p.mapped) {
            p.mapped = std::make_shared<MappedPage>();
            p.mapped->fill(p.kind, p.rows);
        } else {
            p.mapping.waitForFinished();
        }
        return *p.mapped;
    };
    switch (kind) {
    case Kind::products: {
        // One bulk call per page; every row keeps its product's updated-at.
        // Moved, not copied: each page's rows are its own.
        QList<AppDatabase::DatedCatalogItem> items;
        QList<std::int64_t> notForSale;
        for (qsizetype n = 0; n < qsizetype(pages.size()); ++n) {
            MappedPage& mapped = mappedRows(n);
            if (items.isEmpty()) {
                items = std::move(mapped.products);
            } else {
                items.append(std::move(mapped.products));
            }
            notForSale.append(mapped.notForSale);
        }
        db.upsertDatedCatalogItems(items);
        if (m_passOpen && !items.isEmpty()) {
            // Recorded in the page's own commit: a resumed pass knows exactly
            // which pages reached the store.
            try {
                store->runBatch(
                    QStringLiteral("INSERT OR IGNORE INTO ob_sku_pass(variation_id) VALUES(?)"), items.size(),
                    [&](SQLiteBinder& bind, qsizetype n) { bind.int64(1, items.at(n).first.variationId); },
                    [](qsizetype, const QString& message) { qCWarning(lcSync) << "pass row skipped:" << message; });
            } catch (const std::exception& e) {
                // The sweep would then remove what this page brought.
                qCWarning(lcSync) << "catalogue pass record lost, no sweep:" << e.what();
                m_passOpen = false;
            }
        }
        if (m_passOpen && !notForSale.isEmpty()) {
            // Listed as no longer for sale: an earlier reading of the pass
            // that saw it on sale does not keep it.
            try {
                store->runBatch(
                    QStringLiteral("DELETE FROM ob_sku_pass WHERE variation_id IN "
                                   "(SELECT variation_id FROM ob_sku WHERE product_id=?)"),
                    notForSale.size(), [&](SQLiteBinder& bind, qsizetype n) { bind.int64(1, notForSale.at(n)); },
                    [](qsizetype, const QString& message) { qCWarning(lcSync) << "pass row kept:" << message; });
            } catch (const std::exception& e) {
                qCWarning(lcSync) << "catalogue pass record not updated:" << e.what();
            }
        }
        break;
    }
    case Kind::contacts: {
        QList<AppDatabase::DatedContact> contacts;
        for (qsizetype n = 0; n < qsizetype(pages.size()); ++n) {
            if (contacts.isEmpty()) {
                contacts = std::move(mappedRows(n).contacts);
            } else {
                contacts.append(std::move(mappedRows(n).contacts));
            }
        }
        db.upsertContacts(contacts);
        break;
    }
    case Kind::sales:
        for (const QJsonObject& row : page) {
            if (const auto sale = saleRow(row)) {
                db.cacheRemoteSale(sale->id, sale->invoiceNo, sale->contactName, sale->total, sale->date, row);
            }
        }
        break;
    case Kind::repairJobs:
        for (const QJsonObject& row : page) {
            if (const auto id = intOf(row, "id")) {
                db.cacheRepairJob(*id, row);
            }
        }
        break;
    case Kind::expenses:
        for (const QJsonObject& row : page) {
            if (const auto id = intOf(row, "id")) {
                db.cacheRemoteExpense(*id, row);
            }
        }
        break;
    }
}

BulkIngest::ProductRows BulkIngest::productRows(const QJsonObject& product)
{
    ProductRows out;
    const auto id = intOf(product, "id");
    if (!id) {
        return out;
    }
    if (intOf(product, "not_for_selling") == 1) {
        out.notForSale = true;
        return out;
    }
    // Read as it may be shown, and no longer: every sort, search and screen
    // after this sees the bounded name.
    const QString productName = DisplayFormat::outsideName(
        JSONValue::toString(product.value(QStringLiteral("name"))).value_or(QStringLiteral("Producto")));
    CatalogItem base;
    base.productId = *id;
    base.categoryName = firstOf(nestedName(product, "category", "name"),
                                JSONValue::toString(product.value(QStringLiteral("category_name"))));
    base.subCategoryName = firstOf(nestedName(product, "sub_category", "name"),
                                   JSONValue::toString(product.value(QStringLiteral("sub_category_name"))));
    base.brandName = firstOf(nestedName(product, "brand", "name"), JSONValue::toString(product.value(QStringLiteral("brand"))));
    base.unitName = firstOf(firstOf(nestedName(product, "unit", "short_name"), nestedName(product, "unit", "actual_name")),
                            JSONValue::toString(product.value(QStringLiteral("unit"))));
    base.enableStock = intOf(product, "enable_stock") == 1;
    base.imageURL = JSONValue::toString(product.value(QStringLiteral("image_url")));
    out.updatedAt = JSONValue::toString(product.value(QStringLiteral("updated_at")));
    const QString productSku = str(product, "sku");

    for (const QJsonObject& group : JSONValue::toArray(product.value(QStringLiteral("product_variations")))) {
        for (const QJsonObject& variation : JSONValue::toArray(group.value(QStringLiteral("variations")))) {
            const auto variationId = intOf(variation, "id");
            if (!variationId) {
                continue;
            }
            CatalogItem item = base;
            item.variationId = *variationId;
            const QString variationName = DisplayFormat::outsideName(str(variation, "name"));
            item.name = (variationName.isEmpty() || variationName.toUpper() == QLatin1String("DUMMY"))
                            ? productName
                            : productName + QStringLiteral(" · ") + variationName;
            item.sku = JSONValue::toString(variation.value(QStringLiteral("sub_sku"))).value_or(productSku);
            item.productSku = productSku;
            item.price = CatalogItem::salePrice(variation);
            item.purchasePrice = num(variation, "dpp_inc_tax");
            if (item.purchasePrice == 0) {
                item.purchasePrice = num(variation, "default_purchase_price");
            }
            double qty = 0;
            for (const QJsonObject& detail :
                 JSONValue::toArray(variation.value(QStringLiteral("variation_location_details")))) {
                qty += JSONValue::toQuantity(detail.value(QStringLiteral("qty_available")));
            }
            item.qty = qty;
            out.items.append(std::move(item));
        }
    }
    if (out.items.isEmpty()) {
        CatalogItem item = base;
        item.variationId = *id;
        item.name = productName;
        item.sku = productSku;
        // No variation, so no price the server gave: missing, as the
        // catalogue stores it, never sold at $0.00.
        item.price = std::numeric_limits<double>::quiet_NaN();
        item.qty = 0;
        item.purchasePrice = 0;
        out.items.append(std::move(item));
    }
    return out;
}

std::optional<LocalContact> BulkIngest::contactRow(const QJsonObject& row)
{
    const auto id = intOf(row, "id");
    if (!id) {
        return std::nullopt;
    }
    LocalContact contact;
    contact.id = *id;
    contact.name = SyncSupport::contactDisplayName(row, *id);
    contact.type = JSONValue::toString(row.value(QStringLiteral("type"))).value_or(QStringLiteral("customer"));
    contact.mobile = firstOf(JSONValue::toString(row.value(QStringLiteral("mobile"))),
                             JSONValue::toString(row.value(QStringLiteral("contact_no"))))
                         .value_or(QString());
    // Asked for with the dues: one the row lacks, or gives as no money can
    // be, is missing, never 0.
    contact.sellDue = JSONValue::toAmount(row.value(QStringLiteral("sell_due"))).value_or(qQNaN());
    contact.purchaseDue = JSONValue::toAmount(row.value(QStringLiteral("purchase_due"))).value_or(qQNaN());
    const QJsonValue isDefault = row.value(QStringLiteral("is_default"));
    contact.isDefault = (isDefault.isBool() && isDefault.toBool()) || (isDefault.isDouble() && isDefault.toDouble() == 1);
    return contact;
}

std::optional<BulkIngest::SaleRow> BulkIngest::saleRow(const QJsonObject& row)
{
    const auto id = intOf(row, "id");
    if (!id) {
        return std::nullopt;
    }
    SaleRow sale;
    sale.id = *id;
    QString contact = str(row, "contact_name");
    if (contact.isEmpty() && row.value(QStringLiteral("contact")).isObject()) {
        const QJsonObject inner = row.value(QStringLiteral("contact")).toObject();
        contact = firstOf(JSONValue::toString(inner.value(QStringLiteral("name"))),
                          JSONValue::toString(inner.value(QStringLiteral("supplier_business_name"))))
                      .value_or(QString());
    }
    sale.contactName = contact.isEmpty() ? QStringLiteral("—") : contact;
    sale.invoiceNo = JSONValue::toString(row.value(QStringLiteral("invoice_no"))).value_or(QStringLiteral("#%1").arg(*id));
    sale.total = num(row, "final_total");
    sale.date = str(row, "transaction_date");
    return sale;
}
