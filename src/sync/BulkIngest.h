#pragma once

#include "store/CatalogItem.h"
#include "store/LocalContact.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QFuture>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

class SQLiteStore;
class SyncRunContext;

// Turns pages of server rows into rows of the local store, on the engine's
// serial ingest queue (one named thread). Before the account's first download
// is complete a page is written before the download goes on (awaited, so the
// main thread stays free); afterwards it is queued and the download moves on.
//
// Pages of one kind that wait on the queue one right behind the other are
// written in one commit: a commit's sync of the write-ahead log costs more
// than a page's rows. A job queued between two pages (a store key, the
// catalogue pass) keeps them apart, so everything still lands in queue order.
//
// Pages carry the account scope they were fetched for: a page whose scope is
// no longer the active one, or that was queued before an account switch, is
// dropped instead of landing in another account's database.
class BulkIngest
{
public:
    enum class Kind { products, contacts, sales, repairJobs, expenses };

    // What became of the writes handed over with it (the pages of a
    // listing, the keys that vouch for them): the first that did not reach
    // the store, and why. Shared by the download that hands them over and
    // the ingest threads that write them; a write handed over behind a
    // failed one of the same outcome is not made.
    class Outcome
    {
    public:
        // `page` is the listing's page number, 0 for a write of no page;
        // `code` SQLite's primary result code, 0 when the account changed
        // under the write, -1 when the store was closed.
        void fail(int page, int code, const QString& why);
        bool failed() const;
        // The first page of the listing that did not reach the store.
        std::optional<int> firstFailedPage() const;
        // Throws SyncSupport::StoreNotWritten when a write failed.
        void check() const;

    private:
        mutable std::mutex m_mutex;
        bool m_failed = false;
        std::optional<int> m_firstPage;
        int m_code = 0;
        QString m_why;
    };
    using Outcomes = std::shared_ptr<Outcome>;

    explicit BulkIngest(SyncRunContext& engine);
    ~BulkIngest();

    // The dispatch rule: awaited write before the first download is complete,
    // queued write afterwards.
    QCoro::Task<> ingest(Kind kind, QList<QJsonObject> page);
    // Written on the queue and awaited.
    QCoro::Task<> ingestNow(Kind kind, QList<QJsonObject> page);
    // Written on the queue; not awaited. A page that does not reach the
    // store (or is dropped for another account) is told to `outcome`, as
    // page number `number` of its listing.
    QFuture<void> queue(Kind kind, QList<QJsonObject> page, Outcomes outcome = {}, int number = 0);
    // Written on the queue; the future ends when the page is written.
    QFuture<void> submit(Kind kind, QList<QJsonObject> page, Outcomes outcome = {}, int number = 0);

    // Writes the contacts memory cache to its side file behind the pages
    // queued so far; awaited when `wait`.
    QCoro::Task<> flushContacts(bool wait);

    // Waits until everything queued so far is written (or dropped).
    QCoro::Task<> drain();
    // Blocks until neither the ingest thread nor the threads beside it run
    // anything: the pages written, mapped and decoded so far are done.
    void waitForDone();
    // Pages still waiting are dropped (account switch); pages queued later
    // are written when their account is the active one.
    void discardQueued();

    // A full product download starts (`fresh`) or resumes: the variations
    // its pages bring are recorded in the account's store, in the same
    // commit as each page, so a pass can span several runs and restarts.
    void beginFullProductPass(bool fresh);
    // The full product download ran through every page: with `sweep`, items
    // it did not bring (gone from the server or no longer for sale) stop
    // being sellable; without, nothing is removed. Queued behind the pages;
    // the future ends when that is done.
    QFuture<void> finishFullProductPass(bool sweep);
    // Then the catalogue's search index catches up with a finished pass, a
    // few hundred rows a commit, on the queue. Queued apart, so that the
    // caller's own store calls right after the pass do not wait behind it.
    void refreshCatalogSearchAfterPass();
    // The download stopped early: nothing is removed; what the pass saw so
    // far is kept for its resumption.
    void abandonFullProductPass();
    // How many stored items the open pass has not brought so far (what a
    // sweep now would remove), written to `unlisted` on the queue behind the
    // pages; 0 when no pass is open or the count fails.
    QFuture<void> countUnlisted(std::shared_ptr<qint64> unlisted);

