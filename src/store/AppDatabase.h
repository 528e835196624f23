#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class QObject;
class QUrl;
class CatalogNameOrder;
struct ContactNameRanks;
class SQLiteStore;

// One outbox row as the sender reads it.
struct OutboxRow
{
    qint64 id = 0;
    QString uuid;
    QString kind;
    QString payload;
    qint64 attempts = 0;
    // An earlier send left without an answer: the server may hold it.
    bool mayHaveArrived = false;
    // When the last request left (UTC, "yyyy-MM-ddTHH:mm:ssZ"); empty when none did.
    QString sentAt;
    // Look-ups on the server that found nothing since the request last left.
    qint64 lookups = 0;
    // Times the row was posted again by itself after a send got no answer.
    qint64 reposts = 0;
    // The user asked for an unsure sale to go again: it is looked for first,
    // and posted when the look-up does not find it.
    bool sendAsked = false;
    // ... after the look-up had left it to the user, told what to compare:
    // the user looked on the web and did not find it.
    bool sendConfirmed = false;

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
        // What to look for on the web before sending a write that may have
        // arrived (title, amount, date, reference); empty when not unsure.
        QString checkOnWeb;
        // Sending it again may store it twice and nothing looks first: the
        // user is asked before it goes.
        bool confirmRetry = false;
        // A server sale whose edit the server refused: it can be opened and
        // its payments corrected in the editor (0: none).
        qint64 saleToOpen = 0;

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
    // Why it did not open, when the user can be told plainly: the vault key
    // is missing, or the sealed copy does not open (damaged, other key).
    // Or the secret store cannot be read now (a keyring locked or not
    // answering): the key may well be there, so only retrying is offered.
    enum class ScopeFailure { none, other, keyMissing, copyUnreadable, keyringUnavailable };
    ScopeFailure scopeFailure() const;
    // Unsent items (outbox rows not yet taken by the server) that the failed
    // scope's database held when it was last closed; absent when unknown.
    std::optional<qint64> failedScopeUnsentCount() const;
    // Moves the failed scope's unreadable sealed copy aside, untouched, so
    // that the next activation starts the account afresh; returns the path
    // it went to, or an empty text with `error` set.
    QString setAsideUnreadableCopy(QString* error);
    // Unsent items a database held when it was last closed (see above).
    static std::optional<qint64> rememberedUnsentCount(const QString& fileName);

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
    // The location this account works at (the one last chosen at the
    // counter), kept under this key.
    static constexpr const char* activeLocationKey = "pos_chosen_location";
    // Of `ids`, the active location when it is among them, else the first
    // (0 when there is none): new records start where the staff works.
    qint64 activeLocationOr(const QList<qint64>& ids) const;
    void setMeta(const QString& key, const QString& value);
    // The business's rule on selling beyond the stock, "1" or "0", as the
    // counter last read it from the server; absent until then.
    static constexpr const char* allowOversellingKey = "pos_allow_overselling";

    // Adds a column when the table lacks it; never throws. Names are fixed
    // texts of the program, never outside input.
    void ensureColumn(const QString& table, const QString& column, const QString& definition);

    // At quit: contacts side file, checkpoint and close, seal. The store stays
    // active and closed.
    void sealVault();
    // Whether the open store's file is no longer where it was opened (its
    // folder or the file removed while the program runs): the connection
    // still holds every row, and sealVault() writes them back. Cheap: one
    // look at the file's path. Main thread.
    bool storeFileRemoved() const;
    // Writes the open database back where its file was removed, as the seal
    // does, while the user can still be told: true when nothing was removed
    // or it is back. Main thread.
    bool writeBackRemovedStore();
    // Drops what the server can send again; keeps what only this computer has.
    void resetCurrentAccountCache();

    // ---- outbox ------------------------------------------------------------

