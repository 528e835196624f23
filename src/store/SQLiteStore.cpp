#include "store/SQLiteStore.h"

#include "store/LocalVault.h"
#include "core/SQLiteError.h"
#include "store/StoreLogging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The working file and SQLite's companions are the owner's alone while the
// program runs, as the sealed copy is at rest. A missing working file is
// made owner-only before SQLite opens it: SQLite gives the companions it
// makes later the main file's mode. Those an earlier run left are narrowed.
void makeStoreFilesOwnerOnly(const QString& working)
{
    const QByteArray path = QFile::encodeName(working);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::chmod((path + suffix).constData(), 0600);
}

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
// Idle statements kept per connection: the store's own statements and the
// hot ones of its callers fit; rarer ones are prepared again when evicted.
constexpr int kStatementCacheSize = 64;
// Page cache of a file connection, in KiB as SQLite's negative cache_size
// counts it (the default is 2 MiB). A shop's catalogue with its search index
// runs to tens of MiB; with the default, searches and bulk writes re-read
// and spill pages through the file system. Memory is taken only as pages are
// read.
constexpr int kPageCacheKiB = -32768;

// Stores that serve a file, by path, and the paths whose store is closing and
// sealing right now: a new store for such a path waits, or it would reveal a
// file that the closing store is about to seal and delete.
struct Registry
{
    std::mutex mutex;
    std::condition_variable released;
    QHash<QString, std::weak_ptr<SQLiteStore>> live;
    std::set<QString> closing;
    std::mutex opening; // one open() at a time, so a file never gets two stores

    // A registered store whose last reference went is still sealing until its
    // destructor removes the entry.
    bool busy(const QString& path) const
    {
        if (closing.count(path))
            return true;
        auto it = live.constFind(path);
        return it != live.constEnd() && it->expired();
    }
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

QString messageOf(sqlite3* db)
{
    if (!db)
        return QStringLiteral("sqlite error");
    const char* msg = sqlite3_errmsg(db);
    return msg && *msg ? QString::fromUtf8(msg) : QStringLiteral("sqlite error");
}

} // namespace

// ---- SQLiteRow ----------------------------------------------------------------

qint64 SQLiteRow::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SQLiteRow::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString SQLiteRow::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
}

std::optional<QString> SQLiteRow::optText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

bool SQLiteRow::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int SQLiteRow::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

// ---- SQLiteBinder -------------------------------------------------------------

SQLiteBinder::SQLiteBinder(sqlite3_stmt* stmt)
    : m_stmt(stmt)
{
}

SQLiteBinder::~SQLiteBinder() = default;

void SQLiteBinder::int64(int position, qint64 value)
{
    sqlite3_bind_int64(m_stmt, position, value);
}

void SQLiteBinder::real(int position, double value)
{
    sqlite3_bind_double(m_stmt, position, value);
}

void SQLiteBinder::null(int position)
{
    sqlite3_bind_null(m_stmt, position);
}

void SQLiteBinder::text(int position, const QString& value)
{
    if (m_buffers.size() <= position)
        m_buffers.resize(position + 1);
    QByteArray& buffer = m_buffers[position];
    // UTF-8 takes at most three bytes per UTF-16 unit; one more for the NUL.
    const qsizetype needed = value.size() * 3 + 1;
    if (buffer.size() < needed)
        buffer.resize(needed);
    char* out = buffer.data();
    qsizetype length = 0;
    const QChar* in = value.constData();
    const qsizetype size = value.size();
    qsizetype i = 0;
    // Plain ASCII is copied as it is; the rest goes through Qt's encoder.
    while (i < size && in[i].unicode() < 0x80 && in[i].unicode() != 0)
        out[length++] = char(in[i++].unicode());
    if (i < size && in[i].unicode() != 0) {
        const QByteArray rest = QStringView(value).mid(i).toUtf8();
        memcpy(out + length, rest.constData(), size_t(rest.size()));
        length += rest.size();
    }
    out[length] = '\0';
    // Up to the first NUL, as every other bind of the store.
    sqlite3_bind_text(m_stmt, position, out, int(strlen(out)), SQLITE_STATIC);
}

void SQLiteBinder::optText(int position, const std::optional<QString>& value)
{
    if (value)
        text(position, *value);
    else
        null(position);
}

// ---- SQLiteStore --------------------------------------------------------------

QRecursiveMutex& SQLiteStore::writeLock()
{
    // Never destroyed: threads may still write while the program ends.
    static QRecursiveMutex* lock = new QRecursiveMutex;
    return *lock;
}

QString SQLiteStore::storeDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/OrbelPos");
}

