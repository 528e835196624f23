// Start-up of the counter (local seed, remote refresh, POS settings, taxes,
// reference lists) and the catalogue: search, ingest, filters and scanning.
#include "pos/CounterController.h"
#include "ui/L10n.h"

#include "pos/CounterController_p.h"
#include "pos/POSFeedbackSound.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "core/POSVariationOption.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/LocalLocation.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"
#include "ui/FiscalProfile.h"
#include "ui/PaymentMethodArt.h"

#include <QCollator>
#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTimer>

using posdetail::assign;
using posdetail::fold;

namespace {

// The location this account last chose at the counter, when it is still one
// of `branches`; otherwise the first of them. One store file per account
// keeps the choice apart between accounts.
std::optional<POSBranch> rememberedOrFirst(const QList<POSBranch>& branches)
{
    // The empty case is settled here because the last line takes first(), which a QList must not
    // be asked for when it holds nothing.
    if (branches.isEmpty())
        return std::nullopt;
    const std::optional<QString> kept = AppDatabase::shared().meta(QString::fromLatin1(CounterController::chosenLocationKey));
    bool ok = false;
    // A missing or unreadable value leaves ok false and falls through to the first branch. With
    // branches 3 and 7, a kept "7" gives 7; with branches 3 and 5 the same "7" matches nothing and
    // gives 3.
    const qint64 id = kept ? kept->toLongLong(&ok) : 0;
    if (ok) {
        for (const POSBranch& branch : branches) {
            if (branch.id == id)
                return branch;
        }
    }
    return branches.first();
}

// Gives the one-line JSON text that goes into the json column of ob_desk.
QString compact(const QJsonObject& object)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return bytes.isEmpty() ? QStringLiteral("{}") : QString::fromUtf8(bytes);
}

std::optional<QString> textOf(const QJsonObject& object, const char* key)
{
    return JSONValue::toString(object.value(QLatin1String(key)));
}

bool nameLess(const QCollator& collator, const QString& a, const QString& b)
{
    return collator.compare(a, b) < 0;
}

// Made once per sort and handed to nameLess, so one set of comparison rules holds for the whole
// list and "cable" and "Cable" rank as equals.
QCollator nameCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

// ---- start-up ------------------------------------------------------------------------

void CounterController::bootstrap(const std::optional<QString>& token)
{
    // Runs on every call, ahead of the guard, so a repeated call still fills lists that are empty.
    // What is on disk is put in place before the network is tried.
    seedFromLocal();
    if (m_didBootstrap)
        return;
    m_didBootstrap = true;
    if (!token || token->isEmpty())
        return;
    // The returned task is not awaited: the coroutine runs on by itself, and bootstrap returns
    // once it first suspends.
    loadRemote(*token);
}

void CounterController::seedFromLocal()
{
    // Every list below is read from disk only while its member is empty. That makes the method
    // repeatable: a second call does not put stored rows over what the server has since delivered.
    AppDatabase& db = AppDatabase::shared();
    if (m_catalog.isEmpty()) {
        QList<POSProductItem> tiles;
        for (const CatalogItem& row : db.groupedCatalog(m_productQuery, 80))
            tiles.append(row.asPOSItem());
        setCatalog(tiles);
    }
    if (m_customers.isEmpty()) {
        QList<POSCustomer> list;
        for (const LocalContact& contact : db.contacts(m_customerQuery, 50))
            list.append(posdetail::customerFrom(contact));
        m_customers = sortedCustomers(list);
        Q_EMIT customerChanged();
    }
    // Comes after the customers are in place, and runs whether or not they were just read.
    applyDefaultCustomerIfNeeded();
    if (m_branches.isEmpty()) {
        QList<POSBranch> branches;
        if (const auto store = db.store()) {
            // Ids and names are gathered first and the payloads read in the loop below, once the
            // query has ended, so no second read starts inside the row callback.
            QList<std::pair<qint64, QString>> rows;
            try {
                store->query(QStringLiteral("SELECT id,name FROM ob_desk ORDER BY name"), {},
                             [&](const SQLiteRow& row) { rows.append({row.int64(0), row.text(1)}); });
            } catch (const SQLiteError&) {
                // A query that fails midway may already have appended rows. Dropping them gives an
                // empty list rather than part of one, and since the member then stays empty, a
                // later call tries again.
                rows.clear();
            }
            for (const auto& [id, name] : rows)
                branches.append(POSBranch{id, name, POSPaymentMethod::fromLocationPayload(db.locationPayload(id))});
        }
        m_branches = branches;
        // A branch already selected is kept; the remembered one is looked up just when there is
        // none.
        if (!m_selectedBranch)
            m_selectedBranch = rememberedOrFirst(branches);
        Q_EMIT branchChanged();
    }
    if (m_taxes.isEmpty()) {
        QList<LocalTaxRate> taxes;
        if (const auto store = db.store()) {
            try {
                store->query(QStringLiteral("SELECT id,name,amount FROM ob_levy ORDER BY name"), {},
                             [&](const SQLiteRow& row) { taxes.append(LocalTaxRate{row.int64(0), row.text(1), row.real(2)}); });
            } catch (const SQLiteError&) {
                taxes.clear();
            }
        }
        if (assign(m_taxes, taxes))
            Q_EMIT referencesChanged();
    }
    // No stored value leaves the member as it was. A stored one counts as true for exactly "1" and
    // as false for anything else.
    if (const std::optional<QString> kept = db.meta(QString::fromLatin1(AppDatabase::allowOversellingKey))) {
        if (assign(m_allowOverselling, *kept == QLatin1String("1")))
            Q_EMIT referencesChanged();
    }
    // Has to follow the tax block, since it looks for the stored default tax among m_taxes and may
    // fall back to the first of them.
    applyPOSTaxVisibility();
}

