// The structure stages of a run: locations, taxes, the job sheet lists and
// the fiscal settings first; the expense categories and users later.
#include "SyncDownloads.h"
#include "store/ExpenseStructure.h"

#include "FiscalSettingsDownload.h"
#include "sync/SyncRunContext.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"
#include "SyncDownloads_p.h"

#include "backend/APIClient.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "store/LocalLocation.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QPointer>

using namespace SyncLists;

namespace {

using JSONValue::textOr;

// A row that fails is logged and the loop calling this goes on with the next one. The caller
// therefore learns of trouble only from the Outcome it gave to the commit, never from this call.
void runStructureRow(SQLiteStore* store, const QString& sql, const QVariantList& binds = {})
{
    SyncSupport::runLogged(store, sql, binds, "store write failed:");
}

// On 64-bit Linux std::int64_t is `long` while qint64 is `long long`. Naming the type binds the id
// as a LongLong on every platform, whichever of the two the compiler uses.
QVariant structureId(std::int64_t v)
{
    return QVariant::fromValue<qint64>(v);
}

} // namespace

// ---- structure --------------------------------------------------------------------

QCoro::Task<> SyncDownloads::pullStructure(QString token)
{
    // Taken before the first suspension, because the object behind it can be destroyed while the
    // coroutine waits for a reply or a write. After those waits ensureAlive(alive) has to come
    // before m_e is touched again.
    const QPointer<QObject> alive(m_e.lifetime());
    const QString locationsPath = QStringLiteral("business-location");
    const Query noQuery;
    const QJsonObject locationsReply = co_await getWithRetries(locationsPath, noQuery, token);
    ensureAlive(alive);
    m_e.checkCancelled();
    const QList<QJsonObject> locations = JSONValue::toArray(locationsReply.value(QStringLiteral("data")));
    struct Site {
        std::int64_t id;
        QString name;
        QString json;
    };
    QList<Site> sites;
    for (const QJsonObject& location : locations) {
        const auto id = JSONValue::toInt(location.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        QString json = QString::fromUtf8(QJsonDocument(location).toJson(QJsonDocument::Compact));
        if (json.isEmpty()) {
            json = QStringLiteral("{}");
        }
        sites.append({*id, LocalLocation::serverName(location, QStringLiteral("Sucursal %1").arg(*id)), json});
    }
    // Only the first location counts. With a layout id "7" and a printer type "browser" the joined
    // text is "fmt-1-7-browser"; with both fields empty it is "fmt-1--", and with no locations at
    // all just "fmt-1".
    QStringList fingerprint{QStringLiteral("fmt-1")};
    if (!locations.isEmpty()) {
        fingerprint << textOr(locations.first(), "invoice_layout_id", QString())
                    << textOr(locations.first(), "receipt_printer_type", QString());
    }
    // Stored beside the main thread while the taxes are asked for: a commit
    // and a rewrite of the settings file each wait for the disk.
    const QVariantMap printSettings{{QStringLiteral("orbelpos_print_fingerprint"), fingerprint.join(u'-')}};
    // Captures copies, not references: the write runs on the ingest queue while this coroutine is
    // suspended, and if the tax request throws, the coroutine's locals are gone before anyone has
    // awaited the write.
    const auto storeSites = [sites, printSettings](SQLiteStore& store) {
        for (const Site& site : sites) {
            // Locations are inserted or updated but not deleted, so one that is missing from the
            // reply keeps its row. If an id comes twice in one reply, the later entry wins.
            runStructureRow(&store,
                        QStringLiteral("INSERT INTO ob_desk(id,name,json) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE "
                                       "SET name=excluded.name, json=excluded.json"),
                        {structureId(site.id), site.name, site.json});
        }
        SyncSupport::keepSettings(printSettings);
    };
    // Both commits report to one outcome: the taxes are not stored behind
    // locations that were not.
    const auto stored = std::make_shared<BulkIngest::Outcome>();
    QFuture<void> sitesStored = m_e.ingest().commitForAccount(BulkIngest::Lane::beside, storeSites, stored);

    const QString taxPath = QStringLiteral("tax");
    const QJsonObject taxReply = co_await getWithRetries(taxPath, noQuery, token);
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
        // A name sent as a number is accepted like a text. A missing name, null, or an object or
        // array gives "Impuesto"; an empty string is still a string and does not.
        rates.append({*id,
                      (name.isString() || name.isDouble())
                          ? DisplayFormat::outsideName(JSONValue::toString(name).value_or(QString()))
                          : QStringLiteral("Impuesto"),
                      JSONValue::toDouble(tax.value(QStringLiteral("amount")))});
    }
    // The fiscal step below reads the rates back.
    const auto storeRates = [rates](SQLiteStore& store) {
        // Unlike the locations, the rates are replaced as a whole: a tax removed on the server
        // disappears here too, and a reply with no usable tax leaves the table empty.
        runStructureRow(&store, QStringLiteral("DELETE FROM ob_levy"));
        for (const Rate& rate : rates) {
            // After the DELETE a conflict can only come from an id repeated within the reply. Two
            // entries with id 5 and amounts 16 and 8 leave one row with 8.
            runStructureRow(&store,
                        QStringLiteral("INSERT INTO ob_levy(id,name,amount) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE "
                                       "SET name=excluded.name, amount=excluded.amount"),
                        {structureId(rate.id), rate.name, rate.amount});
        }
    };
    QFuture<void> taxesStored = m_e.ingest().commitForAccount(BulkIngest::Lane::beside, storeRates, stored);
    co_await m_e.awaitWrite(sitesStored);
    ensureAlive(alive);
    co_await m_e.awaitWrite(taxesStored);
    ensureAlive(alive);
    m_e.checkCancelled();
    // Read only after both writes were awaited, since either of them may still report a failure
    // until then. The cancel check comes first, so a stopped run ends as cancelled and not as a
    // store failure.
    stored->check();
    if (m_e.can(jobSheetList)) {
        co_await pullRepairMetadata(token);
    }
    // Has to stay behind the wait for taxesStored: started earlier, it could read the rates of the
    // previous run.
    co_await m_e.fiscal().persistFiscalFromServer(token);
}