SQLiteStore::SQLiteStore(const QString& filename, bool persistOnDeinit)
    : m_filename(filename)
    , m_directory(storeDirectory())
    , m_persistOnDeinit(persistOnDeinit)
{
    if (!QDir().mkpath(m_directory))
        throw VaultError(QStringLiteral("No se pudo crear la carpeta de datos %1.").arg(m_directory));
    ::chmod(QFile::encodeName(m_directory).constData(), 0700);

    {
        Registry& r = registry();
        std::unique_lock lock(r.mutex);
        r.released.wait(lock, [&] { return !r.busy(path()); });
    }

    try {
        const QString working = LocalVault::revealWorkingDatabase(m_filename, m_directory);
        makeStoreFilesOwnerOnly(working);
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(working).constData(), &db, kOpenFlags, nullptr);
        m_db = db;
        if (rc != SQLITE_OK)
            throw SQLiteError::open(messageOf(db));
        exec(QStringLiteral("PRAGMA journal_mode=WAL;"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON;"));
        exec(QStringLiteral("PRAGMA cache_size=%1;").arg(kPageCacheKiB));
    } catch (...) {
        // A failed construction is cleaned up like a release: close what the
        // open returned and seal a working file that the reveal left behind.
        closeLocked();
        if (m_persistOnDeinit)
            LocalVault::sealWorkingDatabase(m_filename, m_directory);
        throw;
    }
}

SQLiteStore::SQLiteStore(InMemoryTag)
    : m_filename(QStringLiteral(":memory:"))
    , m_directory(QDir::tempPath())
    , m_persistOnDeinit(false)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, kOpenFlags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    m_db = db;
    try {
        exec(QStringLiteral("PRAGMA foreign_keys=ON;"));
    } catch (const SQLiteError&) {
    }
}

SQLiteStore::~SQLiteStore()
{
    const bool seals = m_persistOnDeinit && m_filename != QLatin1String(":memory:");
    Registry& r = registry();
    if (seals) {
        std::lock_guard lock(r.mutex);
        r.closing.insert(path());
    }
    {
        std::unique_lock lock(m_connectionLock);
        closeLocked();
    }
    if (seals)
        LocalVault::sealWorkingDatabase(m_filename, m_directory);
    if (seals || m_registered) {
        std::lock_guard lock(r.mutex);
        r.closing.erase(path());
        if (m_registered) {
            auto it = r.live.find(path());
            if (it != r.live.end() && it->expired())
                r.live.erase(it);
        }
        r.released.notify_all();
    }
}

std::shared_ptr<SQLiteStore> SQLiteStore::open(const QString& filename, bool persistOnDeinit)
{
    const QString key = storeDirectory() + QLatin1Char('/') + filename;
    Registry& r = registry();
    std::lock_guard opening(r.opening);
    {
        std::lock_guard lock(r.mutex);
        if (auto existing = r.live.value(key).lock())
            return existing;
    }
    // The constructor waits while an earlier store of this file still seals.
    auto store = std::make_shared<SQLiteStore>(filename, persistOnDeinit);
    std::lock_guard lock(r.mutex);
    store->m_registered = true;
    r.live.insert(key, store);
    return store;
}

void SQLiteStore::sealLeftoverWorkingFiles()
{
    const QString folder = storeDirectory();
    Registry& r = registry();
    std::lock_guard opening(r.opening);
    LocalVault::sealLeftovers(folder, [&](const QString& file) {
        const QString path = folder + QLatin1Char('/') + file;
        std::lock_guard lock(r.mutex);
        return r.closing.count(path) > 0 || r.live.contains(path);
    });
}

std::shared_ptr<SQLiteStore> SQLiteStore::inMemory()
{
    return std::shared_ptr<SQLiteStore>(new SQLiteStore(InMemoryTag{}));
}

QString SQLiteStore::path() const
{
    return m_directory + QLatin1Char('/') + m_filename;
}

bool SQLiteStore::isOpen() const
{
    std::shared_lock lock(m_connectionLock);
    return m_db != nullptr;
}

std::optional<qint64> SQLiteStore::settledChangeCount() const
{
    std::shared_lock lock(m_connectionLock);
    if (!m_db)
        return std::nullopt;
    // Counted first: a transaction that opens after the count moves it when
    // it writes, and one open now may still undo rows the count holds.
    const qint64 changes = sqlite3_total_changes64(m_db);
    if (!sqlite3_get_autocommit(m_db))
        return std::nullopt;
    return changes;
}

StoreMark StoreMark::of(const std::shared_ptr<SQLiteStore>& store)
{
    StoreMark mark;
    if (store) {
        mark.m_store = store;
        mark.m_changes = store->settledChangeCount();
    }
    return mark;
}

bool StoreMark::holdsAt(const StoreMark& now) const
{
    return canKeep() && now.canKeep() && *m_changes == *now.m_changes && m_store.lock() == now.m_store.lock();
}

void SQLiteStore::close()
{
    std::unique_lock lock(m_connectionLock);
    closeLocked();
}

