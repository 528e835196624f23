#include "store/AppDatabase.h"

#include "core/JSONValue.h"
#include "core/FreshStart.h"
#include "store/LocalVault.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/DeferredStoreOpening.h"
#include "store/StoreLogging.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace {

const char kLegacyScopeKey[] = "orbelpos_legacy_database_scope_v1";
const char kPrimaryBusinessPrefix[] = "orbelpos_primary_business_";

const char kScopeUnavailable[] =
    "No se pudo abrir la base de datos local de esta cuenta, así que no se puede vender ni guardar nada por "
    "ahora (nada de lo ya guardado se ha perdido).";

// The blocking message with the reason the store gave, in Spanish where the
// vault gave one (the Secret Service did not answer, the sealed copy is
// damaged, ...).
QString unavailableMessage(const std::exception& error)
{
    QString reason;
    if (const auto* vault = dynamic_cast<const VaultError*>(&error))
        reason = vault->message();
    else if (const auto* sqlite = dynamic_cast<const SQLiteError*>(&error))
        reason = QStringLiteral("la base de datos respondió: %1").arg(sqlite->message());
    else
        reason = QString::fromLocal8Bit(error.what());
    QString message = QString::fromUtf8(kScopeUnavailable);
    if (!reason.isEmpty())
        message += QStringLiteral("\n\nMotivo: ") + reason;
    return message;
}

AppDatabase::ScopeFailure failureKind(const std::exception& error)
{
    if (const auto* vault = dynamic_cast<const VaultError*>(&error)) {
        switch (vault->kind()) {
        case VaultError::Kind::keyMissing: return AppDatabase::ScopeFailure::keyMissing;
        case VaultError::Kind::copyUnreadable: return AppDatabase::ScopeFailure::copyUnreadable;
        case VaultError::Kind::keyringUnavailable: return AppDatabase::ScopeFailure::keyringUnavailable;
        case VaultError::Kind::other: break;
        }
    }
    return AppDatabase::ScopeFailure::other;
}

// Server copies of sales are looked up by server id and their lines by sale;
// the outbox is counted and read by status, and the sales counted per
// contact ("Más facturas"), which the rows' large payloads would otherwise
// make a walk through every sale ever sent. Run apart from
// the schema so that an older file's failure here stops nothing else.
const char kLookupIndexes[] = R"SQL(
CREATE INDEX IF NOT EXISTS idx_ob_ticket_server ON ob_ticket(server_id);
CREATE INDEX IF NOT EXISTS idx_ob_ticket_line_sale ON ob_ticket_line(sale_uuid);
CREATE INDEX IF NOT EXISTS idx_ob_ticket_contact ON ob_ticket(contact_id);
CREATE INDEX IF NOT EXISTS idx_ob_spool_status ON ob_spool(status);
)SQL";

// What a contacts search compares: the name and the mobile number folded
// as LIKE folds them (ASCII letters), so that a search finds the same rows
// comparing bytes (instr) instead of matching a pattern against two
// columns; and a trigram index of that text, from which a search of three
// characters or more reads its few candidates instead of walking every
// contact (AppDatabaseContacts.cpp). The text ends in two U+0001 marks, so
// that every two-character piece of it starts some trigram (found through
// the index's list of terms). Triggers keep both, whoever writes the
// contacts; rows stored before they existed get their text here. The index
// only narrows the rows: the text itself decides. Made after the column
// exists.
const char kContactSearch[] = R"SQL(
CREATE TRIGGER IF NOT EXISTS ob_party_search_ai AFTER INSERT ON ob_party BEGIN
  UPDATE ob_party SET search_text=lower(new.name)||char(10)||lower(IFNULL(new.mobile,''))||char(1,1) WHERE id=new.id; END;
CREATE TRIGGER IF NOT EXISTS ob_party_search_au AFTER UPDATE OF name,mobile ON ob_party BEGIN
  UPDATE ob_party SET search_text=lower(new.name)||char(10)||lower(IFNULL(new.mobile,''))||char(1,1) WHERE id=new.id; END;
