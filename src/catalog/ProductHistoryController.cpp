/*
 * Fetches the stock history of a product and keeps the result for a view to read. open() fills the
 * branch list and picks a branch, the two setters change the filter, and all three end in load().
 * changed() carries no data, so a listener reads the whole state again. The generation counter
 * ties a reply to the load that asked for it.
 */
#include "ProductHistoryController.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/LocalLocation.h"

#include <QPointer>

ProductHistoryController::ProductHistoryController(AuthSession& session, Input input, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_input(std::move(input))
{
}

// 0 means nothing was picked. With 7 as the opening variation, a selection of 0 gives 7 and a
// selection of 9 gives 9.
qint64 ProductHistoryController::effectiveVariationId() const
{
    return m_selectedVariationId != 0 ? m_selectedVariationId : m_input.variationId;
}

double ProductHistoryController::detail(const char* key) const
{
    return JSONValue::toDouble(m_details.value(QLatin1String(key)));
}

QString ProductHistoryController::subtitle() const
{
    const QString sku = m_input.sku.isEmpty() ? QStringLiteral("sin SKU") : m_input.sku;
    return m_input.name + QStringLiteral("  ·  ") + sku;
}

void ProductHistoryController::open()
{
    m_locations.clear();
    try {
        for (const LocalLocation& location : AppDatabase::shared().locations())
            m_locations.append(ProductNamed{location.id, location.name, 0});
    } catch (...) {
        m_locations.clear(); // no branch choice; the history of every branch
    }
    // With no branches the id is 0, and load() then leaves location_id out of the query.
    m_locationId = m_locations.isEmpty() ? 0 : m_locations.first().id;
    m_selectedVariationId = m_input.variationId;
    Q_EMIT changed();
    load();
}

void ProductHistoryController::setLocationId(qint64 id)
{
    // Stops a loop as well: a view that writes the current id back during changed() starts no
    // further load.
    if (id == m_locationId)
        return;
    m_locationId = id;
    Q_EMIT changed();
    load();
}

void ProductHistoryController::setSelectedVariationId(qint64 id)
{
    if (id == m_selectedVariationId)
        return;
    m_selectedVariationId = id;
    Q_EMIT changed();
    load();
}

QCoro::Task<> ProductHistoryController::load()
{
    const QPointer<ProductHistoryController> self(this);
    // Raised before the token check, so a load that ends there still outdates a request under way.
    const int generation = ++m_generation;
    const std::optional<QString> token = m_session.accessToken();
    if (!token || token->isEmpty()) {
        m_error = QStringLiteral("Inicie sesión.");
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();

    const qint64 variation = effectiveVariationId();
    APIClient::Query query;
    if (variation != 0)
        query.insert(QStringLiteral("variation_id"), QString::number(variation));
    if (m_locationId != 0)
        query.insert(QStringLiteral("location_id"), QString::number(m_locationId));
    QString fallbackName;
    for (const ProductVariantStock& variant : m_input.variants) {
        if (variant.id == variation) {
            fallbackName = variant.name;
            break;
        }
    }
    const QString path = QStringLiteral("product/%1/stock-history").arg(m_input.productId);
    QJsonObject reply;
    std::exception_ptr failure;
    try {
        reply = co_await APIClient::shared().getJSON(path, query, *token);
    } catch (...) {
        // Kept for later, so that the staleness test below also drops the error of an outdated
        // request.
        failure = std::current_exception();
    }
    // A later branch or variation change owns the screen now.
    if (!self || generation != m_generation)
        co_return;
    // A failure leaves the earlier details and moves in place; the error alone tells them apart.
    if (failure) {
        m_error = errorText(failure);
    } else {
        StockHistory::Reply read = StockHistory::read(reply, fallbackName);
        m_details = std::move(read.details);
        m_moves = std::move(read.moves);
    }
    m_loading = false;
    Q_EMIT changed();
}
