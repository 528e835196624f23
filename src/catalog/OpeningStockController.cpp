/*
 * Loads, edits and saves the opening stock of one product, kept as a flat list of lines.
 * readLines() spreads the server's nested reply, by location and then variation, into that list,
 * the setters change single lines, and body() folds the list back into the same nesting. load()
 * and save() are coroutines that may outlive the controller, so each checks a guard after every
 * wait before touching a member. A successful save also refreshes the local catalogue and then
 * calls the done callback.
 */
#include "OpeningStockController.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "catalog/ProductCatalogMirror.h"
#include "catalog/ProductMapping.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"

#include <QJsonArray>
#include <QLocale>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

QString endpoint(qint64 productId)
{
    return QStringLiteral("product/%1/opening-stock").arg(productId);
}

// A missing key or a value of another type, such as an empty list sent in place of an object,
// reads as an empty object, so lookups can be chained without checks.
QJsonObject objectAt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

} // namespace

OpeningStockController::OpeningStockController(AuthSession& session, qint64 productId, std::function<void()> onDone,
                                               QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_productId(productId)
    , m_onDone(std::move(onDone))
{
}

QString OpeningStockController::quantityTitle() const
{
    return L10n::t(QStringLiteral("os.quantity")).arg(m_unit.isEmpty() ? L10n::t(QStringLiteral("os.unit")) : m_unit);
}

// Each location once, in ascending id order, however many lines it has.
QList<qint64> OpeningStockController::cardLocations() const
{
    QList<qint64> ids;
    for (const OpeningStockLine& line : m_rows) {
        if (!ids.contains(line.locationId))
            ids.append(line.locationId);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// An out-of-range row is ignored. Only rowChanged is emitted, so a listener can update one line
// without rebuilding the list.
void OpeningStockController::setQuantity(int row, double quantity)
{
    if (!validRow(row))
        return;
    m_rows[row].quantity = quantity;
    Q_EMIT rowChanged(row);
}

void OpeningStockController::setPurchasePrice(int row, double price)
{
    if (!validRow(row))
        return;
    m_rows[row].purchasePrice = price;
    Q_EMIT rowChanged(row);
}

// Stores the text without a signal, as setNote() does; a second view of the same line would not be
// told.
void OpeningStockController::setLotNumber(int row, const QString& lot)
{
    if (validRow(row))
        m_rows[row].lotNumber = lot;
}

void OpeningStockController::setNote(int row, const QString& note)
{
    if (validRow(row))
        m_rows[row].note = note;
}

void OpeningStockController::setDate(int row, const QDateTime& date)
{
    if (!validRow(row))
        return;
    m_rows[row].date = date;
    // A date chosen by the user must win over the server's unreadable text, which body() would
    // otherwise send in its place.
    m_rows[row].serverDateText.reset();
    Q_EMIT rowChanged(row);
}

// Formats are tried in order and the first match wins, so day-first beats month-first: "03/04/2024
// 10:00" is 3 April, while "04/25/2024 10:00" fails as day-first and is read as 25 April. The C
// locale keeps the result independent of the user's settings.
std::optional<QDateTime> OpeningStockController::parseDate(const QString& text)
{
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", "dd/MM/yyyy HH:mm",
                                          "MM/dd/yyyy HH:mm"};
    const QLocale posix = QLocale::c();
    for (const char* format : formats) {
        QDateTime parsed = posix.toDateTime(text, QLatin1String(format));
        if (parsed.isValid()) {
            parsed.setTimeSpec(Qt::LocalTime);
            return parsed;
        }
    }
    return std::nullopt;
}

// Gives at least one line for every pair of location and variation, and one per entry where the
// server has several. Two locations and three variations with two entries for one pair give 7
// lines. Locations and variations without a usable id are left out.
QList<OpeningStockLine> OpeningStockController::readLines(const QJsonObject& reply, const QDateTime& now)
{
    // Accepts the reply with or without its "data" wrapper, so load() can pass the part it has
    // already unwrapped.
    const QJsonValue wrapped = reply.value(QLatin1String("data"));
    const QJsonObject data = wrapped.isObject() ? wrapped.toObject() : reply;
    struct Named {
        qint64 id;
        QString name;
        double purchasePrice;
    };
    QList<Named> locations;
    for (const QJsonObject& location : JSONValue::toArray(data.value(QLatin1String("locations")))) {
        const std::optional<std::int64_t> id = JSONValue::toInt(location.value(QLatin1String("id")));
        if (id)
            locations.append({*id, JSONValue::textOr(location, "name", L10n::t(QStringLiteral("os.locationUnnamed"))), 0});
    }
    QList<Named> variations;
    for (const QJsonObject& variation : JSONValue::toArray(data.value(QLatin1String("variations")))) {
        const std::optional<std::int64_t> id = JSONValue::toInt(variation.value(QLatin1String("id")));
        if (id)
            variations.append({*id, JSONValue::textOr(variation, "name", L10n::t(QStringLiteral("os.variationUnnamed"))),
                               JSONValue::toDouble(variation.value(QLatin1String("purchase_price")))});
    }
    const QJsonObject stocks = objectAt(data, QStringLiteral("stocks"));

    QList<OpeningStockLine> lines;
    for (const Named& location : locations) {
        // The stock is keyed by ids written as text: location 3 and variation 12 are found under
        // "3" and then "12".
        const QJsonObject byVariation = objectAt(stocks, QString::number(location.id));
        for (const Named& variation : variations) {
            OpeningStockLine base;
            base.locationId = location.id;
            base.locationName = location.name;
            base.variationId = variation.id;
            base.variationName = variation.name;
            const QList<QJsonObject> entries =
                JSONValue::toArray(byVariation.value(QString::number(variation.id)));
            // A pair without stock still gets a line to fill in, priced from the variation and
            // dated now.
            if (entries.isEmpty()) {
                OpeningStockLine line = base;
                line.id = QUuid::createUuid();
                line.purchasePrice = variation.purchasePrice;
                line.date = now;
                lines.append(line);
                continue;
            }
            for (const QJsonObject& entry : entries) {
                OpeningStockLine line = base;
                // A local identity, new on every read; it is not sent back, unlike the purchase
                // line id.
                line.id = QUuid::createUuid();
                const std::optional<std::int64_t> purchaseLine =
                    JSONValue::toInt(entry.value(QLatin1String("purchase_line_id")));
                if (purchaseLine)
                    line.purchaseLineId = *purchaseLine;
                line.quantity = JSONValue::toDouble(entry.value(QLatin1String("quantity")));
                line.purchasePrice = JSONValue::toDouble(entry.value(QLatin1String("purchase_price")));
                line.lotNumber = JSONValue::textOr(entry, "lot_number");
                line.note = JSONValue::textOr(entry, "purchase_line_note");
                const std::optional<QString> dateText = JSONValue::textAt(entry, "transaction_date");
                const std::optional<QDateTime> parsed = dateText ? parseDate(*dateText) : std::nullopt;
                line.date = parsed.value_or(now);
                // Text that is present but unreadable is kept, so saving returns it unchanged even
                // though the line shows the current time. Missing or blank text is not kept, and
                // the current time is what gets sent.
                if (dateText && !parsed && !dateText->trimmed().isEmpty())
                    line.serverDateText = *dateText;
                lines.append(line);
            }
        }
    }
    return lines;
}

QJsonObject OpeningStockController::body(const QList<OpeningStockLine>& rows)
{
    QJsonObject stocks;
    const QLocale posix = QLocale::c();
    for (const OpeningStockLine& line : rows) {
        const QString locationKey = QString::number(line.locationId);
        const QString variationKey = QString::number(line.variationId);
        QJsonObject entry{
            {QStringLiteral("quantity"), line.quantity},
            {QStringLiteral("purchase_price"), line.purchasePrice},
            {QStringLiteral("lot_number"), line.lotNumber},
            {QStringLiteral("purchase_line_note"), line.note},
            {QStringLiteral("transaction_date"),
             line.serverDateText.value_or(posix.toString(line.date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss")))},
        };
        // Present only on a line read from an entry that had one; a line made for an empty pair
        // goes without it.
        if (line.purchaseLineId)
            entry.insert(QStringLiteral("purchase_line_id"), *line.purchaseLineId);
        // QJson hands out copies, so the inner list is taken out, extended and written back at
        // both levels; without the two inserts the entry would be lost. Two lines for location 3
        // and variation 12 end up as two entries in the list under "3" and "12".
        QJsonObject byVariation = stocks.value(locationKey).toObject();
        QJsonArray list = byVariation.value(variationKey).toArray();
        list.append(entry);
        byVariation.insert(variationKey, list);
        stocks.insert(locationKey, byVariation);
    }
    return QJsonObject{{QStringLiteral("stocks"), stocks}};
}

QCoro::Task<> OpeningStockController::load()
{
    const QPointer<OpeningStockController> self(this);
    m_loading = true;
    Q_EMIT changed();
    const std::optional<QString> token = m_session.accessToken();
    if (!token || token->isEmpty()) {
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    QJsonObject reply;
    bool failed = false;
    try {
        reply = co_await APIClient::shared().getJSON(endpoint(m_productId), {}, *token);
    } catch (...) {
        // Only a local flag is set here: the controller may be gone, and its members may be
        // touched only after the check below.
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        m_error = L10n::t(QStringLiteral("os.loadFailed"));
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    const QJsonValue wrapped = reply.value(QLatin1String("data"));
    const QJsonObject data = wrapped.isObject() ? wrapped.toObject() : reply;
    const QJsonObject product = objectAt(data, QStringLiteral("product"));
    m_productName = JSONValue::textOr(product, "name");
    m_unit = JSONValue::textOr(product, "unit");
    // A missing or unreadable value compares unequal to 1 and leaves lots off.
    m_enableLot = JSONValue::toInt(data.value(QLatin1String("enable_lot"))) == 1;
    m_rows = readLines(data, QDateTime::currentDateTime());
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<> OpeningStockController::save()
{
    // Saving an empty set would tell the server the product has no stock.
    if (!canSave())
        co_return;
    const QPointer<OpeningStockController> self(this);
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    const std::optional<QString> token = m_session.accessToken();
    if (!token || token->isEmpty()) {
        m_busy = false;
        Q_EMIT changed();
        co_return;
    }
    // Built before the wait, so edits made while the request is under way do not alter what is
    // sent.
    const QJsonObject payload = body(m_rows);
    // Stock sent twice is stock counted twice: after a try that may have
    // arrived, the user looks on the web before it goes again.
    const QString path = endpoint(m_productId);
    APIClient::Repeat repeat = APIClient::askFirst(path);
    const WriteOutcome written = co_await APIClient::shared().post(path, payload, *token, std::move(repeat));
    if (!self)
        co_return;
    // The rows stay as entered, so the user can correct them or try again.
    if (!written.accepted()) {
        m_error = written.message(L10n::t(QStringLiteral("os.saveFailed")));
        m_busy = false;
        Q_EMIT changed();
        co_return;
    }
    // The server holds the saved stock now: the local catalogue takes the
    // product as the server gives it back, so the lists and the counter show
    // and sell it without waiting for a sync. A failed read leaves that to
    // the next sync; the save itself stands.
    QJsonObject product;
    try {
        const QString path = QStringLiteral("product/%1").arg(m_productId);
        const QJsonObject readBack = co_await APIClient::shared().getJSON(path, {}, *token);
        product = ProductMapping::productObject(readBack);
    } catch (...) {
    }
    // The read-back was a second wait, so the guard is checked again.
    if (!self)
        co_return;
    // After a failed read the product is empty and does not match, so nothing is stored. The check
    // also keeps a reply about another product out of the catalogue.
    if (JSONValue::toInt(product.value(QStringLiteral("id"))) == m_productId) {
        // The product is stored before the tick goes out, so that whatever the tick sets off can
        // find the new stock.
        ProductCatalogMirror::ingestRemoteProduct(AppDatabase::shared(), product);
        SyncEngine::shared().raiseCatalogTick({product});
    }
    if (m_onDone)
        m_onDone();
    // The callback may have destroyed this controller, for instance by closing the page that owns
    // it.
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

// Runs the same callback as a successful save, so the receiver cannot tell from the call alone
// whether anything was saved.
void OpeningStockController::close()
{
    if (m_onDone)
        m_onDone();
}
