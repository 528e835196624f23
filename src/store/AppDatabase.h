#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>

#include <memory>
#include <optional>

class QJsonObject;
class QUrl;
class SQLiteStore;

// One outbox row as the sender reads it.
struct OutboxRow
{
    qint64 id = 0;
    QString uuid;
    QString kind;
    QString payload;
    qint64 attempts = 0;

    bool operator==(const OutboxRow&) const = default;
};

// The program's local store: the SQLite database of the signed-in account
// (one file per account scope, sealed while not in use), its schema, the
// key/value table, the outbox and the memory caches of the active scope.
//
// Threads: the main thread and the sync engine's ingest thread both use it.
// The active store is swapped under m_storeMutex; every memory cache is
// guarded by m_mutex (recursive, so a locked method may call another).
// Writes never throw (a failing statement changes nothing); reads return
// empty or absent results on failure.
class AppDatabase
{
public:
    struct PendingSyncItem
    {
        enum class Bucket { server, fiscal };

        QString id;
        QString uuid;
        QString kind;
        QString kindLabel;
        QString title;
        QString reason;
        QString solution;
        QString status;
        QString statusLabel;
        qint64 attempts = 0;
        Bucket bucket = Bucket::server;
        bool canRetry = false;
        bool canDiscard = true;

        bool operator==(const PendingSyncItem&) const = default;
    };

    static AppDatabase& shared();

    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // ---- account scope -------------------------------------------------

    // The store of the active scope. Take it anew for every piece of work: a
    // scope change replaces it; a holder finishes on the old store, which is
    // sealed when its last holder lets go.
    std::shared_ptr<SQLiteStore> store() const;
    QString activeScopeID() const;
    // Spanish text of the last activation that could not open the account's
    // database (its data is then unavailable, never another account's);
    // empty when the active scope's database is open.
    QString scopeError() const;

    // Makes the account's database the active store; true when another store
    // became active. Called from the main thread.
    bool activateScope(const QUrl& baseURL, const QString& username, std::optional<qint64> businessID);

    // "host[:port]|user" (empty when host or user is empty), and the scope id.
    static QString baseScope(const QUrl& baseURL, const QString& username);
    static QString scopeID(const QString& baseScope, std::optional<qint64> businessID);
    // 64-bit FNV-1a over the UTF-8 bytes, lower-case hex without leading zeros.
    static QString scopeHash(const QString& text);

    // ---- key/value table -------------------------------------------------

    std::optional<QString> meta(const QString& key) const;
    void setMeta(const QString& key, const QString& value);

    // Adds a column when the table lacks it; never throws. Names are fixed
    // texts of the program, never outside input.
    void ensureColumn(const QString& table, const QString& column, const QString& definition);

    // At quit: contacts side file, checkpoint and close, seal. The store stays
    // active and closed.
    void sealVault();
    // Drops what the server can send again; keeps what only this computer has.
    void resetCurrentAccountCache();

    // ---- outbox ------------------------------------------------------------

    void enqueueOutbox(const QString& uuid, const QString& kind, const QString& payload);
    void markOutboxSending(qint64 id);
    void markOutboxFailed(qint64 id, const QString& uuid, const QString& error, bool giveUp);
    void markOutboxAcked(const QString& uuid, std::optional<qint64> serverId, std::optional<QString> invoiceNo);
    void markOutboxRejected(qint64 id, const QString& uuid, const QString& error);
    void releaseStuckSending();
    void retryOutbox(const QString& uuid);
    void discardOutbox(const QString& uuid);
    // The oldest row in "queued" or "failed", the one the sender takes next.
    std::optional<OutboxRow> nextOutboxRow() const;
    // Rows in "queued", "sending" or "failed" (0 when the count fails).
    qint64 pendingOutboxCount() const;

    // ---- pending sync items ------------------------------------------------

    QList<PendingSyncItem> pendingSyncItems();

    // ---- contacts side file (defined with the contacts cache) --------------

    // Writes the contacts memory cache to the active store's side file.
    void flushContactsCache();

private:
    AppDatabase();
    ~AppDatabase() = default;

    void migrate(SQLiteStore& store);
    void renameLegacyTables(SQLiteStore& store);
    void ensureColumn(SQLiteStore& store, const QString& table, const QString& column, const QString& definition);
    // A freshly opened store: no send can be in flight, so rows left in
    // "sending" by a quit or crash go back to "queued".
    void requeueInterruptedSends(SQLiteStore& store);
    static std::optional<qint64> inferBusinessID(SQLiteStore& store);
    void activateFailed(const QString& scopeId, const QString& message);
    void swapStore(std::shared_ptr<SQLiteStore> next, const QString& scopeId);

    struct Issue
    {
        QString reason;
        QString solution;
        QString statusLabel;
    };
    static Issue decodeIssue(const QString& kind, const QString& status, const QString& error);
    static QString syncKindLabel(const QString& kind);
    static QString syncTitle(const QString& kind, const QJsonObject& payload);
    static QString statusLabel(const QString& status);

    // ---- hooks of the memory caches (defined in AppDatabaseContacts.cpp and
    // the typed stores' files). Called with m_mutex held. ----
    // Fills the contacts cache from the active store's side file.
    void loadRamContacts();
    // Empties the contacts cache and its counters (scope change and reset).
    void clearContactCaches();
    // Drops the repair sync-state memo (every outbox change, scope change).
    void clearRepairSyncMemo();
    // Where the active store's contacts side file lives.
    QString partySidecarURL() const;

    // ---- the active scope (guarded by m_storeMutex) ----
    mutable QMutex m_storeMutex;
    std::shared_ptr<SQLiteStore> m_store;
    QString m_activeScopeID;
    QString m_scopeError;

    // ---- memory caches of the active scope (guarded by m_mutex) ----
    mutable QRecursiveMutex m_mutex;
    std::optional<qint64> m_cachedDefaultCustomerID;
    bool m_partyBroken = false;
    int m_ramContactWrites = 0;
    std::optional<QHash<qint64, qint64>> m_cachedInvoiceCounts;

    // ---- typed stores (fiscal, photos, expenses, repair, catalogue, contacts, locations, sales) ----
};