// Refreshes the job sheet lists as an optional step. The request goes straight to APIClient
// instead of through getWithRetries, and a failed request ends the step quietly unless the token
// was refused. Once there is a reply worth storing, a failed write counts like that of any other
// stage.
QCoro::Task<> SyncDownloads::pullRepairMetadata(QString token)
{
    const QPointer<QObject> alive(m_e.lifetime());
    const QString path = QStringLiteral("repair/job-sheets/metadata");
    const Query noQuery;
    QJsonObject reply;
    // The language forbids co_await inside a catch handler, so the handler can only log, rethrow
    // or return; anything that has to wait belongs after the block.
    try {
        reply = co_await APIClient::shared().getJSON(path, noQuery, token);
    } catch (...) {
        // A session the server ended stops the download: every later step
        // would go on without rights, and the account would be called
        // downloaded over nothing.
        if (SyncSupport::isRefusedToken(std::current_exception())) {
            throw;
        }
        // Not worth failing the sync: the wizard keeps the lists it had.
        qCInfo(lcSync) << "job sheet lists not refreshed:" << SyncSupport::describe(std::current_exception());
        co_return;
    }
    ensureAlive(alive);
    // A run stopped for an account switch writes nothing into the next store.
    m_e.checkCancelled();
    const QJsonValue data = reply.value(QStringLiteral("data"));
    // The lists may sit under "data" or at the top level: {"data":{"statuses":[]}} and
    // {"statuses":[]} give the same metadata. If "data" is an array, the whole reply is taken and
    // then judged by the test below.
    const QJsonObject metadata = data.isObject() ? data.toObject() : reply;
    // A reply without the lists (a refusal, an empty object) would leave the
    // wizard with nothing to offer offline: the stored copy stays.
    if (!metadata.value(QStringLiteral("locations")).isArray() && !metadata.value(QStringLiteral("statuses")).isArray()) {
        // Reached only when neither list is an array. One of them is enough to go on, even an
        // empty one.
        co_return;
    }
    // The whole object is kept as one JSON text under a single key, so fields other than the two
    // lists are stored along with them.
    const QList<QPair<QString, QString>> lists{
        {QStringLiteral("repair_metadata"), QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact))}};
    const auto outcome = std::make_shared<BulkIngest::Outcome>();
    QFuture<void> stored = m_e.ingest().commitForAccount(
        BulkIngest::Lane::beside, [lists](SQLiteStore& store) { BulkIngest::writeKeys(store, lists); }, outcome);
    co_await m_e.awaitWrite(stored);
    ensureAlive(alive);
    m_e.checkCancelled();
    outcome->check();
}

