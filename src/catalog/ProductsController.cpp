/*
 * Holds the state behind the products screen: the list, the selected product with its detail, the
 * editor's draft and the delete dialog. The list is read from the local database; product pages
 * from the server are written there first and then read back with reload(), so both sources take
 * one path. Network work runs in coroutines that are mostly started and left to run. Those that
 * touch members after a co_await first check a QPointer, because the screen may have closed
 * meanwhile. A finished save or delete updates the local rows and then reloads the list.
 */
#include "catalog/ProductsController.h"

#include "core/DisplayFormat.h"
#include "backend/APIClient.h"
#include "backend/AuthError.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "catalog/ProductCatalogMirror.h"
#include "catalog/ProductMapping.h"
#include "catalog/ProductPayload.h"
#include "store/AppDatabase.h"
#include "ui/L10n.h"
#include "store/LocalLocation.h"
#include "store/SQLiteStore.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"

#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <exception>

using ProductMapping::labeled;

namespace {

// A list that reaches this size may be cut off, so reload() then asks the database for the real
// count. With 499 rows the list is complete and its size is the total.
constexpr int kListLimit = 500;
// The product requests here ask for page 1 alone, so this is also the most they request from the
// server at a time.
constexpr int kPageSize = 80;
constexpr auto kSearchPause = std::chrono::milliseconds(280);

QString productPath(qint64 id)
{
    return QStringLiteral("product/") + QString::number(id);
}

} // namespace

ProductsController::ProductsController(AuthSession& session, bool launchCreate, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_launchCreate(launchCreate)
    , m_clock(std::make_shared<SyncClock>())
{
    // Changes made to the catalogue elsewhere reach this list through the tick, without the screen
    // having to ask.
    connect(&SyncEngine::shared(), &SyncEngine::catalogTickChanged, this, &ProductsController::reload);
    // Counting every match of a search costs more than the list itself: it
    // waits for typing to pause instead of slowing each keystroke.
    m_countPause = new QTimer(this);
    m_countPause->setSingleShot(true);
    connect(m_countPause, &QTimer::timeout, this, [this] {
        // The query is read when the timer fires, not when it was started. The larger of the two
        // numbers is taken, so the total cannot fall below the rows already listed.
        m_total = std::max<qint64>(m_items.size(), AppDatabase::shared().catalogProductCount(m_query));
        Q_EMIT totalChanged();
    });
}

ProductsController::~ProductsController() = default;

void ProductsController::setClock(std::shared_ptr<SyncClock> clock)
{
    // A null clock is replaced by a default one, because reload() and searchRemote() use m_clock
    // without a check.
    m_clock = clock ? std::move(clock) : std::make_shared<SyncClock>();
}

bool ProductsController::canCreate() const
{
    return m_session.canAny({QStringLiteral("product.create")});
}

bool ProductsController::canDelete() const
{
    return m_session.canAny({QStringLiteral("product.delete")});
}

bool ProductsController::canUpdateProduct() const
{
    // The right to create also covers editing, so staff who may add products can correct them.
    // save() asks this for a draft that already has an id.
    return m_session.canAny({QStringLiteral("product.update")}) || canCreate();
}

std::optional<QString> ProductsController::token() const
{
    // An empty token counts as no token, so callers have one case to test before they go to the
    // network.
    const std::optional<QString> token = m_session.accessToken();
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

bool ProductsController::online() const
{
    return SyncEngine::shared().isOnline();
}

void ProductsController::requestSync(const QString& reason)
{
    // Listeners hear of the request at once, while the engine gets it on a later pass of its event
    // loop. The call goes by name, so renaming the engine's method or changing its parameter would
    // fail at run time, not at compile time.
    Q_EMIT syncRequested(reason);
    QMetaObject::invokeMethod(&SyncEngine::shared(), "requestSync", Qt::QueuedConnection, Q_ARG(QString, reason));
}

void ProductsController::raiseCatalogTick()
{
    SyncEngine::shared().raiseCatalogTick();
}

void ProductsController::setBanner(const std::optional<QString>& banner)
{
    // An unchanged banner sends no signal. The setters for busy and for the editor do signal on
    // each call.
    if (m_banner == banner)
        return;
    m_banner = banner;
    Q_EMIT bannerChanged();
}

void ProductsController::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT editorChanged();
}

void ProductsController::setShowEditor(bool show)
{
    m_showEditor = show;
    Q_EMIT editorChanged();
}

// ---- list ------------------------------------------------------------------------------

void ProductsController::appear()
{
    // Local rows are shown first, so the screen has content before any answer arrives, and also
    // when offline.
    reload();
    // The coroutine runs right here up to its first wait, so the local locations are already
    // loaded when startNew() is called below.
    bootstrap();
    // Until the mark reads "1", each appearance of the screen asks for a sync again.
    if (AppDatabase::shared().meta(QStringLiteral("products_full_ok")) != QStringLiteral("1"))
        requestSync(QStringLiteral("bootstrap"));
    // The hub's "add" page opens the editor once per screen.
    if (m_launchCreate && !m_launched) {
        // Set before the call, so that a refusal for lack of rights is not repeated when the
        // screen appears again.
        m_launched = true;
        startNew();
    }
}

void ProductsController::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    // The query must be stored first, because both calls below read it from the member. The local
    // result shows at once and the server's rows join it later.
    m_query = query;
    reload();
    searchRemote();
}