    // Writes store keys ("ob_kv") on the queue, behind the pages queued so
    // far, so a resume cursor never runs ahead of the pages it follows.
    void queueMeta(QList<QPair<QString, QString>> values);
    // The same in one commit; the future ends when they are written (or
    // not: see `outcome`).
    QFuture<void> writeMeta(QList<QPair<QString, QString>> values, Outcomes outcome = {});
    // Where a run's own small writes go, so that their commits (each a sync
    // of the write-ahead log) never hold the main thread during the first
    // download: on the queue, behind the pages queued so far (what certifies
    // them), or beside it, where they wait for a page's commit at most (what
    // does not follow the pages). Once the first download is complete, a
    // write beside the queue is made at once on the calling thread. The
    // caller awaits the future before it tells the screens.
    enum class Lane { queue, beside };
    // Runs `job` in its lane, unless the account changed since it was handed
    // over. With an `outcome`, the job runs under the store's write lock and
    // a statement the file refuses meanwhile fails it (a job whose outcome
    // already failed is not run).
    QFuture<void> runForAccount(Lane lane, std::function<void()> job, Outcomes outcome = {});
    // `write` in one commit, in its lane, for the account it was handed over
    // for. Its statements report their own failures; one that throws undoes
    // it, and so does a statement the file refused (full disk, busy beyond
    // its wait...), which fails `outcome`.
    QFuture<void> commitForAccount(Lane lane, std::function<void(SQLiteStore&)> write, Outcomes outcome = {});
    // The keys' statements, each failure logged (inside such a commit).
    static void writeKeys(SQLiteStore& store, const QList<QPair<QString, QString>>& values);

    // ---- row mapping (pure) ----

    struct ProductRows {
        QList<CatalogItem> items;
        std::optional<QString> updatedAt;
        // The product is marked not for selling: nothing is written.
        bool notForSale = false;
    };
    static ProductRows productRows(const QJsonObject& product);
    static std::optional<LocalContact> contactRow(const QJsonObject& row);

    struct SaleRow {
        std::int64_t id = 0;
        QString invoiceNo;
        QString contactName;
        double total = 0;
        QString date;
    };
    static std::optional<SaleRow> saleRow(const QJsonObject& row);

    QThreadPool& pool() { return m_pool; }
    // The threads beside the ingest thread (page mapping, reply decoding).
    QThreadPool& mappingPool() { return m_mapPool; }
    // Runs `job` on the queue behind everything queued so far.
    QFuture<void> runOnQueue(std::function<void()> job) { return runJob(std::move(job)); }

private:
    // Store rows of a page of products or contacts, mapped on m_mapPool.
    struct MappedPage;
    // A page handed over and not yet taken by the ingest thread.
    struct PendingPage {
        // Queue order of every job this class queues (see startJob).
        quint64 sequence = 0;
        Kind kind = Kind::products;
        // The server rows; empty for the kinds that are mapped beside the
        // ingest thread (the mapping owns them and frees them there).
        QList<QJsonObject> rows;
        qsizetype rowCount = 0;
        quint64 generation = 0;
        QString scope;
        // Told when the page does not reach the store.
        Outcomes outcome;
        int number = 0;
        // Products and contacts are mapped as soon as they are handed over,
        // so that the ingest thread only writes; `mapping` ends when
        // `mapped` is filled.
        std::shared_ptr<MappedPage> mapped;
        QFuture<void> mapping;
    };
    // Queues the page; its job writes it together with the pages queued
    // right behind it, or finds it already written by an earlier page's job.
    QFuture<void> enqueuePage(Kind kind, QList<QJsonObject> page, Outcomes outcome, int number);
    void writePending(quint64 sequence);
    // Every other job goes through these, so that it numbers in the order.
    void startJob(std::function<void()> job);
    QFuture<void> runJob(std::function<void()> job);
    // Runs `job` in its lane as it is.
    QFuture<void> inLane(Lane lane, std::function<void()> job);

    // Writes pages of one kind, generation and scope in one commit; pages
    // that do not all reach the store leave nothing and fail their outcome.
    void write(std::vector<PendingPage>& pages);
    void writeRows(std::vector<PendingPage>& pages, SQLiteStore& store);
    void sweepUnlisted(quint64 generation, const QString& scope);
    bool stale(quint64 generation, const QString& scope) const;

    SyncRunContext& m_engine;
    QThreadPool m_pool;
    // Maps pages to store rows beside the ingest thread.
    QThreadPool m_mapPool;
    // A run's own small writes that do not follow the pages (Lane::beside).
    QThreadPool m_sidePool;
    std::atomic<quint64> m_generation{0};
    // A full product pass records what it sees. Touched only on the ingest
    // thread.
    bool m_passOpen = false;
    // A finished pass awaits its search index refresh. Ingest thread only.
    bool m_searchDue = false;
    // Guards the two below; a job is numbered and started under it, so the
    // numbers follow the queue's order.
    std::mutex m_pendingMutex;
    quint64 m_sequence = 0;
    std::deque<PendingPage> m_pending;
};