    // False when the row could not be written (no active store, or the
    // statement failed): callers that promise "sent later" must say so.
    bool enqueueOutbox(const QString& uuid, const QString& kind, const QString& payload);
    // A new row's uuid in its standard form (upper case), the same for every writer.
    static QString newOutboxUuid();
    void markOutboxSending(qint64 id);
    // Takes a row for one send: "sending" when it was "queued", "failed" or
    // "unsure"; none when another sender holds it, it is done, or an older
    // row for the same record (a sale edit, a job sheet's creation or
    // change) is not settled yet, so one record's writes reach the server in
    // the order they were made, one at a time. The claim
    // lives until the row gets its outcome (acked, failed, unsure, rejected).
    std::optional<OutboxRow> claimOutbox(const QString& uuid);
    // The request of a claimed row is about to leave (at `when`, now when
    // invalid): from here on a kill or a lost reply leaves the row "may have
    // reached the server". `repost` counts a re-post made by the sender itself.
    void markOutboxLeaving(qint64 id, const QDateTime& when = {}, bool repost = false);
    // The send ended without knowing whether the server stored it.
    void markOutboxUnsure(qint64 id, const QString& uuid, const QString& error);
    // A look-up of an unsure row found nothing (`lookups` + 1), or could not
    // tell (`leaveToUser`: no more look-ups or re-posts by itself); the row
    // stays unsure with `error`.
    void markOutboxLookedUp(qint64 id, const QString& uuid, const QString& error, bool leaveToUser);
    // Gives back a claim that sent nothing (an unsure row whose look-up is
    // not due yet): the row is as it was.
    void releaseOutboxClaim(const QString& uuid);
    // Whether the server record `serverId` is already the server's copy of
    // another sale made here.
    bool serverSaleTaken(qint64 serverId, const QString& exceptUuid) const;
    // Whether an edit of server sale `serverId` made here waits to be sent:
    // a copy the server printed before it is not the sale any more.
    bool saleEditWaiting(qint64 serverId) const;
    // Lets go of a live claim without writing (its row lives in a store
    // that is no longer active).
    void forgetOutboxClaim(const QString& uuid);
    // Whether this process holds a live claim on the row.
    bool outboxClaimed(const QString& uuid) const;
    void markOutboxFailed(qint64 id, const QString& uuid, const QString& error, bool giveUp);
    void markOutboxAcked(const QString& uuid, std::optional<qint64> serverId, std::optional<QString> invoiceNo);
    void markOutboxRejected(qint64 id, const QString& uuid, const QString& error);
    void releaseStuckSending();
    // The error text of a row interrupted after its request left.
    static QString unsureText();
    // An unsure sale's texts after a look-up: not found yet (it is looked
    // for again); not found after its re-post, or not to be told apart from
    // another sale on the server (both left to the user).
    static QString saleNotFoundYetText();
    static QString saleNotFoundText();
    // `compare`: the listed sales that come near it, as the user finds them
    // on the web, and what the list did not show.
    static QString saleUndecidedText(const QString& compare = QString());
    static bool isSaleUndecidedText(const QString& error);
    // An unsure sale the user asked to send again, until its look-up ends.
    static QString saleSendAskedText();
    // The error of a send that found no server to reach: nothing left, the
    // row waits for the connection.
    static QString noConnectionText();
    // Sends a row again at the user's word. An unsure sale is looked for on
    // the server first (once its first wait has passed) and posted only when
    // it is not found; any other row goes as it is.
    void retryOutbox(const QString& uuid);
    void discardOutbox(const QString& uuid);
    // The oldest row in "queued" or "failed", the one the sender takes next.
    std::optional<OutboxRow> nextOutboxRow() const;
    // Rows in "queued", "sending", "failed" or "unsure" (0 when the count fails).
    qint64 pendingOutboxCount() const;
    // After any change of the outbox's rows (whoever wrote them), runs
    // `onChange` on `context`'s thread, once however many changes came in the
    // meantime; stops when `context` is destroyed. Screens that show a
    // record's sync state follow the sender with it.
    void watchOutbox(QObject* context, std::function<void()> onChange);

    // ---- pending sync items ------------------------------------------------

    QList<PendingSyncItem> pendingSyncItems();

    // ---- contacts side file (defined with the contacts cache) --------------

    // Writes the contacts memory cache to the active store's side file.
    void flushContactsCache();
    // Reads the active store's contacts side file into the memory cache when
    // nothing has yet, parsing it without holding the caches' lock. Any
    // thread; the activation starts it on a worker so that no screen waits.
    void warmContactsCache();

private:
    // Before the seal: when the store's file was removed (its folder deleted,
    // or the file replaced) while the connection still holds the database,
    // the database is written back to the file's place. False when it was
    // gone and could not be written back.
    bool writeBackIfRemoved(SQLiteStore& active);
    AppDatabase();
    ~AppDatabase() = default;