QCoro::Task<> CounterController::loadRemote(QString token)
{
    // The controller can be destroyed while a request is under way. Each co_await in this
    // coroutine is therefore followed by a test of self before a member is touched again, and a
    // new await needs the same test.
    const QPointer<CounterController> self(this);
    QJsonObject reply;
    m_remoteLoading = true;
    try {
        const QString path = QStringLiteral("business-location");
        const APIClient::Query query;
        reply = co_await APIClient::shared().getJSON(path, query, token, this);
    } catch (...) {
        // Without the locations the rest of the chain does not run: settings, references, products
        // and the default customer are left alone, and the lists seeded from disk stay in use.
        if (self) {
            self->m_remoteLoading = false;
            self->setErrorMessage(::errorText(std::current_exception()));
        }
        co_return;
    }
    if (!self)
        co_return;
    m_remoteLoading = false;
    m_remoteLoaded = true;

    QList<POSBranch> branches;
    const auto store = AppDatabase::shared().store();
    for (const QJsonObject& record : JSONValue::toArray(reply.value(QStringLiteral("data")))) {
        const auto id = JSONValue::toInt(record.value(QStringLiteral("id")));
        if (!id)
            continue;
        const QString name = LocalLocation::serverName(record, QStringLiteral("Sucursal"));
        QList<POSPaymentMethod> methods;
        for (const QJsonObject& entry : JSONValue::toArray(record.value(QStringLiteral("payment_methods")))) {
            const QJsonValue nameValue = entry.value(QStringLiteral("name"));
            // A method whose name is neither text nor number is taken as cash. An entry holding
            // just account_id 3 becomes code "cash", the fallback label for "cash" and account 3.
            const QString code = (nameValue.isString() || nameValue.isDouble()) ? JSONValue::toString(nameValue).value_or(QString())
                                                                                 : QStringLiteral("cash");
            const QJsonValue labelValue = entry.value(QStringLiteral("label"));
            const QString label = (labelValue.isString() || labelValue.isDouble())
                                      ? DisplayFormat::outsideName(JSONValue::toString(labelValue).value_or(QString()))
                                      : PaymentMethodArt::fallbackLabel(code);
            const auto account = JSONValue::toInt(entry.value(QStringLiteral("account_id")));
            methods.append(POSPaymentMethod{code, label, account ? std::optional<qint64>(*account) : std::nullopt});
        }
        // A location that lists no methods still gets one, so each branch built here has at least
        // one way to pay.
        if (methods.isEmpty())
            methods.append(POSPaymentMethod{QStringLiteral("cash"), QStringLiteral("Efectivo"), std::nullopt});
        if (store) {
            // Each location is written by itself and a failed write is passed over: the branch is
            // still offered in this session, though its stored row is not refreshed.
            try {
                store->run(QStringLiteral("INSERT INTO ob_desk(id,name,json) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET "
                                          "name=excluded.name, json=excluded.json"),
                           {qint64(*id), name, compact(record)});
            } catch (const SQLiteError&) {
            }
        }
        branches.append(POSBranch{*id, name, methods});
    }
    if (branches != m_branches)
        m_branches = branches;
    // The selection is matched by id and replaced with the new copy, so it carries the payment
    // methods just received. If that id is gone, the remembered or first branch takes over; an
    // empty answer leaves no selection.
    std::optional<POSBranch> selected;
    if (m_selectedBranch) {
        for (const POSBranch& b : std::as_const(branches)) {
            if (b.id == m_selectedBranch->id) {
                selected = b;
                break;
            }
        }
    }
    if (!selected)
        selected = rememberedOrFirst(branches);
    m_selectedBranch = selected;
    Q_EMIT branchChanged();

    // These steps run one after another. The tables and the product search below send the id of
    // the branch selected above, so they must not start before it is settled.
    co_await loadPOSSettings(token);
    if (!self)
        co_return;
    co_await loadReferences(token);
    if (!self)
        co_return;
    const std::optional<QString> optToken = token;
    co_await searchProducts(optToken, true);
    if (!self)
        co_return;
    // The default customer is fetched before it is applied, so the call that follows can work with
    // what the fetch brought.
    co_await pullDefaultCustomer(optToken);
    if (!self)
        co_return;
    applyDefaultCustomerIfNeeded();
}

void CounterController::applyPOSTaxVisibility()
{
    // Both old values are taken before anything changes, so the signals at the end go out for real
    // changes. During an edit the choice is written to m_taxBeforeEdit, m_selectedTaxId stays
    // equal to taxBefore, and cartChanged is not sent.
    const bool before = m_showsPOSTax;
    const qint64 taxBefore = m_selectedTaxId;
    // While an edited sale holds its own tax, the counter's choice waits for
    // the edit to end.
    qint64& choice = m_taxBeforeEdit ? *m_taxBeforeEdit : m_selectedTaxId;
    // Either switch is enough to hide the tax and set the choice to 0, which stands for no tax.
    if (!FiscalProfile::enableInlineTax()) {
        m_showsPOSTax = false;
        choice = 0;
    } else if (FiscalProfile::disableOrderTax()) {
        m_showsPOSTax = false;
        choice = 0;
    } else {
        m_showsPOSTax = true;
        const qint64 stored = QSettings().value(QStringLiteral("orbelpos_default_sales_tax"), 0).toLongLong();
        // A stored default counts only while it is among the loaded taxes. With taxes 4 and 9:
        // stored 9 gives 9; stored 5 with no choice yet gives 4, the first; stored 5 with 9
        // already chosen keeps 9.
        const bool known = stored != 0 && std::any_of(m_taxes.begin(), m_taxes.end(),
                                                      [&](const LocalTaxRate& t) { return t.id == stored; });
        if (known)
            choice = stored;
        else if (choice == 0)
            choice = m_taxes.isEmpty() ? 0 : m_taxes.first().id;
    }
    // Whether the tax shows concerns the reference data and its value concerns the cart, so each
    // has its own signal.
    if (before != m_showsPOSTax)
        Q_EMIT referencesChanged();
    if (taxBefore != m_selectedTaxId)
        Q_EMIT cartChanged();
}