UPDATE ob_party SET search_text=lower(name)||char(10)||lower(IFNULL(mobile,''))||char(1,1) WHERE search_text IS NULL;
)SQL";
// The trigram index and its triggers, all or nothing: a store without it
// still searches the text.
const char kContactSearchIndex[] = R"SQL(
CREATE VIRTUAL TABLE IF NOT EXISTS ob_party_fts USING fts5(search_text, content='', tokenize='trigram case_sensitive 1');
CREATE VIRTUAL TABLE IF NOT EXISTS ob_party_terms USING fts5vocab(ob_party_fts, 'row');
CREATE TRIGGER IF NOT EXISTS ob_party_fts_au AFTER UPDATE OF search_text ON ob_party BEGIN
  INSERT INTO ob_party_fts(ob_party_fts,rowid,search_text) SELECT 'delete',old.id,old.search_text
    WHERE old.search_text IS NOT NULL;
  INSERT INTO ob_party_fts(rowid,search_text) SELECT new.id,new.search_text WHERE new.search_text IS NOT NULL; END;
CREATE TRIGGER IF NOT EXISTS ob_party_fts_ad AFTER DELETE ON ob_party WHEN old.search_text IS NOT NULL BEGIN
  INSERT INTO ob_party_fts(ob_party_fts,rowid,search_text) VALUES('delete',old.id,old.search_text); END;
)SQL";
// A trigram index made just now holds the rows stored before it.
const char kContactSearchFill[] = R"SQL(
INSERT INTO ob_party_fts(ob_party_fts) VALUES('delete-all');
INSERT INTO ob_party_fts(rowid,search_text) SELECT id,search_text FROM ob_party WHERE search_text IS NOT NULL;
)SQL";

// The contacts list pages by name and by debt on every keystroke of a
// search. Each order has an index that holds every listed column and the
// searched text, so a page walks the index and stops at its last row, never
// touching the table or sorting all matches; the walk-in customer, read
// apart for the A-Z page, has a one-row index of its own. They replace the
// indexes without the searched text. Made after the due, default, search
// and missing-due columns exist; those made before the missing dues were
// kept (kContactIndexesBeforeMissingDues) are made again.
const char kContactIndexes[] = R"SQL(
CREATE INDEX IF NOT EXISTS idx_ob_party_search
  ON ob_party(name COLLATE NOCASE, type, search_text, mobile, is_default, sell_due, purchase_due, dues_missing);
DROP INDEX IF EXISTS idx_ob_party_name;
CREATE INDEX IF NOT EXISTS idx_ob_party_default
  ON ob_party(name COLLATE NOCASE, type, mobile, is_default, sell_due, purchase_due, dues_missing) WHERE is_default=1;
CREATE INDEX IF NOT EXISTS idx_ob_party_debt_search
  ON ob_party((sell_due+purchase_due) DESC, name COLLATE NOCASE, type, search_text, mobile, is_default, sell_due,
              purchase_due, dues_missing)
  WHERE sell_due>0.009 OR purchase_due>0.009 OR dues_missing<>0;
DROP INDEX IF EXISTS idx_ob_party_debt;
)SQL";
// The contact indexes of files written before the missing dues: they lack
// the column (and the debt index the contacts whose due is missing).
const char kContactIndexesBeforeMissingDues[] =
    "SELECT name FROM sqlite_master WHERE type='index' AND name IN "
    "('idx_ob_party_search','idx_ob_party_default','idx_ob_party_debt_search') AND sql NOT LIKE '%dues_missing%'";

// The catalogue's name order for the counter's search and grid: the searched
// columns sit beside the name, so a search walks the index in order, tests
// each row there and reads only the rows it keeps (no sort of thousands of
// matches, no read of the rows it drops). Ties in name go by id, as the
// plain name index ordered them. It replaces that index (one index on the
// name, not two, for the downloads to keep up); made after the added columns
// exist.
const char kCatalogNameIndex[] = R"SQL(
CREATE INDEX IF NOT EXISTS idx_ob_sku_name_cover
  ON ob_sku(name, variation_id, not_for_selling, sku, category_name, brand_name);
DROP INDEX IF EXISTS idx_ob_sku_name;
)SQL";