    void migrate(SQLiteStore& store);
    void renameLegacyTables(SQLiteStore& store);
    // True when the column was added now.
    bool ensureColumn(SQLiteStore& store, const QString& table, const QString& column, const QString& definition);
    // A freshly opened store: no send can be in flight, so rows left in
    // "sending" by a quit or crash go back: to "queued" when their request
    // never left, else to "unsure" (the server may hold them).
    void requeueInterruptedSends(SQLiteStore& store);
    // The expenses' date order with the figures their sums read (replacing
    // the plain date index).
    static void makeExpenseIndexes(SQLiteStore& store);
    // The statements inside one savepoint: all of them, or (false, with
    // `what` in the log) none.
    static bool execAllOrNothing(SQLiteStore& store, const QString& statements, const char* what);
    static std::optional<qint64> inferBusinessID(SQLiteStore& store);
    void activateFailed(const QString& scopeId, const QString& fileName, const std::exception& error);
    // Keeps the count of unsent items of a store about to close.
    static void rememberUnsentCount(SQLiteStore& store);
    void swapStore(std::shared_ptr<SQLiteStore> next, const QString& scopeId);
    // Opens orbelpos.sqlite (else the fallback file) as the active "legacy" store.
    void openDefaultStore();
    // Before the first store of a run opens: the working files an unclean
    // end of the last run left decrypted are sealed.
    void sealLeftoversOnce();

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
    // The contacts cache, filled from the active store's side file the
    // first time it is asked for after a scope change.
    QHash<qint64, struct LocalContact>& ramContacts();
    // Starts warmContactsCache on a worker when a store is active.
    void startContactsWarmUp();
    // Reads a contacts side file; nothing when it is missing or not ours.
    static std::optional<QHash<qint64, struct LocalContact>> readContactsFile(const QString& path);
    // Empties the contacts cache and its counters (scope change and reset).
    void clearContactCaches();
    // Drops the repair sync-state memo and tells the outbox's watchers
    // (every outbox change, scope change).
    void clearRepairSyncMemo();
    // Where the active store's contacts side file lives.
    QString partySidecarURL() const;

    // ---- the active scope (guarded by m_storeMutex) ----
    mutable QMutex m_storeMutex;
    std::shared_ptr<SQLiteStore> m_store;
    QString m_activeScopeID;
    QString m_scopeError;
    ScopeFailure m_scopeFailure = ScopeFailure::none;
    // The database file of the scope that did not open.
    QString m_failedFile;
    std::atomic<bool> m_leftoversSealed{false};

    // ---- outbox watchers (guarded by m_mutex) ----
    struct OutboxWatcher;
    QList<std::shared_ptr<OutboxWatcher>> m_outboxWatchers;

    // ---- memory caches of the active scope (guarded by m_mutex) ----
    mutable QRecursiveMutex m_mutex;
    QHash<qint64, qint64> m_repairReplacements;
    std::optional<qint64> m_cachedDefaultCustomerID;
    bool m_partyBroken = false;
    int m_ramContactWrites = 0;
    std::optional<QHash<qint64, qint64>> m_cachedInvoiceCounts;
    // Writes that may move the counts under way, and whether two overlapped
    // (their changes cannot be told apart: the counts are read again).
    int m_saleCountWrites = 0;
    bool m_saleCountWritesOverlapped = false;
    // The kept per-customer sale counts renewed for the sales some rows
    // belong to (by uuid, or by server id), around a write that may move them:
    // made before the write, it reads those sales' customers as they are;
    // destroyed after it, it moves each sale's count to its customer now.
    // A count kept nowhere yet is left to be read whole when asked.
    class SaleCountRenewal
    {
    public:
        SaleCountRenewal(AppDatabase& db, std::shared_ptr<SQLiteStore> store, const QStringList& uuids,
                         const QList<qint64>& serverIds = {});
        ~SaleCountRenewal();
        Q_DISABLE_COPY(SaleCountRenewal)