QCoro::Task<> CounterController::loadPOSSettings(QString token)
{
    const QPointer<CounterController> self(this);
    QJsonObject reply;
    try {
        const QString path = QStringLiteral("business-details");
        const APIClient::Query query;
        reply = co_await APIClient::shared().getJSON(path, query, token, this);
    } catch (...) {
        // A failure here is silent and changes nothing: the settings stored by an earlier start
        // stay in force.
        co_return;
    }
    if (!self)
        co_return;
    const QJsonValue data = reply.value(QStringLiteral("data"));
    // The business may come wrapped in "data" or be the reply itself; both shapes are read.
    const QJsonObject business = data.isObject() ? data.toObject() : reply;
    const QJsonValue posValue = business.value(QStringLiteral("pos_settings"));
    QJsonObject pos = posValue.isObject() ? posValue.toObject() : QJsonObject();
    // pos_settings may also arrive as JSON text inside a string, such as
    // "{\"allow_overselling\":1}". It is then parsed once more. Text that is not a JSON object
    // leaves pos empty.
    if (pos.isEmpty() && posValue.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(posValue.toString().toUtf8());
        if (doc.isObject())
            pos = doc.object();
    }
    const QJsonValue overselling = pos.value(QStringLiteral("allow_overselling"));
    // Accepts the number 1 as well as a boolean true. A missing or unreadable value means
    // overselling is not allowed.
    const bool allow = JSONValue::toInt(overselling) == 1 || JSONValue::toBool(overselling).value_or(false);
    // Kept with the account's data: a start without a network sells by the
    // business's rule too, and the outbox push reads it before sending.
    AppDatabase::shared().setMeta(QString::fromLatin1(AppDatabase::allowOversellingKey), allow ? QStringLiteral("1") : QStringLiteral("0"));
    if (assign(m_allowOverselling, allow))
        Q_EMIT referencesChanged();
    // The parsers return no value when they find no answer, and then the setting stored earlier
    // stays. The default tax below follows the same rule: missing or 0 does not erase the stored
    // id.
    if (const auto inlineTax = FiscalProfile::parseInlineTax(business, pos))
        FiscalProfile::setEnableInlineTax(*inlineTax);
    if (const auto disabled = FiscalProfile::parseDisableOrderTax(pos))
        FiscalProfile::setDisableOrderTax(*disabled);
    if (const auto defaultTax = JSONValue::toInt(business.value(QStringLiteral("default_sales_tax"))); defaultTax && *defaultTax != 0)
        QSettings().setValue(QStringLiteral("orbelpos_default_sales_tax"), qint64(*defaultTax));
    // Must come after the three settings above, because it reads all of them back, and before the
    // next line, which passes on the m_showsPOSTax it works out.
    applyPOSTaxVisibility();
    SyncEngine::shared().setProperty("inlineTaxEnabled", m_showsPOSTax);
    const bool yappy = AuthSession::businessEnablesYappy(business);
    // Written to the settings as well as to the member, so the answer outlasts this session.
    QSettings().setValue(QStringLiteral("orbelpos_yappy_enabled"), yappy);
    if (assign(m_yappyEnabled, yappy))
        Q_EMIT referencesChanged();
}

QCoro::Task<> CounterController::loadReferences(QString token)
{
    // Tested after each await below, as the controller may be gone by the time a list arrives.
    const QPointer<CounterController> self(this);
    QMap<QString, QString> none;
    // Tables alone are asked for by location; with no branch selected the query stays empty and no
    // location is named.
    QMap<QString, QString> tableQuery;
    if (m_selectedBranch)
        tableQuery.insert(QStringLiteral("location_id"), QString::number(m_selectedBranch->id));
    const QStringList nameOnly{QStringLiteral("name")};
    const QStringList userKeys{QStringLiteral("first_name"), QStringLiteral("surname"), QStringLiteral("username")};
    // A QCoro task starts when it is created, so these four requests are under way together. The
    // awaits below only collect them in a fixed order, and the wait is about that of the slowest,
    // not the sum of all four.
    auto services = fetchNamed(QStringLiteral("types-of-service"), token, none, nameOnly);
    auto users = fetchNamed(QStringLiteral("user"), token, none, userKeys);
    auto statuses = fetchNamed(QStringLiteral("repair-status"), token, none, nameOnly);
    auto tables = fetchNamed(QStringLiteral("table"), token, tableQuery, nameOnly);

    const QList<NamedRef> servicesList = co_await std::move(services);
    if (!self)
        co_return;
    m_typesOfService = servicesList;
    // Sent after each list rather than once at the end, so what has arrived can be shown while the
    // others are still awaited.
    Q_EMIT referencesChanged();
    const QList<NamedRef> usersList = co_await std::move(users);
    if (!self)
        co_return;
    // One answer fills both lists: the staff and the commission agents are the same users.
    m_staff = usersList;
    m_commissionAgents = usersList;
    Q_EMIT referencesChanged();
    const QList<NamedRef> statusList = co_await std::move(statuses);
    if (!self)
        co_return;
    m_repairStatuses = statusList;
    Q_EMIT referencesChanged();
    const QList<NamedRef> tableList = co_await std::move(tables);
    if (!self)
        co_return;
    m_tables = tableList;
    Q_EMIT referencesChanged();
    // Warranties are requested once the four lists above are in, and the repair data after them.
    const QString warrantyPath = QStringLiteral("warranty");
    const QList<NamedRef> warrantyList = co_await fetchNamed(warrantyPath, token, none, nameOnly);
    if (!self)
        co_return;
    m_warranties = warrantyList;
    Q_EMIT referencesChanged();
    const std::optional<qint64> noModel;
    co_await loadRepairMeta(token, noModel);
}

