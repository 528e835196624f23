// The cart, the totals, the payment lines and the change.
#include "CounterFixture.h"

#include "core/DisplayFormat.h"
#include "core/POSVariationOption.h"
#include "ui/AppAppearance.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"

#include <QJsonArray>
#include <QSettings>

namespace postest {
namespace {

// Most cases build their products and payment methods in memory and pick a branch by hand, so the
// cart rules are tested without a download.
class CartTest : public CounterFixture
{
protected:
    // One number fills all the ids and the texts: 3 gives «Producto 3» with code S3. Stock of
    // nullopt with tracks set means the stock is unknown, which is different from a product that
    // keeps no stock.
    static POSProductItem product(qint64 variation, double price, std::optional<double> stock, bool tracks = true,
                                  QList<POSVariationOption> options = {})
    {
        return POSProductItem(variation, variation, variation, QStringLiteral("Producto %1").arg(variation),
                              QStringLiteral("S%1").arg(variation), price, stock, tracks, std::nullopt, std::nullopt,
                              options);
    }
    // The methods a sale can be paid with come from the branch, so this runs before anything is
    // added or paid.
    void atBranch(QList<POSPaymentMethod> methods)
    {
        pos->selectBranch(POSBranch{1, QStringLiteral("Tienda"), methods}, std::nullopt);
    }
    static POSPaymentMethod method(const char* code, std::optional<qint64> account = std::nullopt)
    {
        return POSPaymentMethod{QString::fromLatin1(code), QString::fromLatin1(code), account};
    }
};

TEST_F(CartTest, AddingFollowsStockRulesAndVariations)
{
    atBranch({method("cash")});
    EXPECT_TRUE(pos->addToCart(product(1, 10, 5), 1, std::nullopt));
    EXPECT_TRUE(pos->addToCart(product(1, 10, 5), 1, std::nullopt));
    // The same product added twice gives one line of quantity 2, and each successful add beeps.
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_DOUBLE_EQ(pos->cart().first().quantity(), 2);
    EXPECT_EQ(sounds, (QStringList{QStringLiteral("beep"), QStringLiteral("beep")}));

    // Unknown stock of a tracked product, and 3 in the cart with 3 in stock.
    EXPECT_FALSE(pos->addToCart(product(2, 4, std::nullopt), 1, std::nullopt));
    EXPECT_EQ(pos->errorText(), QStringLiteral("«Producto 2» no tiene stock en esta sucursal."));
    EXPECT_TRUE(pos->addToCart(product(3, 4, 3), 3, std::nullopt));
    // The test counts what the cart already holds: 3 there plus 1 more is 4, over the stock of 3,
    // although 1 alone would fit.
    EXPECT_FALSE(pos->addToCart(product(3, 4, 3), 1, std::nullopt));
    EXPECT_EQ(pos->errorText(),
              QStringLiteral("Solo hay 3 de «Producto 3» en inventario. El sistema no permite vender sin stock."));
    EXPECT_FALSE(pos->addToCart(product(4, 4, 2.5), 3, std::nullopt));
    // A fractional stock is shown with two decimals, 2.50, where the whole 3 above is shown
    // without any.
    EXPECT_TRUE(pos->errorText().startsWith(QStringLiteral("Solo hay 2.50 de")));
    // One error sound for each refusal so far: products 2, 3 and 4.
    EXPECT_EQ(sounds.filter(QStringLiteral("Basso")).size(), 3);
    // No stock test for a product that keeps none; quantity 0 adds 0.01.
    EXPECT_TRUE(pos->addToCart(product(5, 4, std::nullopt, false), 0, std::nullopt));
    EXPECT_DOUBLE_EQ(pos->cart().last().quantity(), 0.01);

    const QList<POSVariationOption> colours{POSVariationOption(61, QStringLiteral("Rojo"), QStringLiteral("R"), 7, 2, std::nullopt),
                                           POSVariationOption(62, QStringLiteral("Azul"), QStringLiteral("A"), 8, 2, std::nullopt)};
    const POSProductItem shirt = product(60, 7, 4, true, colours);
    const qsizetype lines = pos->cart().size();
    // With several variations and none chosen, nothing is added; the product is kept as pending so
    // that the choice can be asked for.
    EXPECT_FALSE(pos->addToCart(shirt, 1, std::nullopt));
    EXPECT_EQ(pos->pendingVariation(), shirt);
    EXPECT_EQ(pos->cart().size(), lines);
    // The chosen option gives the line its identity: variation 62 instead of 60, and its name
    // appended to the product's.
    EXPECT_TRUE(pos->addToCart(shirt, 1, colours.at(1)));
    EXPECT_EQ(pos->cart().last().name(), QStringLiteral("Producto 60 · Azul"));
    EXPECT_EQ(pos->cart().last().variationId(), 62);
    // A single variation named "dummy" stands for a product without variations, so no choice is
    // needed and the name stays bare.
    const POSProductItem single = product(70, 3, 4, true, {POSVariationOption(71, QStringLiteral("dummy"), QString(), 3, 4, std::nullopt)});
    EXPECT_TRUE(pos->addToCart(single, 1, std::nullopt));
    EXPECT_EQ(pos->cart().last().name(), QStringLiteral("Producto 70"));
}

// A price the server did not give, or gave as no amount, is no price: the
// counter's tile and the stored row say so ("—"), and the cart refuses the
// product with its reason instead of selling it at $0.00. A zero with tax
// still gives way to the price without, and a real zero stays a price.
TEST_F(CartTest, AProductWithoutAUsablePriceShowsADashAndIsNotSold)
{
    atBranch({method("cash")});
    struct Case
    {
        const char* name;
        QJsonValue withTax;
        QJsonValue plain;
        // No value means the price is unusable and the sale must be refused; 0.0 is a price like
        // any other.
        std::optional<double> price;
    };
    const QJsonValue absent;
    const Case cases[] = {
        {"NaN", QStringLiteral("NaN"), absent, std::nullopt},
        {"null", QJsonValue::Null, QJsonValue::Null, std::nullopt},
        {"absent", absent, absent, std::nullopt},
        {"1e308", 1e308, absent, std::nullopt},
        {"-1e20", QStringLiteral("-1e20"), absent, std::nullopt},
        {"words", QStringLiteral("gratis"), QStringLiteral("Infinity"), std::nullopt},
        {"zero with tax, price without", 0, QStringLiteral("4.50"), 4.5},
        {"a real zero", 0, absent, 0.0},
    };
    qint64 id = 100;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new id for each case keeps the stored rows and cart lines apart. The first case gets
        // product 101 and variation 1010, which the check in English below uses again.
        ++id;
        QJsonObject variation{{"id", id * 10}, {"name", "DUMMY"}, {"sub_sku", QStringLiteral("C-%1").arg(id)}};
        if (!test.withTax.isUndefined())
            variation.insert(QStringLiteral("sell_price_inc_tax"), test.withTax);
        if (!test.plain.isUndefined())
            variation.insert(QStringLiteral("default_sell_price"), test.plain);
        // Stock is switched off in the record, so a refusal can come only from the price.
        const QJsonObject record{{"id", id}, {"name", test.name}, {"sku", QStringLiteral("P%1").arg(id)},
                                 {"enable_stock", 0},
                                 {"product_variations", QJsonArray{QJsonObject{{"name", "DUMMY"},
                                                                               {"variations", QJsonArray{variation}}}}}};
        // Ingesting both returns the tiles and writes the row read back below, so the two paths
        // are checked against the same record.
        const QList<POSProductItem> tiles = pos->ingestProducts({record}, 1);
        ASSERT_EQ(tiles.size(), 1);
        const std::optional<CatalogItem> stored = AppDatabase::shared().catalogItem(id * 10);
        ASSERT_TRUE(stored);
        const qsizetype lines = pos->cart().size();
        if (!test.price) {
            EXPECT_EQ(DisplayFormat::money(tiles.first().price()), QStringLiteral("\u2014"));
            EXPECT_EQ(DisplayFormat::money(stored->price), QStringLiteral("\u2014"));
            EXPECT_EQ(DisplayFormat::money(stored->asPOSItem().price()), QStringLiteral("\u2014"));
            // The fresh tile and the one rebuilt from the database must both be refused, since a
            // product can reach the cart from either.
            for (const POSProductItem& tile : {tiles.first(), stored->asPOSItem()}) {
                EXPECT_FALSE(pos->addToCart(tile, 1, std::nullopt));
                EXPECT_EQ(pos->cart().size(), lines);
                EXPECT_EQ(pos->errorText(),
                          QStringLiteral("«%1» no tiene un precio válido en el sistema; corríjalo en Productos antes "
                                         "de venderlo.")
                              .arg(QString::fromLatin1(test.name)));
            }
        } else {
            EXPECT_DOUBLE_EQ(tiles.first().price(), *test.price);
            EXPECT_DOUBLE_EQ(stored->price, *test.price);
            // The stored form is the one sold here, which shows that the price survives the trip
            // through the database: "4.50" arrives as 4.5 and 0 stays 0.
            EXPECT_TRUE(pos->addToCart(stored->asPOSItem(), 1, std::nullopt));
            EXPECT_DOUBLE_EQ(pos->cart().last().unitPrice(), *test.price);
        }
    }
    // The same refusal in the counter's other languages.
    AppAppearance::shared().setLanguage(AppLang::en);
    EXPECT_FALSE(pos->addToCart(AppDatabase::shared().catalogItem(1010)->asPOSItem(), 1, std::nullopt));
    EXPECT_EQ(pos->errorText(), QStringLiteral("“NaN” has no valid price in the system; correct it in Products before selling it."));
    // The language is shared by the whole process, and the other tests compare Spanish messages,
    // so it has to be put back. The checks above are EXPECT, which lets the test get this far even
    // when they fail.
    AppAppearance::shared().setLanguage(AppLang::es);
}

TEST_F(CartTest, QuantityChangesCutToStockAndKeepOnePaymentInStep)
{
    atBranch({method("cash"), method("card", 2)});
    ASSERT_TRUE(pos->addToCart(product(1, 10, 4), 1, std::nullopt));
    // Nobody added a payment: the first product creates a cash line for the total of 10.
    ASSERT_EQ(pos->paymentLines().size(), 1);
    EXPECT_EQ(pos->paymentLines().first().methodCode(), QStringLiteral("cash"));
    EXPECT_DOUBLE_EQ(pos->paymentLines().first().amount(), 10);
    const QUuid id = pos->cart().first().id();
    // Asking for 10 with 4 in stock sets 4 and reports the limit, instead of leaving the old
    // quantity. The only payment line follows to 4 × 10 = 40.
    pos->setQty(id, 10);
    EXPECT_DOUBLE_EQ(pos->cart().first().quantity(), 4);
    EXPECT_EQ(pos->errorText(),
              QStringLiteral("Solo hay 4 de «Producto 1» en inventario. El sistema no permite vender sin stock."));
    EXPECT_DOUBLE_EQ(pos->paymentLines().first().amount(), 40);

    // Once there are two payment lines the split belongs to the cashier: the total grows to 45,
    // but the first line stays at 40.
    pos->addPaymentLine(QStringLiteral("card"));
    ASSERT_TRUE(pos->addToCart(product(2, 5, 9), 1, std::nullopt));
    EXPECT_DOUBLE_EQ(pos->paymentLines().first().amount(), 40);

    // Removing the line being edited must also drop the editing id, or it would point to a line
    // that no longer exists.
    pos->setEditingLineID(id);
    pos->removeLine(id);
    EXPECT_FALSE(pos->editingLineID().has_value());
    // A quantity of 0 removes the line, unlike adding with 0, which puts in 0.01.
    pos->setQty(pos->cart().first().id(), 0);
    EXPECT_TRUE(pos->cart().isEmpty());
}

TEST_F(CartTest, TotalsFollowDiscountsAndTax)
{
    atBranch({method("cash")});
    ASSERT_TRUE(pos->addToCart(product(1, 10, std::nullopt, false), 3, std::nullopt));
    // This is a copy, so changes to it reach the cart only through updateLine.
    POSCartLine line = pos->cart().first();
    line.setDiscountType(QStringLiteral("percentage"));
    line.setDiscountAmount(10);
    pos->updateLine(line);
    // 3 × 10 = 30, less 10 percent, is 27.
    EXPECT_DOUBLE_EQ(pos->calculatedAmounts().subtotal(), 27);
    pos->setInvoiceDiscountType(QStringLiteral("percentage"));
    pos->setInvoiceDiscountAmount(50);
    // The invoice discount applies after the line discounts: half of 27, not of 30.
    EXPECT_DOUBLE_EQ(pos->calculatedAmounts().grandTotal(), 13.5);
    pos->setInvoiceDiscountType(QStringLiteral("fixed"));
    pos->setInvoiceDiscountAmount(40);
    // A fixed discount of 40 on 27 stops at 0; the total never becomes -13.
    EXPECT_DOUBLE_EQ(pos->calculatedAmounts().grandTotal(), 0);
    line.setDiscountType(QStringLiteral("fixed"));
    // A fixed line discount counts per unit: 15 off a price of 10 leaves nothing on any of the 3.
    // Taken once from the line's 30 it would leave 15.
    line.setDiscountAmount(15);
    pos->updateLine(line);
    EXPECT_DOUBLE_EQ(pos->calculatedAmounts().subtotal(), 0);
}

TEST_F(CartTest, PayingWithOneMethodAndHandingBackChange)
{
    struct Case {
        std::optional<double> amount;
        qsizetype changeLines;
        double change;
    };
    // Cash stands second here, so paying with it has to find the method by its code and not by its
    // position.
    atBranch({method("card", 2), method("cash")});
    // Stored with quantity 0 but without stock tracking, so it can still be sold.
    storeItem(9, 90, QStringLiteral("Item"), 42.30, 0, false);
    ASSERT_TRUE(pos->addToCart(tile(90), 1, std::nullopt));
    // The total is 42.30. Paying 50 leaves 7.70 of change; 42.3005 is over by only 0.0005, too
    // little for a change line; no amount means paying the exact total.
    for (const Case& c : {Case{50, 1, 7.70}, Case{42.3005, 0, 0}, Case{std::nullopt, 0, 0}}) {
        SCOPED_TRACE(c.amount.value_or(-1));
        pos->payWith(QStringLiteral("CASH"), c.amount);
        // Each round replaces the previous payment, so there is still one line. "CASH" matches
        // whatever its case, and the line keeps the branch's own spelling.
        ASSERT_EQ(pos->paymentLines().size(), 1);
        EXPECT_EQ(pos->paymentLines().first().methodCode(), QStringLiteral("cash"));
        EXPECT_DOUBLE_EQ(pos->paymentLines().first().amount(), c.amount.value_or(42.30));
        ASSERT_EQ(pos->changeReturnLines().size(), c.changeLines);
        if (c.changeLines) {
            // The change is a difference of doubles, so it is compared with a tolerance.
            EXPECT_NEAR(pos->changeReturnLines().first().amount(), c.change, 1e-9);
        }
    }
    // Without a location: only cash, and a card line is still recorded.
    pos = std::make_unique<CounterController>();
    ASSERT_EQ(pos->paymentMethods().size(), 1);
    EXPECT_EQ(pos->paymentMethods().first().label, QStringLiteral("Efectivo"));
    // Card is not among the methods of a controller without a branch, yet the payment is kept; it
    // just has no account to carry.
    pos->payWith(QStringLiteral("card"), 5);
    EXPECT_EQ(pos->paymentLines().first().methodCode(), QStringLiteral("card"));
    EXPECT_FALSE(pos->paymentLines().first().accountId().has_value());
}

TEST_F(CartTest, SplitPaymentsExactAmountsAndChangeLimits)
{
    atBranch({method("cash"), method("card", 2)});
    storeItem(9, 90, QStringLiteral("Item"), 100, 0, false);
    ASSERT_TRUE(pos->addToCart(tile(90), 1, std::nullopt));
    const QUuid first = pos->paymentLines().first().id();
    pos->setLineAmount(first, 30);
    // A new line proposes what is still unpaid, 100 - 30 = 70, and takes its account from the
    // branch's method.
    pos->addPaymentLine(QStringLiteral("card"));
    const QUuid second = pos->paymentLines().last().id();
    EXPECT_DOUBLE_EQ(pos->paymentLines().last().amount(), 70);
    EXPECT_EQ(pos->paymentLines().last().accountId(), 2);
    pos->setLineAmount(first, 120);
    // The first line alone now covers 120 of 100, so the exact amount for the second is 0, not
    // -20.
    pos->applyExact(second);
    EXPECT_DOUBLE_EQ(pos->paymentLines().last().amount(), 0);
    // Negative amounts are raised to 0.
    pos->setLineAmount(second, -5);
    EXPECT_DOUBLE_EQ(pos->paymentLines().last().amount(), 0);

    // 20 of change due: one line takes it all, a second gets what is left.
    pos->addChangeReturnLine(QStringLiteral("cash"));
    ASSERT_EQ(pos->changeReturnLines().size(), 1);
    EXPECT_DOUBLE_EQ(pos->changeReturnLines().first().amount(), 20);
    // The first line already hands back all 20, so this one is refused with a message.
    pos->addChangeReturnLine(QStringLiteral("cash"));
    EXPECT_EQ(pos->errorText(), QStringLiteral("El cambio ya está distribuido por completo."));
    // Lowering the first line to 15 frees 5. The card line asks for 100 and is cut to those 5, so
    // the change handed back cannot exceed the change due.
    pos->setChangeReturnAmount(pos->changeReturnLines().first().id(), 15);
    pos->addChangeReturnLine(QStringLiteral("card"));
    pos->setChangeReturnAmount(pos->changeReturnLines().last().id(), 100);
    EXPECT_DOUBLE_EQ(pos->changeReturnLines().last().amount(), 5);
    pos->addChangeReturnLine(QStringLiteral("nope"));
    // Still two lines: neither the refused cash line nor the unknown method left one behind.
    EXPECT_EQ(pos->changeReturnLines().size(), 2);
}

TEST_F(CartTest, YappyMethodIsFoundOnlyWhenEnabled)
{
    struct Case {
        QList<const char*> codes;
        bool enabled;
        // A null pointer means that no method should be found.
        const char* expected;
    };
    const Case cases[] = {
        {{"cash", "card", "custom_pay_1"}, true, nullptr},
        {{"cash", "pay_bg_yappy"}, true, "pay_bg_yappy"},
        {{"cash", "YAPPY"}, true, "YAPPY"},
        {{"yappy_qr"}, true, "yappy_qr"},
        {{"yappy"}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes.last());
        // The setting is written before each new controller is made, so a case depends neither on
        // the previous one nor on when the controller reads it.
        QSettings().setValue(QStringLiteral("orbelpos_yappy_enabled"), c.enabled);
        pos = std::make_unique<CounterController>();
        QList<POSPaymentMethod> methods;
        for (const char* code : c.codes)
            methods.append(method(code));
        atBranch(methods);
        // The match looks for "yappy" anywhere in the code, in either case, and returns the code
        // as the branch wrote it. With the setting off, even an exact code finds nothing.
        const std::optional<POSPaymentMethod> found = pos->yappyMethod();
        if (c.expected)
            EXPECT_EQ(found ? found->code : QString(), QString::fromLatin1(c.expected));
        else
            EXPECT_FALSE(found.has_value());
    }
}

TEST_F(CartTest, ClearForgetsTheSaleAndRestoresTheWalkIn)
{
    // The walk-in customer must be stored before seedLocal, which selects it from the local store.
    AppDatabase::shared().upsertContact(LocalContact{1, QStringLiteral("Mostrador"), QStringLiteral("walk_in"), QString(), 0, 0, true},
                                        std::nullopt);
    seedLocal();
    ASSERT_TRUE(pos->selectedCustomer());
    pos->setSelectedCustomer(POSCustomer{101, QStringLiteral("Ana"), QString(), QStringLiteral("customer"), false});
    pos->beginInvoiceForRepair(QJsonObject{{"id", 71}, {"contact_id", 101}});
    // The repair record carries only a contact id, so the name shown changes from Ana to a general
    // one.
    EXPECT_EQ(pos->selectedCustomer()->name, QStringLiteral("Cliente"));
    EXPECT_EQ(pos->repairJobSheetId(), 71);
    pos->setSelectedTable(12);
    pos->clear();
    // Clearing drops what belongs to the sale, the repair link and the customer, and goes back to
    // contact 1.
    EXPECT_FALSE(pos->repairJobSheetId().has_value());
    EXPECT_FALSE(pos->editingSaleId().has_value());
    EXPECT_EQ(pos->selectedCustomer()->id, 1);
    EXPECT_EQ(pos->customerQuery(), QStringLiteral("Mostrador"));
    // The table and the desk mode describe where the cashier is working, so they outlive the sale.
    EXPECT_EQ(pos->selectedTable(), 12);
    EXPECT_EQ(pos->deskMode(), POSDeskMode::repair);
}

TEST_F(CartTest, PermissionLocksRevertPricesAndDiscounts)
{
    // SetUp made this user an administrator; that has to be withdrawn, or the short list of
    // permissions would not restrict anything.
    QSettings().setValue(QStringLiteral("orbelpos_is_admin"), false);
    QSettings().setValue(QStringLiteral("orbelpos_permissions"), QStringLiteral("[\"sell.create\"]"));
    atBranch({method("cash")});
    ASSERT_TRUE(pos->addToCart(product(1, 10, std::nullopt, false), 1, std::nullopt));
    POSCartLine line = pos->cart().first();
    line.setUnitPrice(4);
    line.setDiscountAmount(1);
    pos->updateLine(line);
    pos->setInvoiceDiscountAmount(2);
    // With only sell.create, the locks put back the price of 10 the product was added with and set
    // both the line's and the invoice's discount to 0.
    pos->applyPermissionLocks();
    EXPECT_DOUBLE_EQ(pos->cart().first().unitPrice(), 10);
    EXPECT_DOUBLE_EQ(pos->cart().first().discountAmount(), 0);
    EXPECT_DOUBLE_EQ(pos->invoiceDiscountAmount(), 0);
}

} // namespace
} // namespace postest
