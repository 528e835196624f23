// The sales of this year and before, and the background pass that finishes
// what a first download left for later (catalogue, contacts, history).
#include "SyncDownloads.h"

#include "SyncClock.h"
#include "SyncDownloads_p.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"
#include "sync/SyncRunContext.h"

#include "store/AppDatabase.h"

#include <QLocale>
#include <QPointer>

using namespace SyncLists;

// ---- sales ------------------------------------------------------------------------

QCoro::Task<> SyncDownloads::pullYearSales(QString token)
{
    // The guarded pointer becomes null when the engine's lifetime object is destroyed. It has to
    // be checked after a co_await before m_e is used again.
    const QPointer<QObject> alive(m_e.lifetime());
    // Read once, so that both ends of the range come from the same moment even if the year turns
    // during the download.
    const QDateTime now = m_e.clock().now();
    const QString start = SyncSupport::yearStart(now);
    // The C locale keeps the digits and the format the same whatever language the computer is set
    // to.
    const QString end = QLocale::c().toString(now.date(), QStringLiteral("yyyy-MM-dd"));
    const Query query{{QStringLiteral("start_date"), start},
                      {QStringLiteral("end_date"), end},
                      {QStringLiteral("order_by_date"), QStringLiteral("desc")}};
    const bool bootstrapped = m_e.bootstrapReady();
    // The last field stays empty because this listing belongs to the run itself; the background
    // listings put their generation there.
    const Listing listing{QStringLiteral("sell"), query, m_e.text(QStringLiteral("splash.step.sales")),
                          BulkIngest::Kind::sales, !bootstrapped, bootstrapped, {}};
    co_await pageThrough(listing, token);
    ensureAlive(alive);
    // Reached only when the pages were fetched without an exception. The value is the start date
    // rather than a plain flag, so a mark left from last year can be told from this year's.
    const QList<QPair<QString, QString>> listed{{QStringLiteral("sales_year_ok"), start}};
    co_await storeMeta(listed);
}

// ---- background pass ----------------------------------------------------------------------------

QCoro::Task<> SyncDownloads::finishCatalogInBackground(QString token, quint64 generation)
{
    const QPointer<QObject> alive(m_e.lifetime());
    // Tests alive first, so that m_e is not touched once the engine is gone. It is asked again
    // after the awaits below, since an account switch can happen during any of them.
    auto stale = [&] { return !alive || m_e.backgroundStale(generation); };
    const std::optional<quint64> background = generation;
    bool listed = false;
    // A full download that a failure interrupted left its cursor: the pages
    // after it are fetched here, after a run that did not fetch them itself.
    if (m_e.resumeProductsFrom() > 0 && m_e.resumeProductLast() >= m_e.resumeProductsFrom()) {
        m_e.showHistoryRunning(QStringLiteral("Catálogo de productos…"));
        listed = true;
        const bool foreground = !m_e.bootstrapReady();
        std::exception_ptr failure;
        try {
            co_await pullProductPages(token, foreground, background);
        } catch (...) {
            // Kept and handled after the try, so that staleness is decided first: a pass that has
            // been overtaken ends without logging or marking anything.
            failure = std::current_exception();
        }
        if (stale()) {
            co_return;
        }
        // A failure here is only logged. The marks below stay unwritten, and the contacts still
        // get their turn.
        if (failure) {
            qCInfo(lcSync) << "background catalogue completion stopped:" << SyncSupport::describe(failure);
        } else {
            // The search is refreshed and the marks are set before the tick, so that screens
            // reloading on it find the finished catalogue. While products_full_ok is missing,
            // wantsFullSnapshot asks for a full download on each run.
            m_e.ingest().refreshCatalogSearchAfterPass();
            m_e.setMeta(QStringLiteral("products_updated_after"), SyncSupport::sqlNow(m_e.clock().now()));
            m_e.setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
            m_e.bumpCatalogTick();
        }
    }
    if (m_e.resumeContactsFrom() > 0 && m_e.resumeContactLast() >= m_e.resumeContactsFrom()) {
        m_e.showHistoryRunning(QStringLiteral("Clientes y contactos…"));
        listed = true;
        const bool bootstrapped = m_e.bootstrapReady();
        const Query query{{QStringLiteral("with_due"), QStringLiteral("1")}};
        // Declared outside the try because recordContactPass needs the result after the flush.
        ContactPass done;
        std::exception_ptr failure;
        try {
            done = co_await pullContactPages(token, query, true, bootstrapped, background);
        } catch (...) {
            failure = std::current_exception();
        }
        if (stale()) {
            co_return;
        }
        if (failure) {
            qCInfo(lcSync) << "background contacts completion stopped:" << SyncSupport::describe(failure);
        } else {
            // The contacts are flushed before the pass is recorded, so the record does not get
            // ahead of the rows it stands for.
            co_await m_e.ingest().flushContacts(true);
            if (stale()) {
                co_return;
            }
            co_await recordContactPass(done, true);
            if (stale()) {
                co_return;
            }
            m_e.bumpCatalogTick();
        }
    }
    if (listed) {
        // The counts include the pages this step queued.
        co_await m_e.ingest().drain();
        if (!alive) {
            co_return;
        }
    }
    // Runs even when nothing was left to resume, so the counts are also brought up to date after
    // an ordinary run.
    co_await m_e.recount();
}