QCoro::Task<QList<NamedRef>> CounterController::fetchNamed(QString path, QString token, QMap<QString, QString> extra,
                                                          QStringList nameKeys)
{
    QJsonObject reply;
    try {
        reply = co_await APIClient::shared().getJSON(path, extra, token, this);
    } catch (...) {
        // A failure reads as an empty list instead of an exception, so one endpoint that does not
        // answer does not stop loadReferences from collecting the rest.
        co_return QList<NamedRef>();
    }
    // From here on no member is used, which is why this coroutine holds no QPointer to the
    // controller. Code added below that touches a member would need one.
    QList<NamedRef> out;
    for (const QJsonObject& row : JSONValue::toArray(reply.value(QStringLiteral("data")))) {
        const auto id = JSONValue::toInt(row.value(QStringLiteral("id")));
        if (!id)
            continue;
        QString name;
        // The non-empty keys are joined in the order given. For users, first_name "Ana", no
        // surname and username "ana1" give "Ana ana1".
        for (const QString& key : std::as_const(nameKeys)) {
            const QJsonValue value = row.value(key);
            if (!value.isString() && !value.isDouble())
                continue;
            const QString text = JSONValue::toString(value).value_or(QString());
            if (text.isEmpty())
                continue;
            if (!name.isEmpty())
                name += QLatin1Char(' ');
            name += text;
        }
        name = name.trimmed();
        // With none of the keys usable the row's own "name" is tried, and then its id, so row 12
        // shows as "#12" and not as a blank entry.
        if (name.isEmpty())
            name = textOf(row, "name").value_or(QStringLiteral("#") + QString::number(*id)).trimmed();
        // Users, tables, services: names from the server.
        out.append(NamedRef{*id, DisplayFormat::outsideName(name)});
    }
    co_return out;
}

// ---- catalogue ------------------------------------------------------------------------