void ProductsController::reload()
{
    m_items = AppDatabase::shared().groupedCatalog(m_query, kListLimit);
    // The list shows its first products; the count says how many there are.
    // The whole catalogue's count is kept until the catalogue changes.
    m_countPause->stop();
    // This is the right total for a list under the limit. For a full one it is a lower bound until
    // a count replaces it.
    m_total = m_items.size();
    if (m_items.size() >= kListLimit) {
        if (m_query.trimmed().isEmpty())
            m_total = std::max<qint64>(m_total, AppDatabase::shared().catalogProductCount(QString()));
        else
            m_countPause->start(m_clock->realDelay(kSearchPause));
    }
    Q_EMIT itemsChanged();
    if (m_selected) {
        const qint64 id = m_selected->id();
        // A selected product that is filtered out, deleted or beyond the limit is deselected,
        // which also clears its detail through select().
        const bool present = std::any_of(m_items.begin(), m_items.end(), [id](const CatalogItem& i) { return i.id() == id; });
        if (!present)
            select(std::nullopt);
    }
}

void ProductsController::select(const std::optional<CatalogItem>& item)
{
    const std::optional<qint64> before = m_selected ? std::optional<qint64>(m_selected->id()) : std::nullopt;
    const std::optional<qint64> after = item ? std::optional<qint64>(item->id()) : std::nullopt;
    // The row is replaced and signalled even when the id stays the same, since its name or price
    // may be new. The stock focus and the detail change only with the id, so a caller that wants a
    // fresh detail for the same product must call loadDetail() itself, as save() and
    // openingStockDone() do.
    m_selected = item;
    Q_EMIT selectedChanged();
    if (before == after)
        return;
    setStockFocusId(std::nullopt);
    loadDetail();
}

void ProductsController::setStockFocusId(std::optional<qint64> id)
{
    if (m_stockFocusId == id)
        return;
    m_stockFocusId = id;
    Q_EMIT focusChanged();
}

void ProductsController::setShowHistory(bool show)
{
    m_showHistory = show;
    Q_EMIT historyChanged();
}