QCoro::Task<> SyncDownloads::pullBackgroundHistory(QString token, bool full, QString reason, quint64 generation)
{
    const QPointer<QObject> alive(m_e.lifetime());
    // Stays silent when the engine is gone or the generation is stale: the error of an abandoned
    // pass must not show up under the account that is now active.
    auto fail = [&](std::exception_ptr error) {
        if (alive && !m_e.backgroundStale(generation)) {
            m_e.showHistoryFailed(SyncSupport::describe(error));
        }
    };
    m_e.showHistoryRunning(QStringLiteral("Facturas de años anteriores…"));

    // Older sales, expenses and job sheets go one after another, and the first failure ends the
    // pass. The steps after it are not tried and sales_history_complete is not written.
    std::exception_ptr failure;
    try {
        if (m_e.can(olderSalesList)) {
            co_await pullOlderSales(token, full, generation);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(failure);
        co_return;
    }
    try {
        // Expenses are fetched on a full run, or when the reason contains "expense"; an ordinary
        // run leaves them out.
        if (m_e.can(expenseList) && (full || reason.contains(QLatin1String("expense")))) {
            m_e.showHistoryRunning(QStringLiteral("Historial de gastos…"));
            const bool foreground = !m_e.bootstrapReady();
            const Listing listing{QStringLiteral("expense"), {}, QStringLiteral("Gastos"), BulkIngest::Kind::expenses,
                                  foreground, !foreground, generation};
            co_await pageThrough(listing, token);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(failure);
        co_return;
    }
    try {
        if (m_e.can(jobSheetList)) {
            m_e.showHistoryRunning(QStringLiteral("Hojas de trabajo…"));
            const bool foreground = !m_e.bootstrapReady();
            const Listing listing{QStringLiteral("repair/job-sheets"), {}, QStringLiteral("Hojas de trabajo"),
                                  BulkIngest::Kind::repairJobs, foreground, !foreground, generation};
            co_await pageThrough(listing, token);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(failure);
        co_return;
    }
    // Checked once more before anything is stored, so that a stale pass can't mark a history as
    // complete for another account.
    if (!alive || m_e.backgroundStale(generation)) {
        co_return;
    }
    // From now on pullOlderSales returns early, unless the run is a full one.
    m_e.setMeta(QStringLiteral("sales_history_complete"), QStringLiteral("1"));
    m_e.showHistoryComplete();
    m_e.bumpCatalogTick();
}

QCoro::Task<> SyncDownloads::pullOlderSales(QString token, bool full, quint64 generation)
{
    const QString thisYear = SyncSupport::yearStart(m_e.clock().now());
    if (!full && m_e.metaIsSet(QStringLiteral("sales_history_complete"))) {
        co_return;
    }
    // A start stored earlier wins; otherwise it is worked out from today, two years back. Writing
    // it back fixes the range, so later passes ask from the same date instead of one that moves
    // with the calendar.
    const QString start = m_e.meta(QStringLiteral("sales_start")).value_or(SyncSupport::yearsAgo(m_e.clock().now(), 2));
    m_e.setMeta(QStringLiteral("sales_start"), start);
    // Compared as strings, which follows date order because the year comes first: "2023-01-01"
    // sorts before "2025-01-01". A start in this year leaves nothing older to fetch.
    if (!(start < thisYear)) {
        co_return;
    }
    // Ends the day before this year begins, where pullYearSales takes over, so the two ranges
    // don't overlap: with 2025-01-01 as the year's start, the end is 2024-12-31.
    const Query query{{QStringLiteral("start_date"), start},
                      {QStringLiteral("end_date"), SyncSupport::dayBefore(thisYear)},
                      {QStringLiteral("order_by_date"), QStringLiteral("desc")}};
    const bool foreground = !m_e.bootstrapReady();
    const Listing listing{QStringLiteral("sell"), query, QStringLiteral("Ventas"), BulkIngest::Kind::sales, foreground,
                          !foreground, generation};
    co_await pageThrough(listing, token);
}