QCoro::Task<> CounterController::searchProducts(std::optional<QString> token, bool announceFailure)
{
    const QPointer<CounterController> self(this);
    // Marks this search as the newest. Searches overlap while someone types, and an answer may
    // replace the tiles just when its id is still the one in m_catalogRequestID.
    const QUuid request = QUuid::createUuid();
    m_catalogRequestID = request;
    setCatalogLoading(true);
    // With no token nothing is asked, but the new id already stands: an earlier search still on
    // its way turns stale and will not replace the tiles.
    if (!token) {
        setCatalogLoading(false);
        co_return;
    }
    APIClient::Query query;
    query.insert(QStringLiteral("per_page"), QStringLiteral("50"));
    if (m_selectedBranch)
        query.insert(QStringLiteral("location_id"), QString::number(m_selectedBranch->id));
    const QString text = m_productQuery.trimmed();
    if (!text.isEmpty())
        query.insert(QStringLiteral("name"), text);

    APIClient::Page page;
    bool failed = false;
    try {
        const QString path = QStringLiteral("product");
        page = co_await APIClient::shared().paged(path, 1, 50, query, *token, this);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // A search overtaken by a newer one neither reports its failure nor touches the loading flag,
    // which by then belongs to the newer one.
    const bool current = m_catalogRequestID == request;
    if (failed) {
        if (current && announceFailure)
            setErrorMessage(L10n::t(QStringLiteral("pos.msg.stockFailed")));
        if (current)
            setCatalogLoading(false);
        co_return;
    }
    const std::optional<qint64> branchId =
        m_selectedBranch ? std::optional<qint64>(m_selectedBranch->id) : std::nullopt;
    // Rows are written even when the answer is stale.
    const QList<POSProductItem> tiles = ingestProducts(page.items, branchId);
    // The tiles of a stale answer are dropped here, after their rows have reached the local
    // catalogue, where later scans and searches can find them.
    if (m_catalogRequestID != request)
        co_return;
    setCatalog(tiles);
    setCatalogLoading(false);
}

void CounterController::storeCatalogRow(CatalogItem item, const std::optional<QString>& updatedAt)
{
    // The item is taken by value so that the four stored fields can be filled into this copy.
    // Without that step every search would overwrite them with what a search answer lacks.
    AppDatabase& db = AppDatabase::shared();
    // Only the full catalogue download knows these; keep what it stored.
    if (const std::optional<CatalogItem> stored = db.catalogItem(item.variationId)) {
        item.subCategoryName = stored->subCategoryName;
        item.brandName = stored->brandName;
        item.unitName = stored->unitName;
        item.purchasePrice = stored->purchasePrice;
    }
    db.upsertCatalogItem(item, updatedAt);
}

QList<POSProductItem> CounterController::ingestProducts(const QList<QJsonObject>& products, std::optional<qint64> branchID)
{
    // Does two jobs in one pass: each variation is written to the local catalogue as a row of its
    // own, and each product becomes one tile in the returned list. fetchForScan calls it for the
    // rows alone and ignores the tiles.
    QList<POSProductItem> tiles;
    // Sales made here and not yet sent are not in the server's stock: what
    // they took stays taken, so the last unit is not sold twice.
    const QHash<qint64, double> held = AppDatabase::shared().stockHeldByUnsentSales(branchID);
    for (const QJsonObject& product : products) {
        const auto productId = JSONValue::toInt(product.value(QStringLiteral("id")));
        // Products without a readable id or marked as not for selling are passed over entirely:
        // they yield neither a row nor a tile.
        if (!productId)
            continue;
        if (JSONValue::toInt(product.value(QStringLiteral("not_for_selling"))) == 1)
            continue;
        const QJsonValue nameValue = product.value(QStringLiteral("name"));
        const QString productName = (nameValue.isString() || nameValue.isDouble())
                                        ? DisplayFormat::outsideName(JSONValue::toString(nameValue).value_or(QStringLiteral("Producto")))
                                        : QStringLiteral("Producto");
        const QJsonValue stockFlag = product.value(QStringLiteral("enable_stock"));
        // Stock is tracked unless the flag says otherwise: missing, null or unreadable all count
        // as tracked, and a value that reads as 0 turns it off.
        const bool tracks = stockFlag.isUndefined() || stockFlag.isNull() || JSONValue::toInt(stockFlag).value_or(1) != 0;
        const std::optional<QString> image = textOf(product, "image_url");
        std::optional<QString> category;
        // The narrower category is tried first. An object without a name does not end the search,
        // so the order is sub_category, category, then the flat category_name.
        for (const char* key : {"sub_category", "category"}) {
            const QJsonValue v = product.value(QLatin1String(key));
            if (v.isObject()) {
                if (auto n = textOf(v.toObject(), "name")) {
                    category = n;
                    break;
                }
            }
        }
        if (!category)
            category = textOf(product, "category_name");
        // The category is the server's name too: its chip shows it as stored.
        if (category)
            category = DisplayFormat::outsideName(*category);
        const QString productSku = textOf(product, "sku").value_or(QString());
        const std::optional<QString> updatedAt = textOf(product, "updated_at");

        QList<POSVariationOption> options;
        // Variations sit two levels down, inside named groups. All groups are flattened into one
        // list of options, and the group survives just as the first part of a label.
        for (const QJsonObject& group : JSONValue::toArray(product.value(QStringLiteral("product_variations")))) {
            const QJsonValue groupNameValue = group.value(QStringLiteral("name"));
            const QString groupName = (groupNameValue.isString() || groupNameValue.isDouble())
                                          ? JSONValue::toString(groupNameValue).value_or(QString())
                                          : QString();
            for (const QJsonObject& variation : JSONValue::toArray(group.value(QStringLiteral("variations")))) {
                const auto variationId = JSONValue::toInt(variation.value(QStringLiteral("id")));
                if (!variationId)
                    continue;
                const QString varName = DisplayFormat::outsideName(textOf(variation, "name").value_or(QString()));
                QString label;
                // "DUMMY" is the placeholder name of a product without real variations, so it
                // gives no label. Product "Funda", group "Color", variation "Rojo" gives the label
                // "Color: Rojo" and the row name "Funda · Rojo"; a DUMMY variation gives plain
                // "Funda".
                if (!varName.isEmpty() && varName.toUpper() != QLatin1String("DUMMY")) {
                    if (groupName.isEmpty() || groupName.toUpper() == QLatin1String("DUMMY"))
                        label = varName;
                    else
                        label = groupName + QStringLiteral(": ") + varName;
                }
                const QString rowName = label.isEmpty() ? productName : productName + QStringLiteral(" · ") + varName;
                // NaN without a usable price: shown as missing, refused in the cart.
                const double price = CatalogItem::salePrice(variation);
                double stock = posdetail::stockAt(variation, branchID);
                // The deduction is made before the row is stored and the option built, so the
                // local catalogue, the option and the tile's total all show the same reduced
                // stock.
                if (tracks && held.contains(*variationId))
                    stock = posdetail::stockLeft(stock, held.value(*variationId));
                std::optional<QString> varImage;
                const QList<QJsonObject> media = JSONValue::toArray(variation.value(QStringLiteral("media")));
                // The first picture of the variation is used when it has one, otherwise the
                // product's.
                if (!media.isEmpty())
                    varImage = textOf(media.first(), "display_url");
                if (!varImage)
                    varImage = image;
                const QString sku = textOf(variation, "sub_sku").value_or(productSku);

                CatalogItem row;
                row.productId = *productId;
                row.variationId = *variationId;
                row.name = rowName;
                row.sku = sku;
                row.productSku = productSku;
                row.price = price;
                row.qty = stock;
                row.enableStock = tracks;
                row.imageURL = varImage;
                row.categoryName = category;
                storeCatalogRow(row, updatedAt);
                options.append(POSVariationOption(*variationId, label.isEmpty() ? productName : label, sku, price,
                                                  stock, varImage));
            }
        }
        // No variation with a readable id means nothing that could be sold, so there is no tile.
        if (options.isEmpty())
            continue;
        // Counts the options that carry a label of their own. Labels are not compared with one
        // another, so two options with the same label count as two.
        int distinct = 0;
        for (const POSVariationOption& option : std::as_const(options)) {
            if (!option.name().isEmpty() && option.name().toUpper() != QLatin1String("DUMMY") && option.name() != productName)
                ++distinct;
        }
        double total = 0;
        // Adds up every option, including those that the tile will not list: stocks of 3 and 4
        // show as 7.
        for (const POSVariationOption& option : std::as_const(options))
            total += option.stock();
        const POSVariationOption& first = options.first();
        // From two labelled options on, the tile carries its options to choose from. Below that it
        // stands for its first variation and the list stays empty. With product sku "F1" and
        // options "F1-A" and "F1-B" the tile shows "F1"; with "F1-A" alone it shows "F1-A".
        const bool many = distinct >= 2;
        const QString tileSku = many ? (productSku.isEmpty() ? first.sku() : productSku) : first.sku();
        tiles.append(POSProductItem(*productId, *productId, first.variationId(), productName, tileSku, first.price(),
                                    total, tracks, image, category, many ? options : QList<POSVariationOption>()));
    }
    // The sort is stable, so products whose names compare as equal keep the order in which the
    // server sent them.
    const QCollator collator = nameCollator();
    std::stable_sort(tiles.begin(), tiles.end(), [&](const POSProductItem& a, const POSProductItem& b) {
        return nameLess(collator, a.name(), b.name());
    });
    return tiles;
}

QStringList CounterController::catalogCategories() const
{
    // The set answers whether a name was seen and the list holds the result, so a category shared
    // by many tiles appears once. Tiles without a category add nothing.
    QSet<QString> seen;
    QStringList out;
    for (const POSProductItem& tile : m_catalog) {
        const QString name = tile.categoryName().value_or(QString()).trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        out.append(name);
    }
    // Plain QString order goes by character code, unlike the collator used for tiles: "Zeta" comes
    // before "audio".
    std::sort(out.begin(), out.end());
    return out;
}

QList<POSProductItem> CounterController::visibleCatalog() const
{
    const QString category = m_categoryFilter.trimmed();
    QString text = m_productQuery.trimmed();
    if (!text.isEmpty()) {
        // A quantity typed ahead of the text must not spoil the filter. "3*funda" filters by
        // "funda" and "1,5x queso" by "queso". In "xbox" nothing stands before the x, which is no
        // number, so the text stays whole; so does "3x" with nothing after it yet.
        const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("[*xX]")));
        if (at >= 0) {
            const QString left = text.left(at).trimmed();
            const QString right = text.mid(at + 1).trimmed();
            bool ok = false;
            // Works on a copy, because replace() changes the string in place and left is const.
            QString(left).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (ok && !right.isEmpty())
                text = right;
        }
    }
    // Parts take the place of the catalogue once a device is linked and there are parts to show.
    // With an empty parts list the normal catalogue stays.
    const bool partsMode = !m_linkedDeviceLabel.isEmpty() && !m_partsCatalog.isEmpty();
    QList<POSProductItem> out = partsMode ? m_partsCatalog : m_catalog;
    if (!category.isEmpty())
        out.removeIf([&](const POSProductItem& t) { return t.categoryName().value_or(QString()) != category; });
    if (partsMode && !m_partsKind.isEmpty()) {
        // A kind that is not among the known ones filters nothing: the loop ends without removing
        // a tile.
        for (const PartKind& kind : partKindKeywords()) {
            if (kind.id != m_partsKind)
                continue;
            out.removeIf([&](const POSProductItem& t) {
                const QString hay = fold(t.name() + QLatin1Char(' ') + t.sku() + QLatin1Char(' ')
                                         + t.categoryName().value_or(QString()));
                // One keyword is enough to keep a part. The text searched has been folded, so the
                // keywords have to be in folded form themselves to match.
                return std::none_of(kind.keys.begin(), kind.keys.end(), [&](const QString& k) { return hay.contains(k); });
            });
            break;
        }
    }
    if (!text.isEmpty()) {
        // Every word typed matches, in any order: "funda 12" finds "Producto 12 Funda".
        const QStringList words = fold(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto holdsAll = [&words](const QString& sku, const QString& name) {
            // The line break keeps a word from matching across the seam: sku "AB" and name "Cable"
            // do not match "abc".
            const QString folded = fold(sku) + QLatin1Char('\n') + fold(name);
            return std::all_of(words.begin(), words.end(), [&](const QString& w) { return folded.contains(w); });
        };
        // A tile stays when its own sku and name hold every word, or when one single option does.
        // Words spread over two options do not count together.
        out.removeIf([&](const POSProductItem& t) {
            if (holdsAll(t.sku(), t.name()))
                return false;
            return std::none_of(t.options().begin(), t.options().end(),
                                [&](const POSVariationOption& o) { return holdsAll(o.sku(), o.name()); });
        });
        // A short result is topped up from the local catalogue, which may hold products that the
        // loaded tiles lack. The extra tiles go to the end of the list, and `listed` keeps a
        // product from showing twice.
        if (!partsMode && out.size() < 12) {
            QSet<qint64> listed;
            for (const POSProductItem& t : std::as_const(out))
                listed.insert(t.productId());
            for (const CatalogItem& row : AppDatabase::shared().groupedCatalog(text, 80)) {
                if (listed.contains(row.productId))
                    continue;
                listed.insert(row.productId);
                out.append(row.asPOSItem());
            }
        }
    }
    return out;
}