    private:
        QHash<qint64, qint64> countedNow();
        AppDatabase& m_db;
        std::shared_ptr<SQLiteStore> m_store;
        QStringList m_uuids;
        QSet<qint64> m_sales;
        QHash<qint64, qint64> m_before;
        bool m_renew = false;
    };
    // Outbox rows (uuids) a sender of this process has claimed and not yet
    // given an outcome: nothing may hand them back while their send runs.
    QSet<QString> m_liveClaims;
    // Local expense changes (saved, or accepted by the server) are numbered;
    // each expense (local key) keeps the number of its latest.
    quint64 m_expenseChanges = 0;
    QHash<QString, quint64> m_expenseChangedAt;
    void noteExpenseChange(const QString& uuid);

    // ---- typed stores (fiscal, photos, expenses, repair, catalogue, contacts, locations, sales) ----
    // Their value types live in their own headers under store/ (CatalogItem.h,
    // LocalContact.h, ...); the elaborated names below declare them at
    // namespace scope so this header need not include them.
public:
    using FiscalQueueRow = struct FiscalQueueRow;
    // One sold line: the catalogue item as sold and the quantity.
    using SaleLine = std::pair<struct CatalogItem, double>;
    enum class ContactListSort { name, debt, invoices };
    struct ExpenseCategory
    {
        qint64 id = 0;
        QString name;
        std::optional<qint64> parentId;
    };
    struct ExpenseStats
    {
        qint64 count = 0;
        double total = 0;
        double paid = 0;
        // Records whose total the server did not give (or gave beyond what
        // money can be): left out of the sums, counted here; of them, paid.
        qint64 missing = 0;
        qint64 missingPaid = 0;
    };

    // Fiscal documents (ob_fe). An update never loses a known server id,
    // authorisation code or document number to an empty value.
    void upsertFiscalJob(const FiscalQueueRow& row);
    void attachFiscalServer(const QString& uuid, qint64 serverId, const std::optional<QString>& invoiceNo);
    // Every unfinished row, or the 40 most recently touched rows of any status.
    QList<FiscalQueueRow> fiscalJobs(bool openOnly);
    std::optional<FiscalQueueRow> fiscalJob(const QString& uuid);
    // The total a sale's authorised document (by its CUFE or number) was
    // issued for, when this till holds that document.
    std::optional<double> authorisedFiscalTotal(qint64 serverId, const QString& cufe, const QString& number);
    void discardFiscal(const QString& uuid);

    // Phone photos and documents (ob_adjunto).
    QList<struct LocalPhotoUpload> mobilePhotos(const QString& sessionID);
    QList<LocalPhotoUpload> pendingMobilePhotos();
    // Whether `path` is the file of a phone photo or document of this
    // account not yet on the server (any status but synced).
    bool isUnsentPhotoFile(const QString& path);
    // False when the statement failed (the rows stay as they were).
    bool bindMobilePhotos(const QString& sessionID, qint64 serverID);
    // The sync pane's items of photo uploads that may have arrived carry ids
    // with this prefix and the row's id as their uuid.
    static QString photoItemPrefix();
    // "Enviar de nuevo" on such an upload: it goes in the next run.
    void retryPhotoUpload(qint64 id);
    // "Descartar": it is on the server; gives the local file's path, which
    // the caller removes, or none when the row is no longer unsure.
    std::optional<QString> discardPhotoUpload(qint64 id);