void SQLiteStore::closeLocked()
{
    // Unfinalized statements would keep the connection (and its file) open.
    finalizeCached();
    if (!m_db)
        return;
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    sqlite3_close(m_db);
    m_db = nullptr;
}

QString SQLiteStore::lastMessage() const
{
    return messageOf(m_db);
}

bool SQLiteStore::isFileFault(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_PROTOCOL:
        return true;
    default:
        return false;
    }
}

SQLiteStore::FileFaultKind SQLiteStore::fileFaultKind(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return FileFaultKind::fullDisk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return FileFaultKind::busy;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
        return FileFaultKind::readOnly;
    default:
        return FileFaultKind::other;
    }
}

void SQLiteStore::noteFault(int rc, const QString& message)
{
    if (!isFileFault(rc))
        return;
    const std::lock_guard lock(m_faultMutex);
    ++m_faults.count;
    m_faults.code = rc & 0xff;
    m_faults.message = message;
}

SQLiteStore::FileFaults SQLiteStore::fileFaults() const
{
    const std::lock_guard lock(m_faultMutex);
    return m_faults;
}

void SQLiteStore::exec(const QString& sql)
{
    QMutexLocker write(&writeLock());
    std::shared_lock lock(m_connectionLock);
    if (!m_db)
        throw SQLiteError::exec(QStringLiteral("closed"));
    // Hold the connection's own mutex so the message read belongs to this call.
    sqlite3_mutex* mutex = sqlite3_db_mutex(m_db);
    sqlite3_mutex_enter(mutex);
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    QString message;
    if (rc != SQLITE_OK) {
        message = error && *error ? QString::fromUtf8(error) : lastMessage();
    }
    sqlite3_free(error);
    sqlite3_mutex_leave(mutex);
    if (rc != SQLITE_OK) {
        noteFault(rc, message);
        throw SQLiteError::exec(message);
    }
}

sqlite3_stmt* SQLiteStore::prepare(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_mutex* mutex = sqlite3_db_mutex(m_db);
    sqlite3_mutex_enter(mutex);
    const int rc = sqlite3_prepare_v3(m_db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        const QString message = lastMessage();
        sqlite3_mutex_leave(mutex);
        sqlite3_finalize(stmt);
        noteFault(rc, message);
        throw SQLiteError::exec(message);
    }
    sqlite3_mutex_leave(mutex);
    return stmt;
}

void SQLiteStore::bind(sqlite3_stmt* stmt, const QVariantList& binds)
{
    int index = 1;
    for (const QVariant& value : binds) {
        const int type = value.typeId();
        if (!value.isValid() || value.isNull()) {
            sqlite3_bind_null(stmt, index);
        } else if (type == QMetaType::Bool) {
            sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
        } else if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
                   || type == QMetaType::ULongLong || type == QMetaType::Long || type == QMetaType::ULong
                   || type == QMetaType::Short || type == QMetaType::UShort) {
            sqlite3_bind_int64(stmt, index, value.toLongLong());
        } else if (type == QMetaType::Double || type == QMetaType::Float) {
            sqlite3_bind_double(stmt, index, value.toDouble());
        } else if (type == QMetaType::QByteArray) {
            // UTF-8 text already: bound as it is, without a round trip
            // through UTF-16. The list outlives the step that reads it.
            const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
            const qsizetype nul = bytes.indexOf('\0');
            sqlite3_bind_text(stmt, index, bytes.constData(), int(nul >= 0 ? nul : bytes.size()), SQLITE_STATIC);
        } else {
            QString text;
            if (type == QMetaType::QString)
                text = value.toString();
            else if (type == QMetaType::QDateTime)
                text = value.toDateTime().toString(Qt::ISODate);
            else if (value.canConvert<QString>())
                text = value.toString();
            else
                text = QString::fromLatin1(value.typeName());
            sqlite3_bind_text(stmt, index, text.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        ++index;
    }
}

sqlite3_stmt* SQLiteStore::acquire(const QString& sql)
{
    {
        std::lock_guard lock(m_cacheMutex);
        const auto found = m_cacheIndex.find(sql);
        if (found != m_cacheIndex.end()) {
            sqlite3_stmt* stmt = (*found)->stmt;
            m_cache.erase(*found);
            m_cacheIndex.erase(found);
            return stmt;
        }
    }
    return prepare(sql);
}

void SQLiteStore::release(const QString& sql, sqlite3_stmt* stmt, bool reusable)
{
    // Reset ends the statement's read of the database; cleared bindings drop
    // the caller's values (texts may be private) until the next call.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!reusable) {
        sqlite3_finalize(stmt);
        return;
    }
    sqlite3_stmt* evicted = nullptr;
    {
        std::lock_guard lock(m_cacheMutex);
        if (m_cacheIndex.contains(sql)) {
            // Another call ran the same SQL meanwhile; one idle copy is enough.
            evicted = stmt;
        } else {
            m_cache.push_front({sql, stmt});
            m_cacheIndex.insert(sql, m_cache.begin());
            if (int(m_cache.size()) > kStatementCacheSize) {
                evicted = m_cache.back().stmt;
                m_cacheIndex.remove(m_cache.back().sql);
                m_cache.pop_back();
            }
        }
    }
    if (evicted)
        sqlite3_finalize(evicted);
}

