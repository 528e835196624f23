/*
 * Hands the products list two factory functions, so that the list can open the stock widgets
 * without building them itself.
 */
#include "ProductStockViews.h"

#include "catalog/OpeningStockEditor.h"
#include "catalog/ProductHistorySheet.h"
#include "catalog/ProductsListView.h"

void installProductStockViews(AuthSession& session)
{
    // The factories run long after this call has returned, so they capture a plain pointer and own
    // nothing of the session.
    AuthSession* s = &session;
    ProductsListView::StockViews views;
    views.openingStock = [s](qint64 productId, std::function<void()> onDone, QWidget* parent) -> QWidget* {
        return new OpeningStockEditor(*s, productId, std::move(onDone), parent);
    };
    views.history = [s](const ProductsListView::HistoryRequest& request, QWidget* parent) -> QWidget* {
        return new ProductHistorySheet(
            *s, ProductHistoryController::Input{request.productId, request.variationId, request.name, request.sku,
                                                request.variants},
            parent);
    };
    ProductsListView::setStockViews(std::move(views));
}