    // Expenses (ob_gasto, ob_gasto_rubro).
    void saveLocalExpense(const QString& uuid, std::optional<qint64> serverId, const QJsonObject& raw,
                          const QString& status);
    // Taken before asking the server for expenses, and handed with what it
    // answered to the two below.
    quint64 expenseReadMark();
    // A local change not yet accepted by the server wins over the server's
    // copy, and so does one saved or accepted after `readMark` was taken: the
    // server may have answered before it took that change. True when stored.
    bool cacheRemoteExpense(qint64 id, const QJsonObject& raw, std::optional<quint64> readMark = std::nullopt);
    // A downloaded page in one transaction, each item under the rule above.
    void cacheRemoteExpenses(const QList<std::pair<qint64, QJsonObject>>& items,
                             std::optional<quint64> readMark = std::nullopt);
    void markExpenseFailed(const QString& uuid, const QString& error);
    void replaceExpenseCategories(const QList<ExpenseCategory>& categories);
    // Rewrites the category and staff tables in one transaction; a list not
    // given leaves its table as it is. False (nothing changed) on failure.
    bool replaceExpenseStructure(const std::optional<QList<ExpenseCategory>>& categories,
                                 const std::optional<QList<std::pair<qint64, QString>>>& staff);
    // An expense saved here: its local row (status "queued") and its outbox
    // row stand or fall together. False when nothing could be stored.
    bool saveExpenseWithOutbox(const QString& uuid, std::optional<qint64> serverId, const QJsonObject& raw,
                               const QString& kind, const QString& payload);
    // The server took the expense row `sent`. When the row was saved again
    // while its send was under way, the change is kept and queued again (a
    // creation as an update of the server's expense) and true is returned;
    // else the server's record becomes the local copy and the row is done.
    bool settleSentExpense(const OutboxRow& sent, std::optional<qint64> serverId, const QJsonObject& record);
    // The payments (amounts) an outbox row of expense `uuid` carries that
    // may have reached the server (its send got no answer): the server may
    // hold them already.
    QList<double> unsureExpensePayments(const QString& uuid);
    // The local key of the stored row of a server expense, if any.
    std::optional<QString> expenseUuid(qint64 serverId);
    QList<QJsonObject> cachedExpenses(const QString& search, const QString& from, const QString& to, int limit);
    ExpenseStats expenseStats(const QString& search, const QString& from, const QString& to);
    QList<LocalPhotoUpload> expenseAttachments(qint64 serverID);

    // Repair job sheets (ob_taller) and their sync badges.
    void cacheRepairJob(qint64 id, const QJsonObject& raw);
    // The local copy and its outbox row in one transaction: false (and
    // nothing stored) when either fails or the payload is empty or "{}".
    // With a photo session, its phone photos are bound to `id` (queued for
    // upload) in the same transaction.
    bool cacheRepairJobWithOutbox(qint64 id, const QJsonObject& raw, const QString& uuid, const QString& kind,
                                  const QString& payload, const QString& photoSessionID = {});
    std::optional<QJsonObject> cachedRepairJob(qint64 id);
    // The server took a job sheet made here: its local copy (the temporary
    // id) gives way to the server's record, in one transaction. False (and
    // nothing changed) on failure.
    bool replaceLocalRepairJob(qint64 temporaryId, qint64 serverId, const QJsonObject& record);
    // The server id that replaced a job sheet made here, while this program runs.
    std::optional<qint64> repairJobReplacement(qint64 temporaryId) const;
    QList<QJsonObject> cachedRepairJobs(int limit);
    // Memoized until the next outbox change; thread-safe.
    QHash<qint64, struct RepairSyncState> repairSyncStates();
    // Whether an unacknowledged "sell" outbox row (queued, sending, failed or
    // rejected) carries a sale for the job sheet; false on a read error.
    bool repairHasQueuedInvoice(qint64 jobId);

    // Catalogue (ob_sku).
    void upsertCatalogItem(const struct CatalogItem& item, const std::optional<QString>& updatedAt);
    // Sets one variation's price and nothing else: stock, code and name stay
    // as they are now. A store error is logged.
    void setCatalogPrice(qint64 variationId, double price);
    // Bulk form for downloads: one transaction, several rows per statement; a
    // bad row is skipped. Returns the number of rows stored.
    qsizetype upsertCatalogItems(const QList<CatalogItem>& items, const std::optional<QString>& updatedAt);
    // Brings the catalogue's search index up to date with the rows changed
    // since the last refresh. Searches are exact without it, only slower while
    // many changed rows wait; call it after a catalogue download, off the main
    // thread. False when the index could not be refreshed.
    bool refreshCatalogSearch();
    // Finishes a rebuild of the search index that a download left pending
    // (the program closed mid-way, or an older version never ran it); does
    // nothing otherwise. Off the main thread.
    bool finishPendingCatalogSearchRebuild();
    std::optional<CatalogItem> catalogItem(qint64 variationId);
    std::optional<CatalogItem> catalogItemByProduct(qint64 productId);
    // Sellable rows whose name, code, category or brand contains the text
    // (LIKE, ASCII letters case-insensitive), by name.
    QList<CatalogItem> searchCatalog(const QString& text, int limit);
    // One entry per product, built from a wider search.
    QList<CatalogItem> groupedCatalog(const QString& text, int limit);
    // How many products (variations counted once) the same text finds in all.
    qint64 catalogProductCount(const QString& text);
    bool productHasSales(qint64 productId);