// More of one item than this in a single scan is no shop's sale (a code
// read as a quantity, a key held down): refused, not put in the cart.
constexpr double kMostScannedQuantity = 99999;

bool CounterController::scanProductQuery(bool reportMissing, bool exactOnly)
{
    return scanText(m_productQuery, reportMissing, exactOnly);
}

bool CounterController::scanText(const QString& typed, bool reportMissing, bool exactOnly, bool unanswered,
                                 std::optional<quint64> queryEditsAtRead)
{
    // The trimmed original is kept apart: it is the code when no quantity was typed, and it is
    // compared with the search field at the end.
    const QString raw = typed.trimmed();
    if (raw.isEmpty())
        return false;
    QString text = raw;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // Two spellings are read, quantity first and quantity last: "3*ABC" and "ABC x 3" both mean
    // three of ABC. The first pattern is tried first, so "12x34" means twelve of "34", not
    // thirty-four of "12".
    static const QRegularExpression before(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*[*xX]\\s*(.+)$"));
    static const QRegularExpression after(QStringLiteral("^(.+?)\\s*[*xX]\\s*(\\d+(?:\\.\\d+)?)\\s*$"));
    double quantity = 1;
    QString code = raw;
    // Turns true just when a quantity was read, so the range check below leaves a plain code
    // alone.
    bool ok = false;
    if (const auto m = before.match(text); m.hasMatch()) {
        quantity = m.captured(1).toDouble(&ok);
        if (!ok)
            quantity = 1;
        code = m.captured(2).trimmed();
    } else if (const auto m2 = after.match(text); m2.hasMatch()) {
        code = m2.captured(1).trimmed();
        quantity = m2.captured(2).toDouble(&ok);
        if (!ok)
            quantity = 1;
    }
    // "0*ABC" is refused, and so is a long barcode typed before the sign: "7501234567890x2" reads
    // as that many of "2", far above the limit.
    if (ok && (quantity <= 0 || quantity > kMostScannedQuantity)) {
        // Matched again to quote the quantity as it was captured, not as a double would print it.
        const auto m = before.match(text);
        const QString typed = m.hasMatch() ? m.captured(1) : after.match(text).captured(2);
        setErrorMessage(L10n::t(QStringLiteral("pos.msg.badQuantity")).arg(typed));
        return false;
    }
    const QString needle = fold(code).trimmed();

    std::optional<POSProductItem> found;
    std::optional<POSVariationOption> option;
    // Each tile is tested by its sku, then its options' skus, then its name, and the first tile to
    // pass ends the search. A match on an option's sku also fixes the variation; in the other
    // cases `option` stays empty.
    for (const POSProductItem& tile : std::as_const(m_catalog)) {
        if (fold(tile.sku()).trimmed() == needle) {
            found = tile;
            break;
        }
        const auto opt = std::find_if(tile.options().begin(), tile.options().end(),
                                      [&](const POSVariationOption& o) { return fold(o.sku()).trimmed() == needle; });
        if (opt != tile.options().end()) {
            found = tile;
            option = *opt;
            break;
        }
        if (fold(tile.name()).trimmed() == needle) {
            found = tile;
            break;
        }
    }
    // A guess by part of the name is for typed words. With exactOnly a code that is not known must
    // end as missing, not as some item whose name happens to contain it.
    if (!found && !exactOnly) {
        for (const POSProductItem& tile : std::as_const(m_catalog)) {
            if (tile.name().contains(code, Qt::CaseInsensitive)) {
                found = tile;
                break;
            }
        }
    }
    if (!found) {
        // The loaded tiles are only part of the catalogue. This look-up also finds what
        // fetchForScan has just stored, which is how a scan gets at the server's answer on the
        // second pass.
        const QList<CatalogItem> rows = AppDatabase::shared().searchCatalog(code, 12);
        auto pick = [&](auto predicate) -> std::optional<CatalogItem> {
            const auto it = std::find_if(rows.begin(), rows.end(), predicate);
            return it == rows.end() ? std::nullopt : std::optional<CatalogItem>(*it);
        };
        // Unlike the loop over the tiles, each test goes through all the rows before the next one
        // starts, so an exact sku in the last row beats an exact name in the first.
        std::optional<CatalogItem> row = pick([&](const CatalogItem& r) { return fold(r.sku).trimmed() == needle; });
        if (!row)
            row = pick([&](const CatalogItem& r) { return fold(r.name).trimmed() == needle; });
        if (!row && !exactOnly)
            row = pick([&](const CatalogItem& r) { return r.name.contains(code, Qt::CaseInsensitive); });
        // Last resort for typed words: the first row of the local search, even if its name does
        // not contain the text as typed.
        if (!row && !exactOnly && !rows.isEmpty())
            row = rows.first();
        if (row)
            found = row->asPOSItem();
    }
    if (!found) {
        // The first pass of a queued scan stays quiet here, as the server may still know the code.
        if (reportMissing)
            this->reportMissing(code, unanswered);
        return false;
    }
    const bool added = addToCart(*found, quantity, option);
    // The field may already hold the next scan's first keys: those stay,
    // even when they spell this same code.
    if (m_productQuery.trimmed() == raw && (!queryEditsAtRead || *queryEditsAtRead == m_productQueryEdits))
        setProductQuery(QString());
    // "3*ABC" shows "+3" and the name; a quantity of one or less shows the name alone.
    if (added) {
        if (quantity <= 1.01)
            setInfoMessage(found->name());
        else
            setInfoMessage(QStringLiteral("+") + QString::number(qint64(quantity)) + QLatin1Char(' ') + found->name());
    }
    // False when the cart refused the item, too, so the caller cannot take it to mean that the
    // code is unknown.
    return added;
}

// ---- scans --------------------------------------------------------------------------

namespace {

// One word holding a digit: a barcode or a sku, never a name to guess from.
bool looksLikeCode(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    return !text.contains(space) && std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

void CounterController::submitScan(const QString& text, std::optional<QString> token)
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return;
    if (looksLikeCode(code))
        m_scansEndWithReturn = true;
    // The count of edits is taken now, at reading time, so that scanText can later tell whether
    // the field was changed while this scan waited. A scan stays in the list until it is finished,
    // so a size of 1 after this append means that no run is under way.
    m_pendingScans.append({code, std::move(token), m_productQueryEdits});
    // One reader at a time: a later scan waits for the one the server is
    // still being asked about, so the cart takes them in the order read.
    if (m_pendingScans.size() == 1)
        runPendingScans();
}

QCoro::Task<> CounterController::runPendingScans()
{
    const QPointer<CounterController> self(this);
    while (self && !m_pendingScans.isEmpty()) {
        // A copy, not a reference: submitScan can append to the list during the await below, and
        // that may move its elements.
        const PendingScan scan = m_pendingScans.first();
        const bool exactOnly = looksLikeCode(scan.text);
        // The first pass uses what is known here. It also returns false for a refused quantity or
        // an item the cart turned down, and those go through the look-up and the second pass as
        // well.
        if (!scanText(scan.text, false, exactOnly, false, scan.queryEditsAtRead)) {
            // Offline the server is not asked: the next scans do not wait on it.
            bool answered = true;
            if (scan.token && SyncEngine::shared().isOnline()) {
                const QString code = scan.text;
                const QString token = *scan.token;
                // Its rows reach the second pass through the local catalogue; the result tells
                // just whether the answer came in time.
                answered = co_await fetchForScan(code, token);
                if (!self)
                    co_return;
            }
            // The second pass may report the code as missing. Offline, `answered` is still true,
            // so the message does not say that the server failed to answer.
            scanText(scan.text, true, exactOnly, !answered, scan.queryEditsAtRead);
        }
        // Removed last, because a non-empty list is what tells submitScan that a run is going.
        // Removing it earlier would let a second run start alongside this one.
        m_pendingScans.removeFirst();
    }
}

QCoro::Task<bool> CounterController::fetchForScan(QString code, QString token)
{
    const QPointer<CounterController> self(this);
    // Its end aborts the look-up: a server that hangs holds this code only,
    // not the scans read after it for the client's whole read time.
    QPointer<QObject> deadline = new QObject(this);
    // The deadline object is also the timer's context, so deleting it once the answer is in
    // cancels the timer. If the time runs out first, its deletion is what ends the request tied to
    // it.
    QTimer::singleShot(scanLookupDeadline, deadline.get(), [deadline] { deadline->deleteLater(); });
    APIClient::Query query;
    query.insert(QStringLiteral("per_page"), QStringLiteral("50"));
    const std::optional<qint64> branchId =
        m_selectedBranch ? std::optional<qint64>(m_selectedBranch->id) : std::nullopt;
    if (branchId)
        query.insert(QStringLiteral("location_id"), QString::number(*branchId));
    query.insert(QStringLiteral("name"), code);
    try {
        const QString path = QStringLiteral("product");
        const QObject* cancelWith = deadline.get();
        const APIClient::Page page = co_await APIClient::shared().paged(path, 1, 50, query, token, cancelWith);
        // Only the stored rows matter here, so the returned tiles are dropped and the catalogue on
        // screen does not change.
        if (self)
            ingestProducts(page.items, branchId);
    } catch (...) {
        // Not reachable now: the code is looked for here only.
    }
    // The pointer is null once the deadline object has been deleted, so false means that the time
    // ran out. A request that fails before then counts as answered.
    const bool answered = !deadline.isNull();
    // Deleting a null pointer does nothing, so this line serves both outcomes.
    delete deadline.get();
    co_return answered;
}

void CounterController::reportMissing(const QString& code, bool unanswered)
{
    // While the banner on show is still this one, the code joins it. Once another message has
    // replaced it or it was cleared, the lists start afresh and old codes do not come back.
    if (!showsMissing()) {
        m_missingCodes.clear();
        m_missingUnanswered = false;
        m_stockRefusals.clear();
    }
    // Scanning the same unknown code again does not list it twice.
    if (!m_missingCodes.contains(code))
        m_missingCodes.append(code);
    // Holds for the whole banner: one code without an answer is enough, and later codes that were
    // answered do not take it back.
    m_missingUnanswered = m_missingUnanswered || unanswered;
    setErrorMessage(missingText());
    // Heard as well as seen: the item was not charged.
    POSFeedbackSound::play(QStringLiteral("Basso"));
}

void CounterController::reportStockRefusal(const QString& text)
{
    // It joins codes that sold nothing; another refusal alone it replaces.
    if (!showsMissing() || m_missingCodes.isEmpty()) {
        m_missingCodes.clear();
        m_missingUnanswered = false;
        m_stockRefusals.clear();
    }
    // A scan runs through the cart twice when the first pass is refused, so the same refusal can
    // arrive again; it is listed once.
    if (!m_stockRefusals.contains(text))
        m_stockRefusals.append(text);
    setErrorMessage(missingText());
    // With missing codes on it the banner gets no timer, so those codes stay until another message
    // or a clearing takes them away.
    if (!m_missingCodes.isEmpty())
        return;
    // Alone on the banner it goes after its time, counted from the last one
    // said: the banner is known by what it holds, not by its words.
    const quint64 shown = ++m_stockRefusalShown;
    // Each refusal raises the count, which makes the earlier timers void: after refusals 4 and 5,
    // timer 4 finds the count at 5 and does nothing, and timer 5 clears the banner. The other
    // tests spare a banner that has gained codes or has been replaced by another message.
    QTimer::singleShot(m_stockErrorTime, this, [this, shown] {
        if (shown == m_stockRefusalShown && m_missingCodes.isEmpty() && showsMissing()) {
            m_stockRefusals.clear();
            setErrorMessage(std::nullopt);
        }
    });
}

QString CounterController::missingText() const
{
    QStringList parts;
    if (!m_missingCodes.isEmpty()) {
        // Codes A and B are joined as A», «B. Just the inner quotation marks are added here, so
        // the outer pair has to come from the translated text.
        QString text = m_missingCodes.size() == 1
            ? L10n::t(QStringLiteral("pos.msg.notFound")).arg(m_missingCodes.first())
            : L10n::t(QStringLiteral("pos.msg.notFoundMany")).arg(m_missingCodes.join(QStringLiteral("», «")));
        if (m_missingUnanswered)
            text += QLatin1Char(' ') + L10n::t(QStringLiteral("pos.msg.notFoundNoAnswer"));
        parts.append(text);
    }
    // Refusals follow the codes as ready-made sentences. With no codes they are the whole text.
    parts.append(m_stockRefusals);
    return parts.join(QLatin1Char(' '));
}

bool CounterController::showsMissing() const
{
    // The banner is recognised by building its text again and comparing. Whoever changes the
    // codes, the refusals or the unanswered mark must therefore set the error message to
    // missingText() afterwards, or the banner no longer counts as this one.
    return (!m_missingCodes.isEmpty() || !m_stockRefusals.isEmpty()) && m_errorMessage == missingText();
}