// Both replies are fetched before anything is written. If the users request fails, the categories
// already received are dropped and the stored tables stay as they were.
QCoro::Task<> SyncDownloads::pullExpenseStructure(QString token)
{
    const QPointer<QObject> alive(m_e.lifetime());
    m_e.showPulling(QStringLiteral("Configuración de gastos…"));
    const QString categoriesPath = QStringLiteral("expense-categories");
    const Query noQuery;
    const QJsonObject categories = co_await getWithRetries(categoriesPath, noQuery, token);
    ensureAlive(alive);
    m_e.checkCancelled();
    struct Category {
        std::int64_t id;
        QString name;
        std::optional<std::int64_t> parent;
    };
    QList<Category> rows;
    // Flattens the tree, each parent ahead of its children: category 4 with subcategories 9 and 10
    // becomes (4, none), (9, 4), (10, 4). A category without a usable id is skipped together with
    // its subcategories, which would have no parent to point to.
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
    const QString usersPath = QStringLiteral("user");
    Query usersQuery;
    usersQuery.insert(QStringLiteral("per_page"), QStringLiteral("50"));
    const QJsonObject usersReply = co_await getWithRetries(usersPath, usersQuery, token);
    ensureAlive(alive);
    m_e.checkCancelled();
    QList<QPair<std::int64_t, QString>> users;
    for (const QJsonObject& user : JSONValue::extractList(usersReply)) {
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
        // Catches a user with no full name and no first or last name: id 12 is listed as "Usuario
        // 12".
        if (name.isEmpty()) {
            name = QStringLiteral("Usuario %1").arg(*id);
        }
        users.append({*id, name});
    }
    // A reply without a list says nothing about the lists: keep the tables.
    std::optional<QList<AppDatabase::ExpenseCategory>> categoryRows;
    if (ExpenseStructure::holdsList(categories)) {
        // An empty list and no list mean different things here. A reply whose list is empty passes
        // on an empty list, while a reply without one leaves the optional unset. Categories and
        // users are judged separately, so one can be replaced while the other is kept.
        categoryRows.emplace();
        for (const Category& row : rows)
            categoryRows->append({row.id, row.name, row.parent ? std::optional<qint64>(*row.parent) : std::nullopt});
    }
    std::optional<QList<std::pair<qint64, QString>>> staffRows;
    if (ExpenseStructure::holdsList(usersReply)) {
        staffRows.emplace();
        for (const auto& user : users)
            staffRows->append({user.first, user.second});
    }
    // The write captures the database pointer and copies of the rows, not `this`, because it may
    // outlast this coroutine. The database itself has to live until the queue has run it.
    AppDatabase* db = &m_e.database();
    const auto storeLists = [db, categoryRows, staffRows] { db->replaceExpenseStructure(categoryRows, staffRows); };
    const auto outcome = std::make_shared<BulkIngest::Outcome>();
    QFuture<void> stored = m_e.ingest().runForAccount(BulkIngest::Lane::beside, storeLists, outcome);
    co_await m_e.awaitWrite(stored);
    ensureAlive(alive);
    m_e.checkCancelled();
    outcome->check();
}