    // Contacts (ob_party and the memory cache). Thread-safe.
    void upsertContact(const struct LocalContact& contact, const std::optional<QString>& updatedAt);
    QList<LocalContact> contacts(const QString& search, int limit);
    QList<LocalContact> contactsPage(const QString& search, const QList<QString>& types, const QString& letter,
                                     ContactListSort sort, bool debtorsOnly, int limit);
    // How many contacts the same list holds in all (every page).
    qint64 contactsCount(const QString& search, const QList<QString>& types, const QString& letter, bool debtorsOnly);
    QHash<qint64, qint64> contactInvoiceCounts();
    std::optional<LocalContact> contact(qint64 id);
    std::optional<LocalContact> defaultCustomer();
    // The walk-in customer's id last found or stored.
    std::optional<qint64> cachedDefaultCustomerID() const;

    // Bulk forms for downloads: one page per call, each row with its own
    // updated-at text; the stored rows are those of one call per row.
    using DatedCatalogItem = std::pair<struct CatalogItem, std::optional<QString>>;
    // Returns the number of rows stored; a bad row is skipped.
    qsizetype upsertDatedCatalogItems(const QList<DatedCatalogItem>& items);
    using DatedContact = std::pair<struct LocalContact, std::optional<QString>>;
    // The side file is not rewritten here: the rows count as unsaved until
    // flushContactsCache (after the download), a scope change or quit.
    void upsertContacts(const QList<DatedContact>& rows);

    // Locations (ob_desk), by name.
    QList<struct LocalLocation> locations();
    std::optional<QJsonObject> locationPayload(qint64 id);