const char kMainSchema[] = R"SQL(
CREATE TABLE IF NOT EXISTS ob_kv(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS ob_desk(id INTEGER PRIMARY KEY, name TEXT NOT NULL, json TEXT);
CREATE TABLE IF NOT EXISTS ob_levy(id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS ob_sku(
  variation_id INTEGER PRIMARY KEY,
  product_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  sku TEXT,
  price REAL NOT NULL DEFAULT 0,
  qty REAL NOT NULL DEFAULT 0,
  enable_stock INTEGER NOT NULL DEFAULT 1,
  not_for_selling INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT,
  image_url TEXT
);
CREATE INDEX IF NOT EXISTS idx_ob_sku_code ON ob_sku(sku);
CREATE TABLE IF NOT EXISTS ob_party(id INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT, mobile TEXT, updated_at TEXT);
CREATE TABLE IF NOT EXISTS ob_ticket(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT UNIQUE NOT NULL,
  invoice_no TEXT,
  location_id INTEGER,
  contact_id INTEGER,
  contact_name TEXT,
  total REAL NOT NULL,
  status TEXT NOT NULL,
  server_id INTEGER,
  created_at TEXT NOT NULL,
  payload TEXT
);
CREATE TABLE IF NOT EXISTS ob_ticket_line(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sale_uuid TEXT NOT NULL,
  product_id INTEGER,
  variation_id INTEGER,
  name TEXT,
  qty REAL,
  price REAL
);
CREATE TABLE IF NOT EXISTS ob_spool(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT UNIQUE NOT NULL,
  kind TEXT NOT NULL,
  payload TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'queued',
  attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS ob_gasto(
  uuid TEXT PRIMARY KEY,
  server_id INTEGER,
  ref_no TEXT,
  title TEXT,
  total REAL NOT NULL DEFAULT 0,
  payment_status TEXT NOT NULL DEFAULT 'due',
  transaction_date TEXT,
  sync_status TEXT NOT NULL DEFAULT 'synced',
  last_error TEXT,
  payload TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_ob_gasto_server ON ob_gasto(server_id) WHERE server_id IS NOT NULL;
CREATE TABLE IF NOT EXISTS ob_gasto_rubro(id INTEGER PRIMARY KEY, name TEXT NOT NULL, parent_id INTEGER);
CREATE TABLE IF NOT EXISTS ob_gasto_staff(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ob_taller(
  id INTEGER PRIMARY KEY,
  job_no TEXT,
  customer TEXT,
  serial_no TEXT,
  status_name TEXT,
  status_color TEXT,
  estimated_cost REAL NOT NULL DEFAULT 0,
  created_at TEXT,
  payload TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS ob_adjunto(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id TEXT NOT NULL,
  local_path TEXT NOT NULL UNIQUE,
  server_id INTEGER,
  status TEXT NOT NULL DEFAULT 'queued',
  last_error TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_ob_adjunto_session ON ob_adjunto(session_id);
)SQL";

const char kCashSchema[] = R"SQL(
CREATE TABLE IF NOT EXISTS ob_caja(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  opened_at TEXT NOT NULL,
  opened_by TEXT,
  opening REAL NOT NULL DEFAULT 0,
  cash_sales REAL NOT NULL DEFAULT 0,
  closed_at TEXT,
  counted REAL,
  expected REAL,
  note TEXT,
  status TEXT NOT NULL DEFAULT 'open'
);
CREATE TABLE IF NOT EXISTS ob_caja_mov(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  amount REAL NOT NULL,
  note TEXT,
  created_at TEXT NOT NULL
);
)SQL";

const char kFiscalSchema[] = R"SQL(
CREATE TABLE IF NOT EXISTS ob_fe(
  uuid TEXT PRIMARY KEY,
  server_id INTEGER NOT NULL DEFAULT 0,
  invoice_no TEXT,
  contact_name TEXT,
  total REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'queued',
  status_label TEXT,
  cufe TEXT,
  document_number TEXT,
  last_error TEXT,
  wants_print INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT
);
)SQL";

struct Rename
{
    const char* legacy;
    const char* current;
};

constexpr Rename kLegacyTables[] = {
    {"expense_categories", "ob_gasto_rubro"},
    {"expense_users", "ob_gasto_staff"},
    {"mobile_photo_uploads", "ob_adjunto"},
    {"catalog_items", "ob_sku"},
    {"repair_jobs", "ob_taller"},
    {"cash_sessions", "ob_caja"},
    {"cash_moves", "ob_caja_mov"},
    {"fiscal_queue", "ob_fe"},
    {"sale_lines", "ob_ticket_line"},
    {"locations", "ob_desk"},
    {"contacts", "ob_party"},
    {"expenses", "ob_gasto"},
    {"outbox", "ob_spool"},
    {"taxes", "ob_levy"},
    {"sales", "ob_ticket"},
    {"meta", "ob_kv"},
};

QString databaseFileName(const QString& hash)
{
    return QStringLiteral("orbelpos-") + hash + QStringLiteral(".sqlite");
}

} // namespace

namespace {
// Set between tests: the next shared() opens the default database again.
std::atomic<bool> g_openAfresh{false};
} // namespace

AppDatabase& AppDatabase::shared()
{
    // Built once, thread-safely, and never destroyed: other threads may still
    // hold its store while the program ends.
    static AppDatabase* instance = [] {
        auto* built = new AppDatabase;
        // Leaves the store now (it seals as at quit); the next use opens the
        // current home's default database, as a program starting would.
        FreshStart::add([built] {
            built->swapStore(nullptr, QStringLiteral("legacy"));
            built->m_leftoversSealed = false;
            g_openAfresh = true;
        });
        return built;
    }();
    if (g_openAfresh.load(std::memory_order_acquire)) {
        // Another thread asking meanwhile waits for the open store.
        static std::mutex opening;
        std::lock_guard lock(opening);
        if (g_openAfresh.load(std::memory_order_acquire)) {
            instance->openDefaultStore();
            g_openAfresh.store(false, std::memory_order_release);
        }
    }
    return *instance;
}

AppDatabase::AppDatabase()
    : m_activeScopeID(QStringLiteral("legacy"))
    , m_writeTxMutex(SQLiteStore::writeLock())
{
    if (DeferredStoreOpening::take())
        return;
    openDefaultStore();
}

void AppDatabase::sealLeftoversOnce()
{
    // Once a run, and again after a store left at a switch kept its plain
    // file (its seal refused): it is sealed at the next opening, or at quit.
    if (!m_leftoversSealed.exchange(true))
        SQLiteStore::sealLeftoverWorkingFiles();
}

void AppDatabase::openDefaultStore()
{
    sealLeftoversOnce();
    std::shared_ptr<SQLiteStore> opened;
    QString failure;
    ScopeFailure kind = ScopeFailure::none;
    QString failedFile;
    for (const char* name : {"orbelpos.sqlite", "orbelpos-fallback.sqlite"}) {
        try {
            opened = SQLiteStore::open(QString::fromLatin1(name), true);
            break;
        } catch (const std::exception& e) {
            qCWarning(lcStore) << "could not open" << name << ":" << e.what();
            if (failure.isEmpty()) {
                failure = unavailableMessage(e);
                kind = failureKind(e);
                failedFile = QString::fromLatin1(name);
            }
        }
    }
    // No store rather than an in-memory one: work done there would be lost
    // at quit without anybody knowing. Every write fails until an account's
    // database opens.
    if (!opened) {
        swapStore(nullptr, QStringLiteral("legacy"));
        QMutexLocker lock(&m_storeMutex);
        m_scopeError = failure;
        m_scopeFailure = kind;
        m_failedFile = failedFile;
        return;
    }
    migrate(*opened);
    requeueInterruptedSends(*opened);
    swapStore(opened, QStringLiteral("legacy"));
}

std::shared_ptr<SQLiteStore> AppDatabase::store() const
{
    QMutexLocker lock(&m_storeMutex);
    return m_store;
}

QString AppDatabase::activeScopeID() const
{
    QMutexLocker lock(&m_storeMutex);
    return m_activeScopeID;
}

QString AppDatabase::scopeError() const
{
    QMutexLocker lock(&m_storeMutex);
    return m_scopeError;
}

// ---- scope ids ---------------------------------------------------------------

QString AppDatabase::baseScope(const QUrl& baseURL, const QString& username)
{
    QString host = baseURL.host().toLower();
    if (host.isEmpty())
        host = baseURL.toString().toLower();
    const QString user = username.trimmed().toLower();
    if (host.isEmpty() || user.isEmpty())
        return {};
    const QString port = baseURL.port() >= 0 ? QStringLiteral(":%1").arg(baseURL.port()) : QString();
    return host + port + QLatin1Char('|') + user;
}

QString AppDatabase::scopeID(const QString& baseScope, std::optional<qint64> businessID)
{
    if (!businessID)
        return baseScope;
    return baseScope + QStringLiteral("|business:") + QString::number(*businessID);
}

QString AppDatabase::scopeHash(const QString& text)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : text.toUtf8()) {
        hash ^= quint64(quint8(byte));
        hash *= 0x100000001b3ULL;
    }
    return QString::number(hash, 16);
}

std::optional<qint64> AppDatabase::inferBusinessID(SQLiteStore& store)
{
    std::optional<qint64> found;
    try {
        store.query(QStringLiteral("SELECT json FROM ob_desk WHERE json IS NOT NULL LIMIT 20"), {},
                    [&](const SQLiteRow& row) {
                        if (found)
                            return;
                        const QJsonDocument doc = QJsonDocument::fromJson(row.text(0).toUtf8());
                        if (!doc.isObject())
                            return;
                        const QJsonObject location = doc.object();
                        if (auto id = JSONValue::toInt(location.value(QLatin1String("business_id"))))
                            found = *id;
                        else if (auto nested = JSONValue::toInt(location.value(QLatin1String("business")).toObject().value(QLatin1String("id"))))
                            found = *nested;
                    });
    } catch (const SQLiteError&) {
    }
    return found;
}

// ---- activation -----------------------------------------------------------------

bool AppDatabase::activateScope(const QUrl& baseURL, const QString& username, std::optional<qint64> businessID)
{
    const QString base = baseScope(baseURL, username);
    if (base.isEmpty())
        return false;
    const QString scopeId = scopeID(base, businessID);
    {
        QMutexLocker lock(&m_storeMutex);
        // A scope whose database could not be opened is tried again.
        if (scopeId == m_activeScopeID && m_scopeError.isEmpty())
            return false;
    }

    QSettings settings;
    QString legacyScope = settings.value(QLatin1String(kLegacyScopeKey)).toString();
    if (legacyScope.isEmpty()) {
        legacyScope = base;
        settings.setValue(QLatin1String(kLegacyScopeKey), base);
    }
    QString fileName = base == legacyScope ? QStringLiteral("orbelpos.sqlite") : databaseFileName(scopeHash(base));
    sealLeftoversOnce();

    // Kept until the activation ends: when the look's file turns out to be
    // the file to activate, the same store serves both.
    std::shared_ptr<SQLiteStore> look;
    if (businessID) {
        const QString primaryKey = QLatin1String(kPrimaryBusinessPrefix) + scopeHash(base);
        qint64 primary = settings.value(primaryKey).toLongLong();
        if (primary == 0) {
            primary = *businessID;
            // A short look into the base scope's file. It goes through open(),
            // so it shares a store already serving that file, and a store it
            // opens itself is sealed again on release: no decrypted copy of
            // another scope stays on disk.
            try {
                look = SQLiteStore::open(fileName, true);
                if (auto inferred = inferBusinessID(*look))
                    primary = *inferred;
            } catch (const std::exception& e) {
                qCInfo(lcStore) << "no look into" << fileName << ":" << e.what();
            }
            settings.setValue(primaryKey, primary);
        }
        if (primary != *businessID)
            fileName = databaseFileName(scopeHash(scopeId));
    }

    std::shared_ptr<SQLiteStore> next;
    try {
        // Reuses the active store when it already serves this file, so no
        // second store reveals over it or seals it away.
        next = SQLiteStore::open(fileName, true);
    } catch (const std::exception& e) {
        qCWarning(lcStore) << "could not open the database of the new scope:" << e.what();
        activateFailed(scopeId, fileName, e);
        return false;
    }

    const bool sameStore = next == store();
    if (!sameStore) {
        migrate(*next);
        requeueInterruptedSends(*next);
    }
    swapStore(next, scopeId);
    if (sameStore)
        migrate(*next);
    markStartup("store-opened");
    return !sameStore;
}

void AppDatabase::startContactsWarmUp()
{
    // Reading 20,000 contacts takes long enough that no screen should wait
    // for it: a worker reads them while the shell builds.
    if (!store())
        return;
    QThreadPool::globalInstance()->start([this] { warmContactsCache(); });
}

void AppDatabase::activateFailed(const QString& scopeId, const QString& fileName, const std::exception& error)
{
    // Never keep the previous account's database active for another account,
    // and never work on in a store that is not the account's file: no store
    // is active until an activation opens it.
    swapStore(nullptr, scopeId);
    QMutexLocker lock(&m_storeMutex);
    m_scopeError = unavailableMessage(error);
    m_scopeFailure = failureKind(error);
    m_failedFile = fileName;
}

void AppDatabase::swapStore(std::shared_ptr<SQLiteStore> next, const QString& scopeId)
{
    std::shared_ptr<SQLiteStore> previous;
    {
        // The lock every write holds: a writer that checked its account
        // under it writes into that account, never into the next one.
        QMutexLocker transaction(&m_writeTxMutex);
        QMutexLocker cacheLock(&m_mutex);
        // The contacts cache of the scope being left goes to that scope's side file.
        flushContactsCache();
        // Claims belong to the sends of the store being left.
        if (m_store != next)
            m_liveClaims.clear();
        {
            QMutexLocker lock(&m_storeMutex);
            previous = std::move(m_store);
            m_store = std::move(next);
            m_activeScopeID = scopeId;
            m_scopeError.clear();
            m_scopeFailure = ScopeFailure::none;
            m_failedFile.clear();
        }
        m_cachedDefaultCustomerID.reset();
        m_cachedInvoiceCounts.reset();
        m_partyBroken = false;
        m_ramContactWrites = 0;
        clearContactCaches();
        clearRepairSyncMemo();
        m_repairReplacements.clear();
    }
    // Released outside the locks: when this was the last holder, the previous
    // store closes and seals its file here.
    if (previous && previous != store())
        rememberUnsentCount(*previous);
    const QString previousFile = previous && previous != store() ? previous->path() : QString();
    previous.reset();
    if (!previousFile.isEmpty() && QFileInfo::exists(previousFile))
        m_leftoversSealed = false;
    startContactsWarmUp();
}

// ---- migration --------------------------------------------------------------------

void AppDatabase::renameLegacyTables(SQLiteStore& store)
{
    QStringList tables;
    try {
        store.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"), {},
                    [&](const SQLiteRow& row) { tables.append(row.text(0)); });
    } catch (const SQLiteError&) {
        tables.clear();
    }
    for (const Rename& pair : kLegacyTables) {
        const QString legacy = QString::fromLatin1(pair.legacy);
        const QString current = QString::fromLatin1(pair.current);
        if (!tables.contains(legacy) || tables.contains(current))
            continue;
        try {
            store.exec(QStringLiteral("ALTER TABLE ") + legacy + QStringLiteral(" RENAME TO ") + current);
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "rename" << legacy << "failed:" << e.message();
        }
        tables.append(current);
    }
}