QList<ProductNamed> ProductsController::localNamed(const QString& sql) const
{
    // The query must give the id in column 0 and the name in column 1. A missing store or a failed
    // read gives an empty list, not a partial one. The last field is the parent id, which is used
    // for categories and is 0 here.
    QList<ProductNamed> out;
    try {
        if (const auto store = AppDatabase::shared().store()) {
            store->query(sql, {}, [&out](const SQLiteRow& row) { out.append(ProductNamed{row.int64(0), row.text(1), 0}); });
        }
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

QCoro::Task<> ProductsController::bootstrap()
{
    // The controller can be destroyed while a request runs. The pointer then turns null, and the
    // checks after the waits stop the coroutine before it touches a member.
    const QPointer<ProductsController> self(this);
    m_locations = localNamed(QStringLiteral("SELECT id,name FROM ob_desk ORDER BY name"));
    m_taxes = localNamed(QStringLiteral("SELECT id,name,amount FROM ob_levy ORDER BY name"));
    Q_EMIT referencesChanged();
    const std::optional<QString> tok = token();
    // Without a token or a connection the local locations and taxes remain the only reference
    // lists.
    if (!tok || !online())
        co_return;
    const QString t = *tok;

    // Five requests at once, applied in a fixed order.
    QCoro::Task<QList<ProductNamed>> units = fetchNamed(QStringLiteral("unit"), t);
    QCoro::Task<QList<ProductNamed>> brands = fetchNamed(QStringLiteral("brand"), t);
    QCoro::Task<QList<ProductNamed>> categories = fetchCategories(t);
    QCoro::Task<QList<ProductNamed>> warranties = fetchNamed(QStringLiteral("warranty"), t);
    QCoro::Task<QList<ProductNamed>> taxes = fetchNamed(QStringLiteral("tax"), t);
    // The tasks began running when they were created, so waiting for them in turn takes about as
    // long as the slowest one. The results go into local variables, which is why a single check
    // after the last wait is enough.
    QList<ProductNamed> unitList = co_await units;
    QList<ProductNamed> brandList = co_await brands;
    QList<ProductNamed> categoryList = co_await categories;
    QList<ProductNamed> warrantyList = co_await warranties;
    QList<ProductNamed> taxList = co_await taxes;
    if (!self)
        co_return;
    m_units = unitList;
    m_brands = brandList;
    m_categories = categoryList;
    m_warranties = warrantyList;
    // A failed request comes back as an empty list. Taxes have local rows from above, and those
    // are kept in that case; the four other lists have no local copy and are simply replaced.
    if (!taxList.isEmpty())
        m_taxes = taxList;
    Q_EMIT referencesChanged();

    co_await loadVariationTemplates();
    if (!self)
        co_return;

    APIClient::Query extra;
    // An active search narrows this first page too, so the rows fetched are ones the list can
    // show.
    if (!m_query.isEmpty())
        extra.insert(QStringLiteral("name"), m_query);
    try {
        const QString path = QStringLiteral("product");
        APIClient::Page page = co_await APIClient::shared().paged(path, 1, kPageSize, extra, t, this);
        if (!self)
            co_return;
        // The query may have changed while the request ran. That does no harm to the list, because
        // the rows go to the database and reload() filters them by the present query.
        ingestRemoteProducts(page.items);
        reload();
    } catch (...) {
        // The list stays on its local rows.
    }
}

// The parameters are taken by value, because a coroutine outlives the call that started it and a
// reference could dangle after the first wait. No member is touched after the wait, so no QPointer
// is needed.
QCoro::Task<QList<ProductNamed>> ProductsController::fetchNamed(QString path, QString token)
{
    QList<ProductNamed> out;
    QJsonObject reply;
    try {
        const APIClient::Query query{{QStringLiteral("per_page"), QStringLiteral("200")}};
        reply = co_await APIClient::shared().getJSON(path, query, token, this);
    } catch (...) {
        // A failure ends as an empty list and not as an exception, so one failed request does not
        // stop bootstrap() from using the others.
        co_return out;
    }
    for (const QJsonObject& element : JSONValue::extractList(reply)) {
        const auto id = JSONValue::toInt(element.value(QLatin1String("id")));
        // A row without an id could not be referred to by a product, so it is left out.
        if (!id)
            continue;
        // The name comes from "name", else from "actual_name", else from the id: a row with id 7
        // and neither text is listed as "#7".
        const QString name = JSONValue::textAt(element, "name")
                                 .value_or(JSONValue::textAt(element, "actual_name")
                                               .value_or(QStringLiteral("#") + QString::number(*id)));
        out.append(ProductNamed{qint64(*id), DisplayFormat::outsideName(name), 0});
    }
    co_return out;
}

QCoro::Task<QList<ProductNamed>> ProductsController::fetchCategories(QString token)
{
    QList<ProductNamed> out;
    QJsonObject reply;
    try {
        const APIClient::Query query{{QStringLiteral("type"), QStringLiteral("product")},
                                     {QStringLiteral("per_page"), QStringLiteral("200")}};
        reply = co_await APIClient::shared().getJSON(QStringLiteral("taxonomy"), query, token, this);
    } catch (...) {
        co_return out;
    }
    // The tree is flattened, with children placed right after their parent and carrying its id.
    // Category 3 with a child 8 gives 3 with parent 0, then 8 with parent 3.
    for (const QJsonObject& element : JSONValue::extractList(reply)) {
        const auto id = JSONValue::toInt(element.value(QLatin1String("id")));
        if (!id)
            continue;
        const qint64 parent = JSONValue::toInt(element.value(QLatin1String("parent_id"))).value_or(0);
        const QString name = JSONValue::textAt(element, "name").value_or(QStringLiteral("Categoría"));
        out.append(ProductNamed{qint64(*id), DisplayFormat::outsideName(name), parent});
        for (const QJsonObject& sub : JSONValue::toArray(element.value(QLatin1String("sub_categories")))) {
            const auto subId = JSONValue::toInt(sub.value(QLatin1String("id")));
            if (!subId)
                continue;
            const QString subName = JSONValue::textAt(sub, "name").value_or(QStringLiteral("Sub"));
            out.append(ProductNamed{qint64(*subId), DisplayFormat::outsideName(subName), qint64(*id)});
        }
    }
    co_return out;
}

QCoro::Task<> ProductsController::loadVariationTemplates()
{
    const QPointer<ProductsController> self(this);
    const std::optional<QString> tok = token();
    if (!tok)
        co_return;
    QJsonObject reply;
    try {
        const APIClient::Query query{{QStringLiteral("per_page"), QStringLiteral("200")}};
        const QString path = QStringLiteral("variation-template");
        reply = co_await APIClient::shared().getJSON(path, query, *tok, this);
    } catch (...) {
        // On a failure the templates loaded earlier stay in place.
        co_return;
    }
    if (!self)
        co_return;
    QList<ProductVariationTemplate> templates;
    for (const QJsonObject& row : JSONValue::extractList(reply)) {
        const auto id = JSONValue::toInt(row.value(QLatin1String("id")));
        if (!id)
            continue;
        ProductVariationTemplate tpl;
        tpl.id = *id;
        tpl.name = DisplayFormat::outsideName(JSONValue::textAt(row, "name").value_or(QStringLiteral("Variación")));
        for (const QJsonObject& value : JSONValue::toArray(row.value(QLatin1String("values")))) {
            const QString name = DisplayFormat::outsideName(JSONValue::textAt(value, "name").value_or(QString()));
            // A value without a name is dropped, as there would be nothing to show for it. One
            // without an id is kept with id 0.
            if (name.isEmpty())
                continue;
            tpl.values.append(ProductVariationTemplateValue{JSONValue::toInt(value.value(QLatin1String("id"))).value_or(0), name});
        }
        templates.append(tpl);
    }
    // The list is built completely before it is swapped in, so the signals below announce a
    // finished set.
    m_variationTemplates = templates;
    Q_EMIT referencesChanged();
    Q_EMIT editorChanged();
}

QCoro::Task<> ProductsController::searchRemote()
{
    const QPointer<ProductsController> self(this);
    const QString text = m_query.trimmed();
    // A single letter would match too much to be worth a request; the local list still filters by
    // it.
    if (text.size() < 2)
        co_return;
    const std::optional<QString> tok = token();
    if (!tok || !online())
        co_return;
    // Each search takes the next number and gives up once a newer one exists. When "cam" follows
    // "ca" within the pause, the first search holds 1, finds 2 after waiting and sends nothing.
    const int mine = ++m_searchGeneration;

    QTimer pause;
    pause.setSingleShot(true);
    // A screen that goes ends the pause on the next pass, and the search with it.
    connect(this, &QObject::destroyed, &pause, [&pause] { pause.start(0); });
    pause.start(m_clock->realDelay(kSearchPause));
    co_await pause;
    if (!self || m_searchGeneration != mine)
        co_return;

    APIClient::Page page;
    try {
        const QString path = QStringLiteral("product");
        const APIClient::Query extra{{QStringLiteral("name"), text}};
        page = co_await APIClient::shared().paged(path, 1, kPageSize, extra, *tok, this);
    } catch (...) {
        co_return;
    }
    // A newer search started meanwhile: this answer is stale.
    if (!self || m_searchGeneration != mine)
        co_return;
    ingestRemoteProducts(page.items);
    reload();
}

void ProductsController::ingestRemoteProducts(const QList<QJsonObject>& products)
{
    ProductCatalogMirror::ingestRemoteProducts(AppDatabase::shared(), products);
}

// ---- detail ----------------------------------------------------------------------------

QCoro::Task<> ProductsController::loadDetail()
{
    const QPointer<ProductsController> self(this);
    // With nothing selected the old detail is cleared at once. This part runs without a wait, so
    // select() returns with the detail already empty.
    if (!m_selected) {
        m_detail.reset();
        m_detailImage.reset();
        Q_EMIT detailChanged();
        co_return;
    }
    // A copy is taken because m_selected can change during the read. It supplies the path and the
    // fallback values, and it is what the later selection is compared with.
    const CatalogItem row = *m_selected;
    const ProductDraft fallback = ProductMapping::rowDraft(row);
    // The local row fills the detail straight away and remains there if the product cannot be read
    // from the server.
    m_detail = fallback;
    m_detailImage = row.imageURL;
    m_detailType = QStringLiteral("single");
    Q_EMIT detailChanged();
    const std::optional<QString> tok = token();
    if (!tok || !online())
        co_return;
    m_detailLoading = true;
    Q_EMIT detailChanged();
    QJsonObject reply;
    try {
        const QString path = productPath(row.productId);
        reply = co_await APIClient::shared().getJSON(path, {}, *tok, this);
    } catch (...) {
        if (self) {
            m_detailLoading = false;
            Q_EMIT detailChanged();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_detailLoading = false;
    // The selection moved on while the read ran: its answer is dropped.
    if (!m_selected || m_selected->id() != row.id()) {
        Q_EMIT detailChanged();
        co_return;
    }
    const QJsonObject product = ProductMapping::productObject(reply);
    m_detail = ProductMapping::mapProduct(product, fallback, m_locations);
    m_detailImage = JSONValue::textAt(product, "image_url");
    // Without a picture address in the answer, the one from the local row stays in use.
    if (!m_detailImage)
        m_detailImage = row.imageURL;
    m_detailType = JSONValue::textAt(product, "type").value_or(QStringLiteral("single"));
    Q_EMIT detailChanged();
}

QCoro::Task<> ProductsController::openEdit()
{
    const QPointer<ProductsController> self(this);
    if (!m_selected)
        co_return;
    const CatalogItem row = *m_selected;
    ProductDraft base = ProductMapping::rowDraft(row);
    base.imageURL = row.imageURL;
    QList<ProductNamed> places = m_locations;
    // The locations from bootstrap() come first; the database is asked only when that list is
    // empty.
    if (places.isEmpty()) {
        for (const LocalLocation& location : AppDatabase::shared().locations())
            places.append(ProductNamed{location.id, location.name, 0});
    }
    if (!places.isEmpty()) {
        // The first location is a starting value for a product whose server data cannot be read.
        // An id of 0 means no location and must not be ticked.
        base.locationId = places.first().id;
        if (base.locationId != 0)
            base.locationIds = {base.locationId};
    }
    const std::optional<QString> tok = token();
    if (tok && online()) {
        try {
            const QString path = productPath(row.productId);
            const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, *tok, this);
            if (!self)
                co_return;
            // The local draft is passed along as the fallback for the mapping, so it has to be
            // filled in before this point.
            base = ProductMapping::mapProduct(ProductMapping::productObject(reply), base, m_locations);
        } catch (...) {
            // The editor opens on the local row.
        }
        // The check is repeated here because a failed read skips the one inside the try block.
        if (!self)
            co_return;
    }
    // The draft is set before the editor is shown, and only after the read has ended, so the
    // editor opens on the final values and they do not change under the user's hands.
    m_draft = base;
    setBanner(std::nullopt);
    setShowEditor(true);
}

QList<LocationStock> ProductsController::focusedBranchStocks(const ProductDraft& product) const
{
    return ProductMapping::focusedBranchStocks(product, m_stockFocusId);
}

// ---- delete ----------------------------------------------------------------------------

void ProductsController::requestDelete()
{
    // This step only decides between the confirmation and a reason for refusing; nothing is
    // deleted yet. performDelete() repeats the checks, since rights, selection and sales can
    // change while the dialog is open.
    if (!canDelete()) {
        m_deleteBlocked = L10n::t(QStringLiteral("prd.noDeleteRight"));
        Q_EMIT deleteChanged();
        return;
    }
    if (!m_selected)
        return;
    // Sales are looked up in the local database, so this answer needs no connection.
    if (AppDatabase::shared().productHasSales(m_selected->productId)) {
        m_deleteBlocked = m_selected->enableStock ? L10n::t(QStringLiteral("prd.cannotDeleteSoldTracked")) : L10n::t(QStringLiteral("prd.cannotDeleteSold"));
        Q_EMIT deleteChanged();
        return;
    }
    m_confirmDelete = true;
    Q_EMIT deleteChanged();
}

void ProductsController::setConfirmDelete(bool shown)
{
    m_confirmDelete = shown;
    Q_EMIT deleteChanged();
}

void ProductsController::clearDeleteBlocked()
{
    m_deleteBlocked.reset();
    Q_EMIT deleteChanged();
}

QCoro::Task<> ProductsController::performDelete()
{
    const QPointer<ProductsController> self(this);
    if (!canDelete()) {
        m_deleteBlocked = L10n::t(QStringLiteral("prd.noDeleteRight"));
        Q_EMIT deleteChanged();
        co_return;
    }
    if (!m_selected)
        co_return;
    // The id is kept apart from the selection, which may change during the waits below. It is the
    // product's id, so the delete covers the whole product and not one variation.
    const qint64 id = m_selected->productId;
    if (AppDatabase::shared().productHasSales(id)) {
        m_deleteBlocked = m_selected->enableStock ? L10n::t(QStringLiteral("prd.cannotDeleteSoldTracked")) : L10n::t(QStringLiteral("prd.cannotDeleteSold"));
        Q_EMIT deleteChanged();
        co_return;
    }
    const std::optional<QString> tok = token();
    if (!tok || !online()) {
        setBanner(L10n::t(QStringLiteral("prd.deleteNeedsConnection")));
        co_return;
    }
    const QString path = productPath(id);
    const WriteOutcome written = co_await APIClient::shared().remove(path, *tok);
    if (!self)
        co_return;
    // A delete that may have arrived is checked below like any other.
    if (!written.accepted() && !written.mayHaveArrived()) {
        setBanner(written.message(L10n::t(QStringLiteral("prd.deleteFailed"))));
        co_return;
    }
    const QJsonObject answer = written.record;
    // Verify: the product must be gone from the server.
    bool kept = false;
    try {
        const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, *tok);
        // The product counts as kept only if the answer carries this very id. A reply with no id
        // or another one counts as deleted.
        kept = JSONValue::toInt(ProductMapping::productObject(reply).value(QLatin1String("id"))) == id;
    } catch (const AuthError& error) {
        // Not found: deleted. After a delete that may not have arrived,
        // only that counts; a failed read keeps the product here.
        kept = written.mayHaveArrived() && error.httpStatus() != 404;
    } catch (...) {
        kept = written.mayHaveArrived(); // unreadable: counts as deleted after an answer
    }
    if (!self)
        co_return;
    if (kept) {
        setBanner(written.mayHaveArrived() ? written.message()
                                           : JSONValue::textAt(answer, "msg").value_or(
                                                 L10n::t(QStringLiteral("prd.deleteRefused"))));
        // The server still has the product, so a sync is requested to bring the local rows back in
        // line with it.
        requestSync(QStringLiteral("product-delete-rejected"));
        co_return;
    }

    try {
        // Every local row of the product goes, whatever its variation. A database error is
        // swallowed, because the product is already gone from the server and the screen must still
        // be updated.
        if (const auto store = AppDatabase::shared().store())
            store->run(QStringLiteral("DELETE FROM ob_sku WHERE product_id=?"), {QVariant::fromValue(id)});
    } catch (...) {
    }
    select(std::nullopt);
    // If the selection had already vanished during the waits, select() saw no change and left the
    // detail alone, so it is cleared here as well.
    m_detail.reset();
    Q_EMIT detailChanged();
    setBanner(std::nullopt);
    reload();
    // Raised after the local delete, so that listeners who read the catalogue again no longer find
    // the product.
    raiseCatalogTick();
}

// ---- editor ----------------------------------------------------------------------------

void ProductsController::startNew()
{
    if (!canCreate()) {
        setBanner(L10n::t(QStringLiteral("prd.noCreateRight")));
        return;
    }
    ProductDraft fresh;
    // A new product is ticked at the location the staff works at (the one
    // chosen at the counter), where its opening stock is then sold; the
    // first location when that one is gone.
    QList<qint64> ids;
    // The editor can be asked for before bootstrap() has filled the locations, so they are then
    // read directly from the database.
    const QList<ProductNamed> places =
        m_locations.isEmpty() ? localNamed(QStringLiteral("SELECT id,name FROM ob_desk ORDER BY name")) : m_locations;
    for (const ProductNamed& place : places)
        ids.append(place.id);
    const qint64 candidate = AppDatabase::shared().activeLocationOr(ids);
    fresh.locationId = candidate;
    // A result of 0 means that no location was found, and the list of ticked locations stays
    // empty.
    if (candidate != 0)
        fresh.locationIds = {candidate};
    // The first loaded unit is preselected; 0 stands for none while the units have not arrived.
    fresh.unitId = m_units.isEmpty() ? 0 : m_units.first().id;
    m_draft = fresh;
    setBanner(std::nullopt);
    setShowEditor(true);
}

QCoro::Task<> ProductsController::save(ProductSaveAction action)
{
    const QPointer<ProductsController> self(this);
    // A second press during a running save is ignored. The flag is set before the first wait, so
    // two saves cannot overlap.
    if (m_busy)
        co_return;
    // This copy is what gets checked and sent. The member can still change while the request runs.
    const ProductDraft draft = m_draft;
    const bool isNew = !draft.id.has_value();
    if (isNew ? !canCreate() : !canUpdateProduct()) {
        setBanner(isNew ? L10n::t(QStringLiteral("prd.noCreateRight")) : L10n::t(QStringLiteral("prd.noEditRight")));
        co_return;
    }
    // The refusals down to setBusy(true) return with the editor open and the busy flag untouched,
    // so none of them has to reset it.
    if (const auto refusal = ProductPayload::contentRefusal(draft)) {
        setBanner(*refusal);
        co_return;
    }
    const std::optional<QString> tok = token();
    if (!tok || !online()) {
        setBanner(L10n::t(QStringLiteral("prd.saveNeedsConnection")));
        co_return;
    }
    const QList<qint64> places = ProductPayload::locationList(draft, m_locations);
    // An id of 0 is not a real location, so it is refused just like an empty list.
    if (places.isEmpty() || places.first() == 0) {
        setBanner(L10n::t(QStringLiteral("prd.pickBranch")));
        co_return;
    }
    // The same locale checks the numbers and builds the body, so a typed decimal separator is read
    // the same way in both steps.
    const QLocale locale;
    if (const auto refusal = ProductPayload::numberRefusal(draft, locale)) {
        setBanner(*refusal);
        co_return;
    }
    setBusy(true);
    const QString name = draft.name.trimmed();
    const QJsonObject body = ProductPayload::body(draft, places, locale);

    WriteOutcome written;
    if (isNew) {
        // A product that may have arrived is looked for by its name before
        // it is sent again.
        const QString path = QStringLiteral("product");
        const APIClient::Query byName{{QStringLiteral("name"), name}, {QStringLiteral("per_page"), QStringLiteral("50")}};
        APIClient::Repeat repeat = APIClient::namedRecord(path, byName, name);
        written = co_await APIClient::shared().post(path, body, *tok, std::move(repeat));
    } else {
        const QString path = productPath(*draft.id);
        written = co_await APIClient::shared().put(path, body, *tok);
    }
    if (!self)
        co_return;
    // This includes a save that may have arrived. The editor stays open with its draft, and the
    // busy flag is released so that the user can try again.
    if (!written.accepted()) {
        setBanner(written.message(L10n::t(QStringLiteral("prd.saveFailed"))));
        setBusy(false);
        co_return;
    }
    const QJsonObject reply = written.record;
    // The record is taken from under "data" if there is one, otherwise the reply itself is used as
    // the record.
    const QJsonValue data = reply.value(QLatin1String("data"));
    QJsonObject saved = data.isObject() ? data.toObject() : reply;
    std::optional<qint64> savedId;
    if (const auto id = JSONValue::toInt(saved.value(QLatin1String("id"))))
        savedId = *id;
    else
        savedId = draft.id;
    // The id comes from the reply, or from the draft when an existing product was edited. It is
    // missing only for a new product whose reply names none, and then there is nothing to read
    // back.
    if (savedId) {
        try {
            const QString path = productPath(*savedId);
            const QJsonObject readBack = co_await APIClient::shared().getJSON(path, {}, *tok);
            if (!self)
                co_return;
            saved = ProductMapping::productObject(readBack);
        } catch (...) {
            // The save reply stands in for the read-back.
        }
        if (!self)
            co_return;
    }

    // The mapping uses the current draft as its fallback, so this must happen before
    // ingestSaved(), which passes m_draft on to the local catalogue.
    m_draft = ProductMapping::mapProduct(saved, m_draft, m_locations);
    // A reply without the flag does not clear it: what was saved holds, and
    // a product not for sale never reaches the counter.
    if (!saved.contains(QLatin1String("not_for_selling")))
        m_draft.notForSelling = draft.notForSelling;
    ingestSaved(saved, name);
    // What an earlier try said (a refusal, a save that may have arrived) is
    // over: this one is on the server.
    setBanner(std::nullopt);
    // This comes after the row was stored and selected. If the saved product does not match the
    // current search or lies beyond the list limit, reload() deselects it again.
    reload();
    switch (action) {
    case ProductSaveAction::saveOnly:
        setShowEditor(false);
        // For an edited product the id is unchanged, so select() did not read the detail again;
        // this call does.
        loadDetail();
        break;
    case ProductSaveAction::saveAndAddAnother:
        // The editor stays open on a fresh draft. Without the right to create, startNew() shows
        // its refusal and the draft just saved remains.
        startNew();
        break;
    case ProductSaveAction::saveAndOpeningStock:
        if (savedId) {
            // The product id is set before the signal, so whoever opens the opening-stock editor
            // on it finds the product to work on.
            m_openingStockProductId = savedId;
            setShowEditor(false);
            m_showOpeningStock = true;
            Q_EMIT openingStockChanged();
        } else {
            setBanner(L10n::t(QStringLiteral("prd.savedWithoutOpeningStock")));
            setShowEditor(false);
        }
        break;
    case ProductSaveAction::saveAndGroupPrices:
        setShowEditor(false);
        // With no navigation handler set, the editor just closes.
        if (m_onNavigate)
            m_onNavigate(ProductHubRoute::priceGroups);
        break;
    }
    // Each case of the switch ends here, so the flag is released once for all of them.
    setBusy(false);
}

void ProductsController::ingestSaved(const QJsonObject& product, const QString& name)
{
    const ProductCatalogMirror::References refs{m_units, m_brands, m_categories};
    const std::optional<qint64> first = ProductCatalogMirror::ingestSaved(AppDatabase::shared(), product, name, m_draft, refs);
    // The tick follows the write, so listeners read the catalogue with the saved product in it.
    raiseCatalogTick();
    // Without a stored row to show, the present selection is left as it is.
    if (first) {
        if (const std::optional<CatalogItem> row = AppDatabase::shared().catalogItem(*first))
            select(row);
    }
}

void ProductsController::openingStockDone()
{
    m_showOpeningStock = false;
    m_openingStockProductId.reset();
    Q_EMIT openingStockChanged();
    // The stock has changed but the selected id has not, so the list and the detail are both read
    // again explicitly.
    reload();
    loadDetail();
}
