#include "SyncDownloads.h"

#include "FiscalSettingsDownload.h"
#include "SyncClock.h"
#include "sync/SyncEngine.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"

#include "backend/APIClient.h"
#include "backend/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>

using namespace std::chrono_literals;

namespace {

using JSONValue::textOr;

const QStringList productList{QStringLiteral("product.view"), QStringLiteral("product.view_own"),
                              QStringLiteral("product.create")};
const QStringList catalogSalesList{QStringLiteral("sell.view"), QStringLiteral("sell.view_own"),
                                   QStringLiteral("direct_sell.access"), QStringLiteral("sell.create"),
                                   QStringLiteral("pos.view")};
const QStringList contactList{QStringLiteral("supplier.view"), QStringLiteral("customer.view"),
                              QStringLiteral("supplier.view_own"), QStringLiteral("customer.view_own"),
                              QStringLiteral("supplier.create"), QStringLiteral("customer.create")};
const QStringList olderSalesList{QStringLiteral("sell.view"), QStringLiteral("sell.view_own"),
                                 QStringLiteral("direct_sell.view"), QStringLiteral("direct_sell.access"),
                                 QStringLiteral("sell.create")};
const QStringList expenseList{QStringLiteral("expense.access"), QStringLiteral("expense.view"),
                              QStringLiteral("expense.create")};
const QStringList jobSheetList{QStringLiteral("repair.view"), QStringLiteral("repair.access"),
                               QStringLiteral("job_sheet.view"), QStringLiteral("repair.create")};

void ensureAlive(const QPointer<SyncEngine>& engine)
{
    if (!engine) {
        throw SyncSupport::SyncCancelled();
    }
}

// Runs one statement; a failure is logged and the caller goes on.
void runIgnoring(SQLiteStore* store, const QString& sql, const QVariantList& binds = {})
{
    if (!store) {
        return;
    }
    try {
        store->run(sql, binds);
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "store write failed:" << e.what();
    }
}

// The list of a reply: "data" when not empty, else "data" inside a "data"
// object (the paged form).
QList<QJsonObject> extractList(const QJsonObject& reply)
{
    QList<QJsonObject> items = JSONValue::toArray(reply.value(QStringLiteral("data")));
    if (items.isEmpty() && reply.value(QStringLiteral("data")).isObject()) {
        items = JSONValue::toArray(reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("data")));
    }
    return items;
}

QVariant i64(std::int64_t v)
{
    return QVariant::fromValue<qint64>(v);
}

} // namespace

SyncDownloads::SyncDownloads(SyncEngine& engine)
    : m_e(engine)
{
}

// ---- structure --------------------------------------------------------------------

