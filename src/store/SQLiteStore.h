#pragma once

#include <QHash>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <list>
#include <optional>
#include <memory>
#include <mutex>
#include <shared_mutex>

struct sqlite3;
struct sqlite3_stmt;

// The current row of a query, handed to the row reader. Columns are read by
// their 0-based position: integers and reals read NULL as 0, text reads NULL
// as empty text (use isNull() or optText() to tell them apart).
class SQLiteRow
{
public:
    explicit SQLiteRow(sqlite3_stmt* stmt)
        : m_stmt(stmt)
    {
    }

    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<QString> optText(int column) const;
    bool isNull(int column) const;
    // Integer column compared with 1: only 1 is true.
    bool isOne(int column) const { return int64(column) == 1; }
    int columnCount() const;
    sqlite3_stmt* statement() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt;
};

// The values of one row of a batch (SQLiteStore::runBatch), bound by 1-based
// position like SQLite's own. Texts are converted into buffers the binder
// keeps from row to row, so a bulk write allocates nothing per value; like
// every bind of this store, a text stops at its first NUL.
class SQLiteBinder
{
public:
    explicit SQLiteBinder(sqlite3_stmt* stmt);
    ~SQLiteBinder();
    SQLiteBinder(const SQLiteBinder&) = delete;
    SQLiteBinder& operator=(const SQLiteBinder&) = delete;

    void int64(int position, qint64 value);
    void real(int position, double value);
    void text(int position, const QString& value);
    void optText(int position, const std::optional<QString>& value);
    void null(int position);

private:
    sqlite3_stmt* m_stmt;
    QList<QByteArray> m_buffers;
};

// One connection to one database file (or a private in-memory database).
// Opened in SQLite's serialized mode with WAL and foreign keys. `run` and
// `query` take their prepared statement from a small cache keyed by the SQL
// text (reset, with its bindings cleared, after every call; a statement is
// never shared by two calls at once), so repeated statements skip the
// prepare; `exec` prepares its script every time. Binds are positional:
// element n of the list goes to parameter n+1. A bind value is a QVariant:
// null/invalid -> NULL, integers -> int64, double -> double, text -> text
// (up to the first NUL), a QByteArray -> its bytes as UTF-8 text (up to the
// first NUL), bool -> 1/0, anything else -> its text form.
//
// A store built for a file reveals the sealed copy first (LocalVault) and,
// when persistOnDeinit is set, seals the file again when the last reference
// lets go. Every call throws SQLiteError.
//
// Writes. A transaction (savepoint) is a property of the connection, and
// every thread shares it: a statement another thread runs while a savepoint
// is open becomes part of it, and goes when it is rolled back. So every write
// holds writeLock(): `exec`, `run` and each row of `runBatch` take it for
// their own statement, `query` takes it for a statement that writes (an
// UPDATE ... RETURNING), and a writer that opens a savepoint holds it from
// the SAVEPOINT to its RELEASE or ROLLBACK. Reads do not take it: they may
// see another thread's rows before their transaction ends.
//
// Lock order, outermost first; a lock is never taken while one below it is
// held, nor held across a co_await or a wait for a thread that needs it:
//   1. SQLiteStore::writeLock()        (AppDatabase::writeTransactionMutex())
//   2. AppDatabase::m_mutex            (the memory caches)
//   3. AppDatabase::m_storeMutex       (the active store's pointer)
//   4. SQLiteStore::m_connectionLock   (shared by statements, exclusive by close)
//   5. SQLite's connection mutex
//   6. SQLiteStore::m_cacheMutex
// One exception, safe because both hold lock 4 shared: `query` running a
// writing statement, or a row reader that writes, takes lock 1 under lock 4.
class SQLiteStore
{
public:
    using RowReader = std::function<void(const SQLiteRow&)>;

    // Opens (creating if needed) `filename` in storeDirectory(). Throws
    // SQLiteError, or VaultError when the sealed copy cannot be revealed.
    SQLiteStore(const QString& filename, bool persistOnDeinit);
    ~SQLiteStore();

    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

    // The store to use for a file: the live store that already serves it when
    // there is one (one working file is served by one store at a time, so a
    // release cannot seal a file away from another store), else a new one.
    static std::shared_ptr<SQLiteStore> open(const QString& filename, bool persistOnDeinit);
    // A private in-memory database; never throws, never sealed.
    static std::shared_ptr<SQLiteStore> inMemory();
    // Seals the working files an unclean end left in storeDirectory(), except
    // those a store of this process serves (LocalVault::sealLeftovers). No
    // store opens meanwhile.
    static void sealLeftoverWorkingFiles();

    // The folder "OrbelPos" under the user's data folder.
    static QString storeDirectory();