    // Local sales (ob_ticket, ob_ticket_line).
    // The number the next sale of the location gets (nothing is changed).
    QString nextLocalInvoiceNo(qint64 locationId);
    // That number, given to a sale: it is never given again on this till.
    QString takeLocalInvoiceNo(qint64 locationId);
    // This till's mark in its offline numbers: three capital letters drawn
    // once per store.
    QString tillMark();
    // The till's mark an offline number carries, if any.
    static std::optional<QString> tillMarkOf(const QString& invoiceNo);
    // Raises the location's high-water count of this till's numbers to the
    // count of `invoiceNo` when it carries this till's mark (a sale of this
    // till downloaded again); whatever its prefix, the next number counts on
    // from there. Another till's number, or none, changes nothing.
    void noteOwnInvoiceNo(qint64 locationId, const QString& invoiceNo);
    // Stores the sale, its lines, the lowered stock and its outbox row in one
    // transaction; false (and nothing stored) when any step fails. The row is
    // a "sell"; with `updatesSaleId` (a stored sale edited again) it is a
    // "sell_update" whose payload is {"id": that id, "sell": payload}, so that
    // a later push updates the sale instead of creating a second one.
    bool insertSale(const QString& uuid, const QString& invoiceNo, qint64 locationId,
                    const std::optional<LocalContact>& contact, double total, const QString& payload,
                    const QList<SaleLine>& lines, std::optional<qint64> updatesSaleId = std::nullopt);
    // The same for the counter, which holds the sale record itself: the
    // payload is {"sells": [sale]}, written as JSON once, with no text read
    // back. An edit also keeps `basedOn`, the stored sale as it was read
    // when the edit began, as the row's "based_on": the push reads the sale
    // again and sends nothing over a sale changed since. `storedRecord`,
    // when given, receives the sale's record as written (JSON), for
    // storedSaleRecord() to read when it is wanted. `fault`, when given,
    // receives the SQLite code of a write that failed (SQLiteStore::
    // fileFaultKind tells a full disk from a busy or read-only store), or
    // -1 when no store was open.
    bool insertSale(const QString& uuid, const QString& invoiceNo, qint64 locationId,
                    const std::optional<LocalContact>& contact, double total, const QJsonObject& sale,
                    const QList<SaleLine>& lines, std::optional<qint64> updatesSaleId = std::nullopt,
                    const QJsonObject& basedOn = {}, QByteArray* storedRecord = nullptr, int* fault = nullptr);
    // Gives back the stock a refused sale's own write took, once.
    void restoreStockForSale(const QString& uuid);
    // Held by every writer for the whole of a transaction on the shared
    // connection, and by every single write (SQLiteStore takes it): a
    // savepoint another thread rolls back or releases then never takes their
    // statements with it. SQLiteStore::writeLock().
    QRecursiveMutex& writeTransactionMutex() { return m_writeTxMutex; }
    // The stock taken by sales stored here and not yet sent (at `locationId`
    // when given), by variation: a server's figure does not count them yet.
    QHash<qint64, double> stockHeldByUnsentSales(std::optional<qint64> locationId);
    // The newest `limit` sales kept here, one row each: of a server sale's
    // rows the one that is the sale (never an edit the server refused while
    // another row stands).
    QList<struct LocalSale> sales(int limit);
    // The list states kept in the stored record of a cached server sale.
    // A member the record does not have, or has as null, is undefined; the
    // total alone keeps a null (the server gave none) apart from no key.
    struct CachedSaleState {
        QJsonValue paymentStatus = QJsonValue::Undefined;
        QJsonValue status = QJsonValue::Undefined;
        QJsonValue isQuotation = QJsonValue::Undefined;
        QJsonValue isSuspend = QJsonValue::Undefined;
        QJsonValue finalTotal = QJsonValue::Undefined;
    };
    // The states each sale's record holds among the newest `limit` tickets
    // (a cached server sale's, or one still to be sent), by local row id; a record that cannot be read
    // gives none. Empty on any failure. Read on every refresh of the sales
    // list, so kept as plain values rather than one JSON object a sale.
    QHash<qint64, CachedSaleState> cachedSaleStates(int limit);
    QList<QJsonObject> salesForContact(qint64 id, const QString& name, int limit);
    void cacheRemoteSale(qint64 id, const QString& invoiceNo, const QString& contactName, double total,
                         const QString& date, const QJsonObject& raw);
    // One server sale to keep, with cacheRemoteSale's arguments.
    struct ServerSaleCopy {
        qint64 id = 0;
        QString invoiceNo;
        QString contactName;
        double total = 0;
        QString date;
        QJsonObject raw;
    };
    // Several server sales kept as cacheRemoteSale keeps each, committed
    // together (a list page costs one disk sync, not one per row); a sale
    // that fails stays as it was and the others are kept.
    void cacheRemoteSales(const QList<ServerSaleCopy>& sales);
    // A change of a server sale made here: its local copy and its outbox row
    // in one transaction; false (and nothing stored) when either fails or
    // the payload is empty or "{}".
    bool cacheRemoteSaleWithOutbox(const ServerSaleCopy& sale, const QString& uuid, const QString& kind,
                                   const QString& payload);

    // Invoice records of local sales.
    QJsonObject hydrateInvoicePayload(const QJsonObject& record, const std::optional<QString>& fallbackInvoice,
                                      const std::optional<QString>& fallbackContact,
                                      std::optional<double> fallbackTotal);
    std::optional<QJsonObject> cachedSalePayload(const QString& uuid);
    std::optional<QJsonObject> cachedSalePayload(qint64 serverId);
    // A local sale's record as stored (the JSON insertSale wrote), read and
    // completed as cachedSalePayload() gives it; nothing when unreadable.
    std::optional<QJsonObject> storedSaleRecord(const QByteArray& record);

private:
    // What the records of one batch look up again and again (the same
    // products, customers and branch), each read once in the batch.
    struct PayloadLookups;
    QJsonObject hydrateInvoicePayload(const QJsonObject& record, const std::optional<QString>& fallbackInvoice,
                                      const std::optional<QString>& fallbackContact,
                                      std::optional<double> fallbackTotal, PayloadLookups& lookups);

    struct TypedCaches;
    // Created on first use; guarded by m_mutex.
    TypedCaches& typedCaches();
    std::shared_ptr<TypedCaches> m_typedCaches;
    // SQLiteStore::writeLock(): held by every write on the shared connection,
    // for a transaction from its savepoint to its release; recursive, so that
    // a writer holding it calls the store's writers. Taken before m_mutex
    // (the order is written at SQLiteStore).
    QRecursiveMutex& m_writeTxMutex;
    // A rebuild of the search index in steps is under way: bulk writes keep
    // the row log on meanwhile. Read and written with m_writeTxMutex held.
    bool m_searchRebuildInSteps = false;

