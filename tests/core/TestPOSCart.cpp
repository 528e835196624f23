/*
 * Checks the value types of the cart: a cart line's net price and subtotal, a payment line's
 * equality, and a product item's stock and variation rules. The helpers cartLine and tile build
 * objects whose other fields are fixed, so a difference between two of them comes from the
 * arguments. The equality tests pair == with qHash, because a hash container needs equal values to
 * hash alike, including 0.0 and -0.0, which compare equal but differ in their bits.
 */
#include "core/POSCartLine.h"
#include "core/POSPaymentLine.h"
#include "core/POSProductItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The id takes part in equality, so lines from cartLine must share one fixed id to compare equal.
const QUuid kLineId = QUuid::fromString(QStringLiteral("{8d3c7a52-1f0e-4b7a-9a44-4b1e2f6b9c01}"));

// An empty listPrice makes the line take its unit price as list price.
POSCartLine cartLine(double unitPrice, QString discountType, double discountAmount, double quantity = 1,
                     std::optional<double> listPrice = std::nullopt)
{
    return POSCartLine(kLineId, 10, 11, QStringLiteral("Funda"), QStringLiteral("FUN-1"), unitPrice, listPrice,
                       quantity, 5.0, true, std::nullopt, QStringLiteral("Accesorios"), QString(), std::nullopt,
                       std::move(discountType), discountAmount);
}

// Options get ids from 100 upwards, so the first can be recognised by its id. Their own stock is
// fixed and does not follow the stock argument.
POSProductItem tile(bool tracksStock, std::optional<double> stock, int optionCount = 0)
{
    QList<POSVariationOption> options;
    for (int i = 0; i < optionCount; ++i)
        options.append(POSVariationOption(100 + i, QStringLiteral("Rojo"), QStringLiteral("R"), 9.5, 3, std::nullopt));
    return POSProductItem(100, 1, 100, QStringLiteral("Cable"), QStringLiteral("CAB"), 9.5, stock, tracksStock,
                          std::nullopt, std::nullopt, options);
}

struct UnitNetCase {
    const char* label;
    double unitPrice;
    const char* discountType;
    double discountAmount;
    double expected;
};

// A percentage of 10 on 50 gives 45 and a fixed 60 gives 0, not -10. There is no upper limit: a
// fixed -5 raises the price to 55. A type other than the exact text "percentage" in this table,
// even an empty one, counts as fixed.
TEST(POSCartLineTest, UnitNetAppliesTheLineDiscountAndNeverGoesBelowZero)
{
    // NaN fails every ordered comparison, so the way the floor at zero is written matters:
    // std::max(0.0, x) gives 0 for NaN, while std::max(x, 0.0) passes NaN on.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const UnitNetCase cases[] = {
        {"percentage 10", 50, "percentage", 10, 45},
        {"percentage 100", 50, "percentage", 100, 0},
        {"percentage 150 clamps", 50, "percentage", 150, 0},
        {"fixed 5", 50, "fixed", 5, 45},
        {"fixed 60 clamps", 50, "fixed", 60, 0},
        {"capitalised type is fixed", 50, "Percentage", 10, 40},
        {"empty type is fixed", 50, "", 10, 40},
        {"no discount", 50, "fixed", 0, 50},
        {"negative fixed raises", 50, "fixed", -5, 55},
        {"not a number gives 0", nan, "fixed", 0, 0},
    };
    for (const UnitNetCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_DOUBLE_EQ(cartLine(c.unitPrice, QString::fromLatin1(c.discountType), c.discountAmount).unitNet(),
                         c.expected);
    }
}

// The floor at zero belongs to the unit price, not to the product: 45 * 2.5 is 112.5, and a
// quantity of -2 at 50 gives -100.
TEST(POSCartLineTest, SubtotalIsUnitNetTimesQuantityAndIsNotClamped)
{
    EXPECT_DOUBLE_EQ(cartLine(50, QStringLiteral("percentage"), 10, 2.5).subtotal(), 112.5);
    EXPECT_DOUBLE_EQ(cartLine(50, QStringLiteral("fixed"), 0, -2).subtotal(), -100);
    EXPECT_DOUBLE_EQ(cartLine(50, QStringLiteral("fixed"), 60, 3).subtotal(), 0);
}