    // Held by every write (see above); recursive, so a writer holding it for
    // its transaction calls run and exec freely. One for the process: the
    // active store and a store still finishing work after a change of
    // account never write at the same time either.
    static QRecursiveMutex& writeLock();

    void exec(const QString& sql);
    void run(const QString& sql, const QVariantList& binds = {});
    qint64 query(const QString& sql, const QVariantList& binds, const RowReader& row);
    // Runs `sql` once for each of `count` rows, bindRow(binder, n) binding the
    // values of row n. A row whose statement fails goes to `failed` with the
    // message and is skipped; the others still run. Returns the rows that ran.
    // Throws SQLiteError when the statement cannot be prepared or the store
    // is closed, and passes on what bindRow throws.
    using RowBinder = std::function<void(SQLiteBinder&, qsizetype)>;
    using RowFailure = std::function<void(qsizetype, const QString&)>;
    qsizetype runBatch(const QString& sql, qsizetype count, const RowBinder& bindRow, const RowFailure& failed);

    // Passive WAL checkpoint, then close; later calls throw exec("closed").
    // Waits for statements that other threads are running on this store.
    void close();

    bool isOpen() const;
    // Statements the file refused as a whole (full disk, busy beyond its
    // wait, an input/output error, a read-only or damaged file), with the
    // last such refusal. Writers that log a failed row and go on (row
    // batches, bulk upserts) leave this behind, so a caller holding
    // writeLock() tells by its count whether everything it wrote under the
    // lock reached the file.
    struct FileFaults {
        quint64 count = 0;
        int code = 0; // SQLite's primary result code
        QString message;
    };
    FileFaults fileFaults() const;
    // Whether a primary result code says the file refused the statement,
    // rather than this statement its rows.
    static bool isFileFault(int code);
    // What a refusal says to the person at the till.
    enum class FileFaultKind { fullDisk, busy, readOnly, other };
    static FileFaultKind fileFaultKind(int code);
    // A count that rises with every row this connection inserts, updates or
    // deletes (the only connection to its file), given while no transaction
    // is open: every row it counts is then committed, so a figure read after
    // it stays true until it moves. None inside a savepoint (its rows may yet
    // be rolled back, which leaves the count where it is) and once closed.
    std::optional<qint64> settledChangeCount() const;
    const QString& filename() const { return m_filename; }
    const QString& directory() const { return m_directory; }
    bool persistOnDeinit() const { return m_persistOnDeinit; }
    QString path() const;

private:
    struct InMemoryTag {};
    explicit SQLiteStore(InMemoryTag);

    void closeLocked();
    sqlite3_stmt* prepare(const QString& sql);
    // A statement for `sql` from the cache, or a freshly prepared one; the
    // caller owns it until it hands it to release(). Connection lock held.
    sqlite3_stmt* acquire(const QString& sql);
    // Resets the statement and keeps it for the next call of the same SQL;
    // `reusable` false (a failed statement) finalizes it instead.
    void release(const QString& sql, sqlite3_stmt* stmt, bool reusable);
    void finalizeCached();
    static void bind(sqlite3_stmt* stmt, const QVariantList& binds);
    QString lastMessage() const;
    void noteFault(int rc, const QString& message);

    sqlite3* m_db = nullptr;
    QString m_filename;
    QString m_directory;
    bool m_persistOnDeinit = false;
    bool m_registered = false; // served through open()
    // Statements hold it shared; close() holds it exclusively, so the handle
    // is never closed under a running statement.
    mutable std::shared_mutex m_connectionLock;

    // Idle prepared statements, most recently used first. Guarded by
    // m_cacheMutex; emptied (finalized) before the connection closes.
    struct CachedStatement
    {
        QString sql;
        sqlite3_stmt* stmt;
    };
    std::mutex m_cacheMutex;
    // Taken last, alone.
    mutable std::mutex m_faultMutex;
    FileFaults m_faults;
    std::list<CachedStatement> m_cache;
    QHash<QString, std::list<CachedStatement>::iterator> m_cacheIndex;
};

// What a figure kept in memory was read against: the store and its settled
// change count. Taken before the read, so a write meanwhile leaves an older
// mark and the next read reads again.
class StoreMark
{
public:
    StoreMark() = default;
    static StoreMark of(const std::shared_ptr<SQLiteStore>& store);

    // Whether a figure read now may be kept: there is a store and no
    // transaction is open (a rollback would take rows away without moving
    // the count).
    bool canKeep() const { return m_changes.has_value(); }
    // Whether a figure kept under this mark still holds under the mark
    // taken now: the same store, with no row changed since.
    bool holdsAt(const StoreMark& now) const;

private:
    std::weak_ptr<SQLiteStore> m_store;
    std::optional<qint64> m_changes;
};
