#pragma once

#include "BulkIngest.h"

#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

class SyncEngine;

// The download stages of a sync run and of its background pass: structure
// (locations, taxes, expense categories, users), catalogue and contacts,
// current-year sales, older sales, expense history and job sheets. Runs on
// the main thread; pages go to the engine's ingest queue.
class SyncDownloads
{
public:
    explicit SyncDownloads(SyncEngine& engine);

    QCoro::Task<> pullStructure(QString token);
    QCoro::Task<> pullExpenseStructure(QString token);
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
    };
    // Fetches every page of a listing and hands the rows to the ingest.
    // Returns the number of rows received. Throws the page call's errors and
    // SyncCancelled.
    QCoro::Task<int> pageThrough(Listing listing, QString token);

    QCoro::Task<> pullOlderSales(QString token, bool full, quint64 generation);

    SyncEngine& m_e;
};