void SQLiteStore::finalizeCached()
{
    std::lock_guard lock(m_cacheMutex);
    for (const CachedStatement& entry : m_cache)
        sqlite3_finalize(entry.stmt);
    m_cache.clear();
    m_cacheIndex.clear();
}

void SQLiteStore::run(const QString& sql, const QVariantList& binds)
{
    QMutexLocker write(&writeLock());
    std::shared_lock lock(m_connectionLock);
    if (!m_db)
        throw SQLiteError::exec(QStringLiteral("closed"));
    sqlite3_stmt* stmt = acquire(sql);
    bind(stmt, binds);
    sqlite3_mutex* mutex = sqlite3_db_mutex(m_db);
    sqlite3_mutex_enter(mutex);
    const int rc = sqlite3_step(stmt);
    const QString message = rc == SQLITE_DONE ? QString() : lastMessage();
    sqlite3_mutex_leave(mutex);
    // A failed statement is not kept: the next call prepares it afresh and
    // meets the failure where a fresh statement would.
    release(sql, stmt, rc == SQLITE_DONE);
    if (rc != SQLITE_DONE) {
        noteFault(rc, message);
        throw SQLiteError::exec(message);
    }
}

qsizetype SQLiteStore::runBatch(const QString& sql, qsizetype count, const RowBinder& bindRow,
                                const RowFailure& failed)
{
    std::shared_lock lock(m_connectionLock);
    if (!m_db)
        throw SQLiteError::exec(QStringLiteral("closed"));
    sqlite3_stmt* stmt = acquire(sql);
    sqlite3_mutex* mutex = sqlite3_db_mutex(m_db);
    qsizetype ran = 0;
    bool reusable = true;
    {
        SQLiteBinder binder(stmt);
        for (qsizetype n = 0; n < count; ++n) {
            try {
                bindRow(binder, n);
            } catch (...) {
                release(sql, stmt, reusable);
                throw;
            }
            // The locks are taken row by row, so other threads' statements
            // interleave with a long batch that runs outside a transaction.
            int rc = SQLITE_OK;
            QString message;
            {
                QMutexLocker write(&writeLock());
                sqlite3_mutex_enter(mutex);
                rc = sqlite3_step(stmt);
                message = rc == SQLITE_DONE ? QString() : lastMessage();
                sqlite3_reset(stmt);
                sqlite3_mutex_leave(mutex);
            }
            if (rc == SQLITE_DONE) {
                ++ran;
            } else {
                reusable = false;
                noteFault(rc, message);
                if (failed)
                    failed(n, message);
            }
        }
        // The binder's buffers go with it: no binding may point into them.
        sqlite3_clear_bindings(stmt);
    }
    release(sql, stmt, reusable);
    return ran;
}

qint64 SQLiteStore::query(const QString& sql, const QVariantList& binds, const RowReader& row)
{
    std::shared_lock lock(m_connectionLock);
    if (!m_db)
        throw SQLiteError::exec(QStringLiteral("closed"));
    sqlite3_stmt* stmt = acquire(sql);
    // A statement that writes stays active from its first step to its reset
    // (a RETURNING one hands its rows over several steps): under the write
    // lock all along, or another thread's RELEASE would fail meanwhile and
    // roll back, or take this statement's changes into its own transaction.
    std::optional<QMutexLocker<QRecursiveMutex>> write;
    if (!sqlite3_stmt_readonly(stmt))
        write.emplace(&writeLock());
    bind(stmt, binds);
    sqlite3_mutex* mutex = sqlite3_db_mutex(m_db);
    qint64 count = 0;
    for (;;) {
        sqlite3_mutex_enter(mutex);
        const int rc = sqlite3_step(stmt);
        const QString message = (rc == SQLITE_DONE || rc == SQLITE_ROW) ? QString() : lastMessage();
        sqlite3_mutex_leave(mutex);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            release(sql, stmt, false);
            noteFault(rc, message);
            throw SQLiteError::exec(message);
        }
        // The reader runs outside the connection mutex: it may take locks of
        // its own without ordering them against SQLite's.
        try {
            if (row)
                row(SQLiteRow(stmt));
        } catch (...) {
            release(sql, stmt, true);
            throw;
        }
        ++count;
    }
    release(sql, stmt, true);
    return count;
}