QCoro::Task<> SyncDownloads::pullStructure(QString token)
{
    const QPointer<SyncEngine> alive(&m_e);
    const QString locationsPath = QStringLiteral("business-location");
    const QJsonObject locationsReply = co_await APIClient::shared().getJSON(locationsPath, {}, token);
    ensureAlive(alive);
    m_e.checkCancelled();
    const QList<QJsonObject> locations = JSONValue::toArray(locationsReply.value(QStringLiteral("data")));
    {
        const std::shared_ptr<SQLiteStore> store = m_e.m_db->store();
        for (const QJsonObject& location : locations) {
            const auto id = JSONValue::toInt(location.value(QStringLiteral("id")));
            if (!id) {
                continue;
            }
            const QString name = textOr(location, "name", QStringLiteral("Sucursal %1").arg(*id));
            QString json = QString::fromUtf8(QJsonDocument(location).toJson(QJsonDocument::Compact));
            if (json.isEmpty()) {
                json = QStringLiteral("{}");
            }
            runIgnoring(store.get(),
                        QStringLiteral("INSERT INTO ob_desk(id,name,json) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE "
                                       "SET name=excluded.name, json=excluded.json"),
                        {i64(*id), name, json});
        }
    }
    QStringList fingerprint{QStringLiteral("fmt-1")};
    if (!locations.isEmpty()) {
        fingerprint << textOr(locations.first(), "invoice_layout_id", QString())
                    << textOr(locations.first(), "receipt_printer_type", QString());
    }
    QSettings().setValue(QStringLiteral("orbelpos_print_fingerprint"), fingerprint.join(u'-'));

    const QString taxPath = QStringLiteral("tax");
    const QJsonObject taxReply = co_await APIClient::shared().getJSON(taxPath, {}, token);
    ensureAlive(alive);
    m_e.checkCancelled();
    struct Rate {
        std::int64_t id;
        QString name;
        double amount;
    };
    QList<Rate> rates;
    for (const QJsonObject& tax : JSONValue::toArray(taxReply.value(QStringLiteral("data")))) {
        const auto id = JSONValue::toInt(tax.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        const QJsonValue name = tax.value(QStringLiteral("name"));
        rates.append({*id,
                      (name.isString() || name.isDouble()) ? JSONValue::toString(name).value_or(QString())
                                                           : QStringLiteral("Impuesto"),
                      JSONValue::toDouble(tax.value(QStringLiteral("amount")))});
    }
    {
        const std::shared_ptr<SQLiteStore> store = m_e.m_db->store();
        runIgnoring(store.get(), QStringLiteral("DELETE FROM ob_levy"));
        for (const Rate& rate : rates) {
            runIgnoring(store.get(),
                        QStringLiteral("INSERT INTO ob_levy(id,name,amount) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE "
                                       "SET name=excluded.name, amount=excluded.amount"),
                        {i64(rate.id), rate.name, rate.amount});
        }
    }
    co_await m_e.m_fiscal->persistFiscalFromServer(token);
}

QCoro::Task<> SyncDownloads::pullExpenseStructure(QString token)
{
    const QPointer<SyncEngine> alive(&m_e);
    m_e.setPhase(SyncEngine::Phase::pulling, QStringLiteral("Configuración de gastos…"));
    const QString categoriesPath = QStringLiteral("expense-categories");
    const QJsonObject categories = co_await APIClient::shared().getJSON(categoriesPath, {}, token);
    ensureAlive(alive);
    m_e.checkCancelled();
    struct Category {
        std::int64_t id;
        QString name;
        std::optional<std::int64_t> parent;
    };
    QList<Category> rows;
    for (const QJsonObject& category : JSONValue::toArray(categories.value(QStringLiteral("data")))) {
        const auto id = JSONValue::toInt(category.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        rows.append({*id, textOr(category, "name", QStringLiteral("Categoría")), std::nullopt});
        for (const QJsonObject& sub : JSONValue::toArray(category.value(QStringLiteral("sub_categories")))) {
            const auto subId = JSONValue::toInt(sub.value(QStringLiteral("id")));
            if (!subId) {
                continue;
            }
            rows.append({*subId, textOr(sub, "name", QStringLiteral("Subcategoría")), *id});
        }
    }
    {
        const std::shared_ptr<SQLiteStore> store = m_e.m_db->store();
        runIgnoring(store.get(), QStringLiteral("DELETE FROM ob_gasto_rubro"));
        for (const Category& row : rows) {
            runIgnoring(store.get(), QStringLiteral("INSERT INTO ob_gasto_rubro(id,name,parent_id) VALUES(?,?,?)"),
                        {i64(row.id), row.name, row.parent ? i64(*row.parent) : QVariant()});
        }
    }

    const QString usersPath = QStringLiteral("user");
    Query usersQuery;
    usersQuery.insert(QStringLiteral("per_page"), QStringLiteral("50"));
    const QJsonObject usersReply = co_await APIClient::shared().getJSON(usersPath, usersQuery, token);
    ensureAlive(alive);
    m_e.checkCancelled();
    QList<QPair<std::int64_t, QString>> users;
    for (const QJsonObject& user : extractList(usersReply)) {
        const auto id = JSONValue::toInt(user.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        QString name;
        if (const auto full = JSONValue::toString(user.value(QStringLiteral("user_full_name")))) {
            name = *full;
        } else {
            QStringList parts;
            for (const char* key : {"first_name", "last_name"}) {
                if (const auto part = JSONValue::toString(user.value(QLatin1String(key)))) {
                    parts << *part;
                }
            }
            name = parts.join(u' ');
        }
        if (name.isEmpty()) {
            name = QStringLiteral("Usuario %1").arg(*id);
        }
        users.append({*id, name});
    }
    const std::shared_ptr<SQLiteStore> store = m_e.m_db->store();
    runIgnoring(store.get(), QStringLiteral("DELETE FROM ob_gasto_staff"));
    for (const auto& user : users) {
        runIgnoring(store.get(), QStringLiteral("INSERT INTO ob_gasto_staff(id,name) VALUES(?,?)"),
                    {i64(user.first), user.second});
    }
}

// ---- paging -------------------------------------------------------------------------

QCoro::Task<int> SyncDownloads::pageThrough(Listing listing, QString token)
{
    const QPointer<SyncEngine> alive(&m_e);
    auto checkStop = [&] {
        ensureAlive(alive);
        if (listing.generation) {
            if (m_e.backgroundStale(*listing.generation)) {
                throw SyncSupport::SyncCancelled();
            }
        } else {
            m_e.checkCancelled();
        }
    };
    int page = 1;
    int rows = 0;
    // Before the first download is complete every page must be in the store
    // when the listing ends; one page is written while the next is fetched.
    QFuture<void> inFlight;
    bool mustLand = false;
    while (true) {
        if (listing.foreground) {
            m_e.setPhase(SyncEngine::Phase::pulling, listing.caption);
        }
        const APIClient::Page result = co_await APIClient::shared().paged(listing.path, page, 100, listing.extra, token);
        checkStop();
        rows += int(result.items.size());
        if (m_e.bootstrapReady()) {
            m_e.m_ingest->queue(listing.kind, result.items);
        } else {
            if (inFlight.isValid()) {
                co_await inFlight;
                checkStop();
            }
            inFlight = m_e.m_ingest->submit(listing.kind, result.items);
            mustLand = true;
        }
        if (listing.foreground) {
            m_e.markPage(page, result.lastPage, rows);
        }
        if (page + 1 > result.lastPage) {
            if (mustLand && inFlight.isValid()) {
                co_await inFlight;
                checkStop();
            }
            break;
        }
        if (listing.paced) {
            const bool completed = co_await m_e.pause(150ms);
            ensureAlive(alive);
            if (!completed) {
                throw SyncSupport::SyncCancelled();
            }
            checkStop();
        }
        ++page;
    }
    co_return rows;
}

// ---- catalogue and contacts -------------------------------------------------------------

QCoro::Task<> SyncDownloads::pullCatalog(QString token, bool full)
{
    const QPointer<SyncEngine> alive(&m_e);
    const bool canCatalog = m_e.can(productList) || m_e.can(catalogSalesList);
    const bool canContacts = m_e.can(contactList) || m_e.can(catalogSalesList);

    if (canCatalog) {
        if (!full && m_e.count(QStringLiteral("SELECT COUNT(*) FROM ob_sku")) > 0) {
            m_e.setProgress(0.58);
        } else {
            if (m_e.count(QStringLiteral("SELECT COUNT(*) FROM ob_sku")) == 0) {
                const std::shared_ptr<SQLiteStore> store = m_e.m_db->store();
                runIgnoring(store.get(), QStringLiteral("DELETE FROM ob_sku"));
            }
            const QString caption = m_e.text(QStringLiteral("splash.step.products"));
            m_e.m_ingest->beginFullProductPass();
            std::exception_ptr failure;
            try {
                const Listing listing{QStringLiteral("product"), {}, caption, BulkIngest::Kind::products, true, false, {}};
                co_await pageThrough(listing, token);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                if (alive) {
                    m_e.m_ingest->abandonFullProductPass();
                }
                std::rethrow_exception(failure);
            }
            // Every page came: what the listing did not bring is no longer sold.
            m_e.m_ingest->finishFullProductPass();
            m_e.setMeta(QStringLiteral("products_updated_after"), SyncEngine::sqlNow(m_e.clock().now()));
            m_e.setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
            m_e.m_resumeProductsFrom = 0;
        }
    }
    m_e.setCatalogReady(m_e.count(QStringLiteral("SELECT COUNT(*) FROM ob_sku")) > 0);
    m_e.bumpCatalogTick();
    if (!canContacts) {
        co_return;
    }

    const bool fullContacts = !m_e.metaIsSet(QStringLiteral("contacts_full_ok"))
                              || m_e.count(QStringLiteral("SELECT COUNT(*) FROM ob_party")) < 10;
    Query query{{QStringLiteral("with_due"), QStringLiteral("1")}};
    if (!fullContacts) {
        if (const auto cursor = m_e.meta(QStringLiteral("contacts_updated_after"))) {
            query.insert(QStringLiteral("updated_after"), *cursor);
        }
    }
    // The cursor is the moment the download starts: a contact changed while
    // the pages come in is asked for again next time.
    const QString cursor = SyncEngine::sqlNow(m_e.clock().now());
    m_e.beginStage(QStringLiteral("splash.step.contacts"), 0.58, 0.22);
    const QString caption = m_e.text(QStringLiteral("splash.step.contacts"));
    const bool bootstrapped = m_e.bootstrapReady();
    const Listing listing{QStringLiteral("contactapi"), query, caption, BulkIngest::Kind::contacts, !bootstrapped,
                          bootstrapped, {}};
    std::exception_ptr failure;
    try {
        co_await pageThrough(listing, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The pages already stored reach the side file too.
        if (alive) {
            QCoro::Task<> flush = m_e.m_ingest->flushContacts(false);
            Q_UNUSED(flush);
        }
        std::rethrow_exception(failure);
    }
    ensureAlive(alive);
    // The side file is written on the ingest queue, after the pages.
    co_await m_e.m_ingest->flushContacts(!bootstrapped);
    ensureAlive(alive);
    m_e.setMeta(QStringLiteral("contacts_updated_after"), cursor);
    if (fullContacts) {
        m_e.setMeta(QStringLiteral("contacts_full_ok"), QStringLiteral("1"));
    }
    m_e.m_resumeContactsFrom = 0;
}

// ---- sales ---------------------------------------------------------------------------------

QCoro::Task<> SyncDownloads::pullYearSales(QString token)
{
    const QPointer<SyncEngine> alive(&m_e);
    const QDateTime now = m_e.clock().now();
    const QString start = SyncEngine::yearStart(now);
    const QString end = QLocale::c().toString(now.date(), QStringLiteral("yyyy-MM-dd"));
    const Query query{{QStringLiteral("start_date"), start},
                      {QStringLiteral("end_date"), end},
                      {QStringLiteral("order_by_date"), QStringLiteral("desc")}};
    const bool bootstrapped = m_e.bootstrapReady();
    const Listing listing{QStringLiteral("sell"), query, m_e.text(QStringLiteral("splash.step.sales")),
                          BulkIngest::Kind::sales, !bootstrapped, bootstrapped, {}};
    co_await pageThrough(listing, token);
    ensureAlive(alive);
    m_e.setMeta(QStringLiteral("sales_year_ok"), start);
}

// ---- background pass ----------------------------------------------------------------------------

QCoro::Task<> SyncDownloads::finishCatalogInBackground(QString token, quint64 generation)
{
    Q_UNUSED(token);
    Q_UNUSED(generation);
    // The downloads never leave pages behind (the resume cursors stay 0), so
    // what is left is recounting what the run wrote.
    m_e.refreshCounts();
    co_return;
}

QCoro::Task<> SyncDownloads::pullBackgroundHistory(QString token, bool full, QString reason, quint64 generation)
{
    const QPointer<SyncEngine> alive(&m_e);
    auto fail = [&](std::exception_ptr error) {
        if (alive && !m_e.backgroundStale(generation)) {
            m_e.setHistorySync(SyncEngine::HistoryPhase::failed, SyncSupport::describe(error));
        }
    };
    m_e.setHistorySync(SyncEngine::HistoryPhase::running, QStringLiteral("Facturas de años anteriores…"));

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
        if (m_e.can(expenseList) && (full || reason.contains(QLatin1String("expense")))) {
            m_e.setHistorySync(SyncEngine::HistoryPhase::running, QStringLiteral("Historial de gastos…"));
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
            m_e.setHistorySync(SyncEngine::HistoryPhase::running, QStringLiteral("Hojas de trabajo…"));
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
    if (!alive || m_e.backgroundStale(generation)) {
        co_return;
    }
    m_e.setMeta(QStringLiteral("sales_history_complete"), QStringLiteral("1"));
    m_e.setHistorySync(SyncEngine::HistoryPhase::complete);
    m_e.bumpCatalogTick();
}

QCoro::Task<> SyncDownloads::pullOlderSales(QString token, bool full, quint64 generation)
{
    const QString thisYear = SyncEngine::yearStart(m_e.clock().now());
    if (!full && m_e.metaIsSet(QStringLiteral("sales_history_complete"))) {
        co_return;
    }
    const QString start = m_e.meta(QStringLiteral("sales_start")).value_or(SyncEngine::yearsAgo(m_e.clock().now(), 2));
    m_e.setMeta(QStringLiteral("sales_start"), start);
    if (!(start < thisYear)) {
        co_return;
    }
    const Query query{{QStringLiteral("start_date"), start},
                      {QStringLiteral("end_date"), SyncEngine::dayBefore(thisYear)},
                      {QStringLiteral("order_by_date"), QStringLiteral("desc")}};
    const bool foreground = !m_e.bootstrapReady();
    const Listing listing{QStringLiteral("sell"), query, QStringLiteral("Ventas"), BulkIngest::Kind::sales, foreground,
                          !foreground, generation};
    co_await pageThrough(listing, token);
}