void AppDatabase::ensureColumn(const QString& table, const QString& column, const QString& definition)
{
    if (auto active = store())
        ensureColumn(*active, table, column, definition);
}

bool AppDatabase::ensureColumn(SQLiteStore& store, const QString& table, const QString& column, const QString& definition)
{
    QStringList columns;
    try {
        store.query(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'), {},
                    [&](const SQLiteRow& row) { columns.append(row.text(1)); });
    } catch (const SQLiteError&) {
        columns.clear();
    }
    if (columns.contains(column))
        return false;
    try {
        store.exec(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") + column + QLatin1Char(' ') + definition);
        return true;
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "add column" << table << column << "failed:" << e.message();
        return false;
    }
}

void AppDatabase::migrate(SQLiteStore& store)
{
    // Its savepoints and their rollbacks are separate calls.
    QMutexLocker transaction(&m_writeTxMutex);
    renameLegacyTables(store);
    // Statement by statement: one that the stored rows break (a unique index
    // over two legacy expenses with one server id) is left out, and every
    // table, column and index after it is still made, so the store sells
    // and sends.
    const QStringList statements = QString::fromLatin1(kMainSchema).split(u';', Qt::SkipEmptyParts);
    for (const QString& statement : statements) {
        if (statement.trimmed().isEmpty())
            continue;
        try {
            store.exec(statement);
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "schema step left out:" << statement.simplified().left(80) << "-" << e.message();
        }
    }
    const QString text = QStringLiteral("TEXT");
    for (const char* column : {"image_url", "category_name", "sub_category_name", "brand_name", "unit_name"})
        ensureColumn(store, QStringLiteral("ob_sku"), QString::fromLatin1(column), text);
    ensureColumn(store, QStringLiteral("ob_sku"), QStringLiteral("purchase_price"), QStringLiteral("REAL NOT NULL DEFAULT 0"));
    // 1: the server gave no usable price (missing, NaN, absurd); the row
    // is shown without one and cannot be sold. Rows of older files are priced.
    ensureColumn(store, QStringLiteral("ob_sku"), QStringLiteral("price_missing"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    // 1: the server gave a stock that could not be read ("1e309", a word);
    // qty holds 0 for older readers and the row's stock is shown as unknown.
    ensureColumn(store, QStringLiteral("ob_sku"), QStringLiteral("qty_missing"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    if (!execAllOrNothing(store, QString::fromLatin1(kCatalogNameIndex), "catalogue name index")) {
        // A catalogue table the columns could not be added to keeps (or gets)
        // the plain name index; the search then reads the rows.
        try {
            store.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ob_sku_name ON ob_sku(name);"));
        } catch (const SQLiteError&) {
        }
    }
    makeExpenseIndexes(store);
    ensureColumn(store, QStringLiteral("ob_ticket"), QStringLiteral("last_error"), text);
    // When the request of a row last left (NULL: it never did, or its
    // outcome is known): a row interrupted after that may be on the server.
    if (ensureColumn(store, QStringLiteral("ob_spool"), QStringLiteral("sent_at"), text)) {
        // Rows written before the column existed never said whether their
        // request left: one that was being sent may be on the server.
        try {
            store.run(QStringLiteral("UPDATE ob_spool SET sent_at=created_at WHERE status='sending' AND sent_at IS NULL"));
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "interrupted sends not marked:" << e.message();
        }
    }
    // An unsure row's look-ups that found nothing, and its re-posts by itself.
    ensureColumn(store, QStringLiteral("ob_spool"), QStringLiteral("lookups"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    ensureColumn(store, QStringLiteral("ob_spool"), QStringLiteral("reposts"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    // The user asked for an unsure sale to go again (after its look-up).
    ensureColumn(store, QStringLiteral("ob_spool"), QStringLiteral("send_asked"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    // What the sale's own write took from the stock; NULL on older rows.
    ensureColumn(store, QStringLiteral("ob_ticket_line"), QStringLiteral("stock_taken"), QStringLiteral("REAL"));
    // The product's own code beside each variation's; NULL on older rows
    // until the next download fills it.
    ensureColumn(store, QStringLiteral("ob_sku"), QStringLiteral("product_sku"), QStringLiteral("TEXT"));
    ensureColumn(store, QStringLiteral("ob_adjunto"), QStringLiteral("entity_type"), QStringLiteral("TEXT NOT NULL DEFAULT 'repair'"));
    ensureColumn(store, QStringLiteral("ob_adjunto"), QStringLiteral("original_name"), QStringLiteral("TEXT NOT NULL DEFAULT ''"));
    ensureColumn(store, QStringLiteral("ob_adjunto"), QStringLiteral("mime_type"), QStringLiteral("TEXT NOT NULL DEFAULT 'image/jpeg'"));
    // An upload that may have arrived: when it left, and how many photos of
    // its name, and in all, the record listed before it (NULL: not known).
    ensureColumn(store, QStringLiteral("ob_adjunto"), QStringLiteral("sent_at"), QStringLiteral("TEXT"));
    ensureColumn(store, QStringLiteral("ob_adjunto"), QStringLiteral("listed_before"), QStringLiteral("INTEGER"));
    ensureColumn(store, QStringLiteral("ob_adjunto"), QStringLiteral("listed_total"), QStringLiteral("INTEGER"));
    try {
        store.exec(QString::fromLatin1(kCashSchema));
    } catch (const SQLiteError&) {
    }
    try {
        store.exec(QString::fromLatin1(kFiscalSchema));
    } catch (const SQLiteError&) {
    }
    ensureColumn(store, QStringLiteral("ob_party"), QStringLiteral("sell_due"), QStringLiteral("REAL NOT NULL DEFAULT 0"));
    ensureColumn(store, QStringLiteral("ob_party"), QStringLiteral("purchase_due"), QStringLiteral("REAL NOT NULL DEFAULT 0"));
    ensureColumn(store, QStringLiteral("ob_party"), QStringLiteral("is_default"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    ensureColumn(store, QStringLiteral("ob_party"), QStringLiteral("search_text"), text);
    // Which due the server did not give (1 sell, 2 purchase); the contacts
    // of older files keep the dues they have.
    ensureColumn(store, QStringLiteral("ob_party"), QStringLiteral("dues_missing"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    try {
        store.exec(QString::fromLatin1(kContactSearch));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "contact search text failed:" << e.message();
    }
    bool indexed = false;
    try {
        store.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='ob_party_fts'"), {},
                    [&](const SQLiteRow&) { indexed = true; });
    } catch (const SQLiteError&) {
    }
    // Without the index (or its triggers) a search walks the name order.
    execAllOrNothing(store,
                     QString::fromLatin1(kContactSearchIndex) + (indexed ? QString() : QString::fromLatin1(kContactSearchFill)),
                     "contact search index");
    try {
        QStringList older;
        store.query(QString::fromLatin1(kContactIndexesBeforeMissingDues), {},
                    [&](const SQLiteRow& row) { older << row.text(0); });
        for (const QString& index : std::as_const(older))
            store.exec(QStringLiteral("DROP INDEX IF EXISTS ") + index);
        store.exec(QString::fromLatin1(kContactIndexes));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "contact indexes failed:" << e.message();
    }
    try {
        store.exec(QString::fromLatin1(kLookupIndexes));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "lookup indexes failed:" << e.message();
    }
}

bool AppDatabase::execAllOrNothing(SQLiteStore& store, const QString& statements, const char* what)
{
    try {
        store.exec(QStringLiteral("SAVEPOINT orbel_schema_step;") + statements
                   + QStringLiteral("RELEASE orbel_schema_step;"));
        return true;
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << what << "failed:" << e.message();
        try {
            store.exec(QStringLiteral("ROLLBACK TO orbel_schema_step; RELEASE orbel_schema_step;"));
        } catch (const SQLiteError&) {
        }
        return false;
    }
}

void AppDatabase::requeueInterruptedSends(SQLiteStore& store)
{
    try {
        store.run(QStringLiteral("UPDATE ob_spool SET status='unsure', last_error=? WHERE status='sending' AND sent_at IS NOT NULL"),
                  {AppDatabase::unsureText()});
        store.run(QStringLiteral("UPDATE ob_spool SET status='queued' WHERE status='sending'"));
    } catch (const SQLiteError&) {
    }
}

// ---- key/value ----------------------------------------------------------------------

qint64 AppDatabase::activeLocationOr(const QList<qint64>& ids) const
{
    if (ids.isEmpty())
        return 0;
    bool ok = false;
    const qint64 active = meta(QString::fromLatin1(activeLocationKey)).value_or(QString()).toLongLong(&ok);
    return ok && ids.contains(active) ? active : ids.first();
}

std::optional<QString> AppDatabase::meta(const QString& key) const
{
    std::optional<QString> value;
    const std::shared_ptr<SQLiteStore> active = store();
    if (!active)
        return value;
    try {
        active->query(QStringLiteral("SELECT value FROM ob_kv WHERE key=?"), {key},
                      [&](const SQLiteRow& row) { value = row.optText(0); });
    } catch (const SQLiteError&) {
        // A step error after a row keeps what was read.
    }
    return value;
}

void AppDatabase::setMeta(const QString& key, const QString& value)
{
    const std::shared_ptr<SQLiteStore> active = store();
    if (!active)
        return;
    try {
        active->run(QStringLiteral("INSERT INTO ob_kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value"),
                    {key, value});
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "setMeta" << key << "failed:" << e.message();
    }
}

// ---- seal and reset -----------------------------------------------------------------------

void AppDatabase::sealVault()
{
    const std::shared_ptr<SQLiteStore> active = store();
    const bool onDisk = active && active->filename() != QLatin1String(":memory:") && !active->directory().isEmpty();
    // First, so that the contacts' side file finds its folder again.
    if (onDisk)
        writeBackIfRemoved(*active);
    {
        QMutexLocker lock(&m_mutex);
        flushContactsCache();
    }
    if (!active)
        return;
    rememberUnsentCount(*active);
    active->close();
    if (onDisk && !LocalVault::sealWorkingDatabase(active->filename(), active->directory()))
        qCWarning(lcStore) << "the store" << active->filename() << "was not sealed: its plain file stays for the next start";
    sealLeftoversOnce();
}

void AppDatabase::resetCurrentAccountCache()
{
    const std::shared_ptr<SQLiteStore> active = store();
    if (active) {
        // From BEGIN to COMMIT no other thread's write may land in between.
        QMutexLocker transaction(&m_writeTxMutex);
        static const char* const statements[] = {
            "BEGIN IMMEDIATE TRANSACTION",
            "DELETE FROM ob_ticket_line WHERE sale_uuid IN (SELECT uuid FROM ob_ticket WHERE status='synced')",
            "DELETE FROM ob_ticket WHERE status='synced'",
            "DELETE FROM ob_gasto WHERE sync_status='synced'",
            "DELETE FROM ob_taller WHERE id > 0",
            "DELETE FROM ob_gasto_rubro",
            "DELETE FROM ob_gasto_staff",
            "DELETE FROM ob_sku",
            "DELETE FROM ob_party",
            "DELETE FROM ob_levy",
            "DELETE FROM ob_desk",
            "COMMIT",
        };
        for (const char* sql : statements) {
            try {
                active->exec(QString::fromLatin1(sql));
            } catch (const SQLiteError& e) {
                qCWarning(lcStore) << "reset:" << sql << "failed:" << e.message();
            }
        }
    }
    for (const char* key : {"bootstrap_complete", "products_full_ok", "contacts_full_ok", "sales_history_complete"})
        setMeta(QString::fromLatin1(key), QStringLiteral("0"));
    QMutexLocker lock(&m_mutex);
    clearContactCaches();
    m_partyBroken = false;
    m_ramContactWrites = 0;
    m_cachedDefaultCustomerID.reset();
    m_cachedInvoiceCounts.reset();
    const QString sidecar = partySidecarURL();
    if (!sidecar.isEmpty())
        QFile::remove(sidecar);
}
