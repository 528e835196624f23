#include "ScreenFixture.h"

#include "pos/POSCatalogModel.h"
#include "support/QtWait.h"
#include "ui/AppAppearance.h"

#include <QListView>
#include <QScopeGuard>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

namespace postest {
namespace {

// A tile's price and its stock never cover each other, nor leave the tile,
// at the narrow windows where a long price and "Out of stock" meet: in
// English at the smallest window and in Arabic at a common one.
TEST_F(ScreenFixture, ATilesPriceAndStockNeverOverlap)
{
    shop->addProduct(91, "Cargador rápido USB-C doble", 12345.5, 0, 0, {}, "Cables");
    shop->addProduct(92, "Funda", 99999.99, 7, 0, {}, "Cables");
    const auto restore = qScopeGuard([] { AppAppearance::shared().setLanguage(AppLang::es); });
    bootstrapOnline();
    const struct {
        AppLang lang;
        int width;
    } looks[] = {{AppLang::en, 1024}, {AppLang::ar, 1100}, {AppLang::es, 1024}};
    for (const auto& look : looks) {
        SCOPED_TRACE(testing::Message() << int(look.lang) << " at " << look.width);
        AppAppearance::shared().setLanguage(look.lang);
        openScreen(look.width, 690);
        auto* grid = child<QListView>(QStringLiteral("catalogGrid"));
        ASSERT_NE(grid, nullptr);
        QCoreApplication::processEvents();
        grid->doItemsLayout();
        auto* delegate = static_cast<POSTileDelegate*>(grid->itemDelegate());
        const QAbstractItemModel* model = grid->model();
        int judged = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(POSCatalogModel::StockTextRole).toString().isEmpty())
                continue;
            QStyleOptionViewItem option;
            option.rect = grid->visualRect(index);
            option.font = grid->font();
            option.direction = grid->layoutDirection();
            const POSTileDelegate::Lines lines = delegate->lines(option, index);
            const QRectF inside = QRectF(option.rect).adjusted(13, 0, -13, 0);
            EXPECT_FALSE(lines.price.intersects(lines.stock))
                << index.data(POSCatalogModel::PriceTextRole).toString().toStdString() << " over "
                << index.data(POSCatalogModel::StockTextRole).toString().toStdString();
            EXPECT_FALSE(lines.sku.intersects(lines.stock));
            EXPECT_TRUE(inside.contains(lines.price) && inside.contains(lines.stock));
            ++judged;
        }
        EXPECT_GE(judged, 2);
    }
}

} // namespace
} // namespace postest
