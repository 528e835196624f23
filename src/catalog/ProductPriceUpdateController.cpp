#include "ProductPriceUpdateController.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "catalog/ProductMapping.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"

#include <QPointer>

namespace {

constexpr int kLimit = 400;

} // namespace

ProductPriceUpdateController::ProductPriceUpdateController(AuthSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

void ProductPriceUpdateController::reload()
{
    m_items = AppDatabase::shared().searchCatalog(m_query, kLimit);
    Q_EMIT changed();
}

void ProductPriceUpdateController::setQuery(const QString& query)
{
    m_query = query;
    reload();
}

void ProductPriceUpdateController::setNewPrice(double price)
{
    m_newPrice = price;
    Q_EMIT changed();
}

void ProductPriceUpdateController::toggle(qint64 variationId)
{
    if (!m_selected.remove(variationId))
        m_selected.insert(variationId);
    Q_EMIT changed();
}

QCoro::Task<> ProductPriceUpdateController::apply()
{
    const QPointer<ProductPriceUpdateController> self(this);
    const std::optional<QString> token = m_session.accessToken();
    if (!token || token->isEmpty() || !SyncEngine::shared().isOnline()) {
        m_note = QStringLiteral("Se necesita conexión.");
        Q_EMIT changed();
        co_return;
    }
    ++m_runs;
    Q_EMIT changed();
    const QList<CatalogItem> items = m_items;
    int updated = 0;
    int notUpdated = 0;
    m_failure.reset();
    // Accepted variations per product, products in the order first reached.
    QList<qint64> products;
    QHash<qint64, QList<CatalogItem>> accepted;
    for (const CatalogItem& item : items) {
        if (!self)
            co_return;
        if (!m_selected.contains(item.variationId))
            continue;
        const QJsonObject body{{QStringLiteral("single_dsp"), m_newPrice},
                               {QStringLiteral("variation_id"), item.variationId}};
        const QString path = QStringLiteral("product/%1").arg(item.productId);
        const WriteOutcome written = co_await APIClient::shared().put(path, body, *token);
        // The local price stays: a price that may have arrived comes with
        // the next sync. The user reads what the server said of it.
        if (!written.accepted()) {
            if (!self)
                co_return;
            ++notUpdated;
            if (!m_failure)
                m_failure = written.message();
            continue;
        }
        ++updated;
        if (!accepted.contains(item.productId))
            products.append(item.productId);
        accepted[item.productId].append(item);
    }
    // The price sent is before tax; the catalogue keeps the price with tax,
    // so it is read back from the server rather than copied.
    for (const qint64 productId : products) {
        QJsonObject product;
        try {
            const QString path = QStringLiteral("product/%1").arg(productId);
            product = ProductMapping::productObject(co_await APIClient::shared().getJSON(path, {}, *token));
        } catch (...) {
            continue; // the next sync brings the price
        }
        if (!self)
            co_return;
        QHash<qint64, double> priceOf;
        for (const QJsonObject& variation : ProductMapping::variationsOf(product)) {
            const std::optional<std::int64_t> id = JSONValue::toInt(variation.value(QLatin1String("id")));
            const QJsonValue price = variation.value(QLatin1String("sell_price_inc_tax"));
            if (id && !price.isUndefined() && !price.isNull())
                priceOf.insert(*id, JSONValue::toDouble(price));
        }
        // Only the price: the rows copied when the list loaded may hold stock
        // a sale or a sync has changed since.
        for (const CatalogItem& item : accepted.value(productId)) {
            const auto found = priceOf.constFind(item.variationId);
            if (found != priceOf.cend())
                AppDatabase::shared().setCatalogPrice(item.variationId, *found);
        }
    }
    if (!self)
        co_return;
    --m_runs;
    m_note = QStringLiteral("Actualizados: ") + QString::number(updated);
    if (notUpdated > 0)
        *m_note += QStringLiteral(". No actualizados: ") + QString::number(notUpdated) + QStringLiteral(": ")
                   + m_failure.value_or(QString());
    reload();
}