    void ensureContactColumns();
    // COUNT-style `sql` (one row, one number) on `db`, kept under `key` until
    // the store's rows change. Throws SQLiteError.
    qint64 keptCount(const std::shared_ptr<SQLiteStore>& db, const QString& key, const QString& sql,
                     const QVariantList& binds);
    // Every contact's place in the A-Z order, read again when a contact was
    // added, renamed or removed since; null when it cannot be read.
    std::shared_ptr<const ContactNameRanks> contactNameRanks(const std::shared_ptr<SQLiteStore>& db);
    static QString contactFilter(const QString& needle, const QList<QString>& types, const QString& initial,
                                 bool debtorsOnly, QVariantList& binds,
                                 bool everyType = false);
    QList<LocalContact> ramPage(const QString& search, const QList<QString>& types, const QString& letter,
                                ContactListSort sort, bool debtorsOnly, int limit);
    // Builds the trigram search index of the catalogue once per database;
    // false when it cannot be had (the plain statements answer then).
    bool ensureCatalogSearch(const std::shared_ptr<SQLiteStore>& db);
    // Folds the logged row changes into the search index; m_writeTxMutex held.
    bool foldCatalogSearchLog(SQLiteStore& db);
    // A pending rebuild of the search index, a few hundred rows at a time.
    bool rebuildCatalogSearchInSteps(SQLiteStore& db);
    // The sellable rows' searched columns in memory, brought up to date with
    // the rows changed since (read again whole after many changes); null
    // when they cannot be read, or are out of date while a write is under way.
    // Without `mayReadWhole`, null too where a whole read is due (the next
    // refreshCatalogSearch makes it).
    std::shared_ptr<const CatalogNameOrder> catalogNameOrder(const std::shared_ptr<SQLiteStore>& db,
                                                             bool mayReadWhole = true);
    // searchCatalog's rows; with `tileColumns` the rows it can read in memory
    // or through the name or search index carry only their ids and name (and
    // no quantity), and *tileColumnsOnly tells whether they did.
    QList<CatalogItem> searchCatalogRows(const QString& text, int limit, bool tileColumns, bool* tileColumnsOnly);
    // The search index's row count for a trigram term, when known.
    std::optional<qint64> catalogTermCount(const QString& term);
    void rememberCatalogTermCount(const QString& term, qint64 count);
    void forgetCatalogTermCounts();
    // Inside a bulk write's savepoint: into an empty catalogue (or while a
    // rebuild is pending anyway) the row log is switched off and the index
    // marked for a rebuild. True when switched off; resumeCatalogSearchLog
    // must then run before the savepoint is released.
    bool suspendCatalogSearchLog(SQLiteStore& db);
    void resumeCatalogSearchLog(SQLiteStore& db);
    // The bulk upsert behind both public forms: row n is item(n) with the
    // updated-at text stamp(n), read in place (no copy of the rows).
    qsizetype upsertCatalogRows(qsizetype count, const std::function<const CatalogItem&(qsizetype)>& item,
                                const std::function<const std::optional<QString>&(qsizetype)>& stamp);
    static std::optional<qint64> repairID(const QJsonObject& payload, const QString& kind);
    // The invoice record kept with a local sale, as JSON; `sale` is the
    // record sent to the server (its first "sells" entry).
    QByteArray displayRecord(const QString& uuid, const QString& invoiceNo, qint64 locationId,
                             const std::optional<LocalContact>& contact, double total, const QString& createdAt,
                             const QJsonObject& sale, const QList<SaleLine>& lines);
    // Both insertSale forms: `payload` is the outbox row's JSON (UTF-8).
    bool storeSale(const QString& uuid, const QString& invoiceNo, qint64 locationId,
                   const std::optional<LocalContact>& contact, double total, const QJsonObject& sale,
                   const QByteArray& payload, const QList<SaleLine>& lines, std::optional<qint64> updatesSaleId,
                   const QJsonObject& basedOn = {}, QByteArray* storedRecord = nullptr, int* fault = nullptr);
};
