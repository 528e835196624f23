#pragma once

#include "BulkIngest.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QJsonObject;
class SyncRunContext;

// The download stages of a sync run and of its background pass: structure
// (locations, taxes, expense categories, users), catalogue and contacts,
// current-year sales, older sales, expense history and job sheets. Runs on
// the main thread; pages go to the engine's ingest queue.
class SyncDownloads
{
public:
    explicit SyncDownloads(SyncRunContext& engine);

    QCoro::Task<> pullStructure(QString token);
    QCoro::Task<> pullExpenseStructure(QString token);
    // The lists a new job sheet offers (branches, statuses, brands...), kept
    // for a start without a network. A failure keeps the stored copy.
    QCoro::Task<> pullRepairMetadata(QString token);
    QCoro::Task<> pullCatalog(QString token, bool full);
    QCoro::Task<> pullYearSales(QString token);

    // Background pass (after a complete run); `generation` ends it when the
    // account changes.
    QCoro::Task<> finishCatalogInBackground(QString token, quint64 generation);
    QCoro::Task<> pullBackgroundHistory(QString token, bool full, QString reason, quint64 generation);

private:
    using Query = QMap<QString, QString>;

    struct Listing {
        QString path;
        Query extra;
        QString caption;
        BulkIngest::Kind kind;
        // Phase and page counter on every page.
        bool foreground = true;
        // 150 ms pause and a yield between pages.
        bool paced = false;
        // Background pass generation to honour (0: the run's cancellation).
        std::optional<quint64> generation;
        // Resuming at a later page: the last page the interrupted listing
        // saw. A server that now reports another last page has shifted its
        // pages, so the listing starts again at page 1 after `restart`.
        int firstPage = 1;
        int expectedLast = 0;
        std::function<void()> restart = {};
        // Throws when a newer listing of the same kind took over.
        std::function<void()> extraStop = {};
        // Where the pages report whether they reached the store (one of the
        // listing's own when none is given).
        BulkIngest::Outcomes outcome = {};
    };
    // How far a listing got: the next page to fetch and the server's last
    // page, updated as each page is handed to the ingest.
    struct Position {
        int nextPage = 1;
        int lastPage = 0;
        // The total the list gave on the first page read (a resumed listing
        // starts with the total the interrupted one saw), and whether a later
        // page gave another: its records then moved between pages while they
        // were read, and a record may have slipped past the reading.
        std::optional<std::int64_t> total;
        bool shifted = false;
        // The server's clock when it served the first page read.
        QDateTime serverTime;
    };
    // A contacts listing that ended: `complete` when a reading saw the list
    // hold still from its first page to its last; `cursor` (when known) is
    // the server's time before that reading began.
    struct ContactPass {
        bool complete = false;
        QString cursor;
    };
    // Fetches every page of a listing and hands the rows to the ingest.
    // Returns the number of rows received, once they are all stored. Throws
    // the page call's errors, SyncCancelled, and StoreNotWritten for a page
    // the store did not take.
    QCoro::Task<int> pageThrough(Listing listing, QString token, std::shared_ptr<Position> position = {});

    // One server call, tried again after a failure worth retrying (busy or
    // failing server, idle time-out, dropped connection) with growing
    // pauses; `announce` publishes the failure and the next try. `checkStop`
    // throws when the caller must stop.
    template <typename T>
    QCoro::Task<T> retrying(std::function<QCoro::Task<T>()> call, bool announce, std::function<void()> checkStop);
    QCoro::Task<QJsonObject> getWithRetries(QString path, Query query, QString token);

    // The product listing of a full download, resumed where an interrupted
    // one stopped; the cursor follows it.
    QCoro::Task<> pullProductPages(QString token, bool foreground, std::optional<quint64> generation);
    // The contacts listing (a full one resumed likewise), read again while
    // its pages shift.
    QCoro::Task<ContactPass> pullContactPages(QString token, Query query, bool full, bool bootstrapped,
                                              std::optional<quint64> generation);

    // Writes what a contacts listing that ended leaves: its cursor, and for
    // a full one, that the list was read whole.
    QCoro::Task<> recordContactPass(ContactPass done, bool full);
    // Store keys, written in one commit on the ingest queue behind the pages
    // they certify, and awaited. Throws StoreNotWritten when they were not.
    QCoro::Task<> storeMeta(QList<QPair<QString, QString>> values);
    // The total an interrupted listing saw, kept under `key`.
    std::optional<std::int64_t> storedTotal(const QString& key) const;
    static QString totalText(const Position& position);

    QCoro::Task<> pullOlderSales(QString token, bool full, quint64 generation);
    // The page a failed listing goes on from: the next it would have asked
    // for, or the first that did not reach the store, once the pages handed
    // over so far are written. 0 when the engine or the listing is gone.
    QCoro::Task<int> resumePage(std::shared_ptr<Position> position, BulkIngest::Outcomes stored);

    SyncRunContext& m_e;
    // The newest product and contact listings: an older one (a background
    // completion overtaken by a run) stops and leaves the cursor alone.
    quint64 m_productPass = 0;
    quint64 m_contactPass = 0;
};
