// The tiles on the counter following what changed after they were built:
// prices and codes the local catalogue now holds, stock a sale took, stock
// the server gave back for this location.
#include "pos/CounterController.h"

#include "pos/CounterController_p.h"

#include "core/JSONValue.h"
#include "core/POSVariationOption.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <QJsonObject>

// Adds up qty_available over the variation's location details. With a location given, rows of
// other locations are skipped, and so is a row whose location_id gives no number. Rows of 4 at
// location 1 and 6 at location 2 give 6 for location 2, and 10 when no location is given. Without
// a matching row the result is 0.
double posdetail::stockAt(const QJsonObject& variation, std::optional<qint64> locationId)
{
    double stock = 0;
    for (const QJsonObject& detail : JSONValue::toArray(variation.value(QStringLiteral("variation_location_details")))) {
        if (locationId && JSONValue::toInt(detail.value(QStringLiteral("location_id"))) != *locationId)
            continue;
        stock += JSONValue::toQuantity(detail.value(QStringLiteral("qty_available")));
    }
    return stock;
}

// NaN is passed through before the clamp, because std::max(0.0, NaN) would turn it into 0.
// Otherwise the result stops at zero: 5 in stock with 7 held gives 0, not -2.
double posdetail::stockLeft(double stock, double held)
{
    return std::isnan(stock) ? stock : std::max(0.0, stock - held);
}

namespace {

// A tile rebuilt with new figures for its variations: `option` maps one
// option to its replacement, which the tile's own price, code and stock follow.
template<typename OptionChange>
POSProductItem rebuiltTile(const POSProductItem& tile, OptionChange option)
{
    // The tile goes through `option` as if it were an option itself; that result decides price,
    // code and stock of a tile without options. A missing stock enters as 0, but the 0 does not
    // reach the new tile, whose stock stays empty in that case.
    const POSVariationOption own = option(POSVariationOption(tile.variationId(), tile.name(), tile.sku(), tile.price(),
                                                             tile.stock().value_or(0), tile.imageURL()));
    QList<POSVariationOption> options;
    double stockDelta = own.stock() - tile.stock().value_or(0);
    if (!tile.options().isEmpty()) {
        // With options, the tile's stock moves by the sum of their changes instead of being added
        // up anew. A tile at 8 with options of 3 and 5, the second going to 4, ends at 7.
        stockDelta = 0;
        for (const POSVariationOption& o : tile.options()) {
            options.append(option(o));
            stockDelta += options.last().stock() - o.stock();
        }
    }
    // A tile of several variations keeps its product code and shows its first variation's price.
    const QString sku = options.isEmpty() ? own.sku() : tile.sku();
    const double price = options.isEmpty() ? own.price() : options.first().price();
    // A single variation's tile shows its stock as given (an unknown one
    // cannot be moved by a difference).
    const std::optional<double> stock = !tile.stock() ? std::nullopt
                                        : options.isEmpty() ? std::optional<double>(own.stock())
                                                            : std::optional<double>(*tile.stock() + stockDelta);
    POSProductItem out(tile.id(), tile.productId(), tile.variationId(), tile.name(), sku, price, stock, tile.tracksStock(),
                       tile.imageURL(), tile.categoryName(), tile.options().isEmpty() ? tile.options() : options);
    return out;
}

} // namespace

// Brings over the stored price, and the stored code unless it is empty. Names, images and stock
// stay as they are, and a variation the database does not hold keeps everything.
void CounterController::followLocalCatalogue()
{
    AppDatabase& db = AppDatabase::shared();
    QList<POSProductItem> tiles;
    tiles.reserve(m_catalog.size());
    for (const POSProductItem& tile : std::as_const(m_catalog)) {
        tiles.append(rebuiltTile(tile, [&db](const POSVariationOption& o) {
            const std::optional<CatalogItem> stored = db.catalogItem(o.variationId());
            if (!stored)
                return o;
            return POSVariationOption(o.variationId(), o.name(), stored->sku.isEmpty() ? o.sku() : stored->sku,
                                      stored->price, o.stock(), o.imageURL());
        }));
    }
    // The new list is built beside m_catalog and handed over only if some tile differs, so an
    // unchanged catalogue is not set again.
    if (tiles != m_catalog)
        setCatalog(tiles);
}

// `taken` maps variation ids to quantities. A variation that is not in it reads as 0 and keeps its
// stock; one at 5 with 2 taken goes to 3.
void CounterController::takeFromTiles(const QHash<qint64, double>& taken)
{
    QList<POSProductItem> tiles;
    tiles.reserve(m_catalog.size());
    for (const POSProductItem& tile : std::as_const(m_catalog)) {
        if (!tile.tracksStock()) {
            tiles.append(tile);
            continue;
        }
        tiles.append(rebuiltTile(tile, [&taken](const POSVariationOption& o) {
            return POSVariationOption(o.variationId(), o.name(), o.sku(), o.price(), o.stock() - taken.value(o.variationId()),
                                      o.imageURL());
        }));
    }
    if (tiles != m_catalog)
        setCatalog(tiles);
}

// Works in two passes: stock figures are first collected by variation id, then laid over the
// tiles. Prices and codes in the products are not used.
void CounterController::followServerProducts(const QList<QJsonObject>& products)
{
    const std::optional<qint64> branchId =
        m_selectedBranch ? std::optional<qint64>(m_selectedBranch->id) : std::nullopt;
    // As at a catalogue read: what unsent sales took here stays taken.
    const QHash<qint64, double> held = AppDatabase::shared().stockHeldByUnsentSales(branchId);
    QHash<qint64, double> stockOf;
    for (const QJsonObject& product : products) {
        const QJsonValue stockFlag = product.value(QStringLiteral("enable_stock"));
        // A flag that is absent, null or not readable as a number counts as tracked; a readable 0
        // turns tracking off.
        const bool tracks = stockFlag.isUndefined() || stockFlag.isNull() || JSONValue::toInt(stockFlag).value_or(1) != 0;
        for (const QJsonObject& group : JSONValue::toArray(product.value(QStringLiteral("product_variations")))) {
            for (const QJsonObject& variation : JSONValue::toArray(group.value(QStringLiteral("variations")))) {
                const auto variationId = JSONValue::toInt(variation.value(QStringLiteral("id")));
                if (!variationId)
                    continue;
                double stock = posdetail::stockAt(variation, branchId);
                // With 10 at the branch and 3 held by unsent sales, the tile gets 7. Untracked
                // products keep the plain sum.
                if (tracks)
                    stock = posdetail::stockLeft(stock, held.value(*variationId));
                stockOf.insert(*variationId, stock);
            }
        }
    }
    if (stockOf.isEmpty())
        return;
    QList<POSProductItem> tiles;
    tiles.reserve(m_catalog.size());
    for (const POSProductItem& tile : std::as_const(m_catalog)) {
        tiles.append(rebuiltTile(tile, [&stockOf](const POSVariationOption& o) {
            // The test is needed because value() would give 0 for a variation the server did not
            // send.
            if (!stockOf.contains(o.variationId()))
                return o;
            return POSVariationOption(o.variationId(), o.name(), o.sku(), o.price(), stockOf.value(o.variationId()),
                                      o.imageURL());
        }));
    }
    if (tiles != m_catalog)
        setCatalog(tiles);
}