TEST(POSCartLineTest, ListPriceDefaultsToUnitPriceAndStaysWhenThePriceChanges)
{
    POSCartLine line = cartLine(50, QStringLiteral("fixed"), 0);
    EXPECT_DOUBLE_EQ(line.listPrice(), 50);
    // The list price was fixed at 50 when the line was built, so a later price change must not
    // move it.
    line.setUnitPrice(42);
    EXPECT_DOUBLE_EQ(line.unitPrice(), 42);
    EXPECT_DOUBLE_EQ(line.listPrice(), 50);

    EXPECT_DOUBLE_EQ(cartLine(50, QStringLiteral("fixed"), 0, 1, 60.0).listPrice(), 60);
}

TEST(POSCartLineTest, EqualityCoversIdentityAndHashTreatsSignedZeroAlike)
{
    const POSCartLine a = cartLine(50, QStringLiteral("fixed"), 0.0);
    const POSCartLine b = cartLine(50, QStringLiteral("fixed"), -0.0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));

    // Spelled out because cartLine pins the id. The other values match those of a, and the list
    // price of 50.0 equals the one a took from its unit price, so the id alone makes the
    // difference.
    POSCartLine otherId(QUuid::createUuid(), 10, 11, QStringLiteral("Funda"), QStringLiteral("FUN-1"), 50, 50.0, 1,
                        5.0, true, std::nullopt, QStringLiteral("Accesorios"), QString(), std::nullopt,
                        QStringLiteral("fixed"), 0);
    EXPECT_NE(a, otherId);

    POSCartLine noted = a;
    noted.setNote(QStringLiteral("sin caja"));
    EXPECT_NE(a, noted);
}

TEST(POSPaymentLineTest, EqualityAndHashFollowEveryField)
{
    const QUuid id = QUuid::createUuid();
    const POSPaymentLine cash(id, std::nullopt, QStringLiteral("cash"), std::nullopt, 0.0);
    POSPaymentLine same(id, std::nullopt, QStringLiteral("cash"), std::nullopt, -0.0);
    EXPECT_EQ(cash, same);
    EXPECT_EQ(qHash(cash), qHash(same));
    // The two were equal just before, so the account id alone must break equality.
    same.setAccountId(3);
    EXPECT_NE(cash, same);
    POSPaymentLine known = cash;
    known.setPaymentId(0);
    EXPECT_NE(cash, known) << "an id of 0 is not the same as no id";
}

// One option leaves nothing to choose, so the pick starts at two.
TEST(POSProductItemTest, VariationPickIsNeededOnlyForSeveralOptions)
{
    EXPECT_FALSE(tile(false, std::nullopt, 0).requiresVariationPick());
    EXPECT_FALSE(tile(false, std::nullopt, 1).requiresVariationPick());
    EXPECT_TRUE(tile(false, std::nullopt, 2).requiresVariationPick());

    POSProductItem item = tile(false, std::nullopt, 0);
    // The answer must follow the options the item holds now, not those it was built with.
    item.setOptions(tile(false, std::nullopt, 3).options());
    EXPECT_TRUE(item.requiresVariationPick());
    EXPECT_EQ(item.options().first().id(), 100);
}

// Tracked stock with no known amount counts as out of stock, the same as 0 or -1, while a fraction
// such as 0.5 is still sellable. Untracked items are never out, even at 0.
TEST(POSProductItemTest, OutOfStockOnlyWhenStockIsKeptAndNotAboveZero)
{
    struct Case {
        bool tracksStock;
        std::optional<double> stock;
        bool outOfStock;
    };
    const Case cases[] = {
        {false, 0.0, false}, {false, std::nullopt, false}, {true, std::nullopt, true},
        {true, 0.0, true},   {true, -1.0, true},           {true, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tracks " << c.tracksStock << " stock "
                                        << (c.stock ? QString::number(*c.stock).toStdString() : "none"));
        EXPECT_EQ(tile(c.tracksStock, c.stock).isOutOfStock(), c.outOfStock);
    }
}

TEST(POSProductItemTest, EqualItemsHashAlikeAndOptionsCount)
{
    const POSProductItem a = tile(true, 0.0, 2);
    POSProductItem b = tile(true, -0.0, 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.setCategoryName(QStringLiteral("Cables"));
    EXPECT_NE(a, b);
    EXPECT_NE(tile(true, 0.0, 2), tile(true, 0.0, 1));
}

} // namespace
