#include "ScreenFixture.h"

#include "backend/AuthSession.h"
#include "pos/POSCatalogModel.h"
#include "support/QtWait.h"
#include "ui/AppAppearance.h"
#include "ui/AppNav.h"
#include "ui/ScreenText.h"

#include <QLabel>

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

// A product whose name the server sends 15 MB long: the name is read cut to
// what a tile and a cart row can hold, so no paint lays the whole name out.
TEST_F(ScreenFixture, AHugeNameReachesTheTileAndTheCartCut)
{
    const QString huge = QStringLiteral("Cable ") + QString(15 * 1024 * 1024, QLatin1Char('x'));
    shop->addProduct(94, huge, 3, 5, 0, {}, "Cables");
    bootstrapOnline(60000);
    openScreen(1100, 700);
    auto* grid = child<QListView>(QStringLiteral("catalogGrid"));
    auto* model = static_cast<POSCatalogModel*>(grid->model());
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        row = model->item(r)->name().startsWith(QStringLiteral("Cable xxx")) ? r : row;
    ASSERT_GE(row, 0) << "the name did not reach the counter's catalogue";
    EXPECT_LE(model->item(row)->name().size(), ScreenText::kMostShown + 1);
    EXPECT_LE(model->index(row).data(POSCatalogModel::NameRole).toString().size(), ScreenText::kMostShown + 1);
    EXPECT_LE(model->index(row).data(Qt::DisplayRole).toString().size(), ScreenText::kMostShown + 1);
    clickTile(model->item(row)->name());
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 1, 30000);
    QLabel* name = nullptr;
    ORBEL_TRY_VERIFY((name = child<QLabel>(QStringLiteral("lineName"))) != nullptr);
    EXPECT_LE(name->text().size(), ScreenText::kMostShown + 1);
    EXPECT_TRUE(name->text().startsWith(QStringLiteral("Cable xxx")));
}

} // namespace
} // namespace postest
