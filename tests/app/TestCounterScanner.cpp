// The counter fed by a barcode scanner through the real window: codes typed
// at 3 ms a key, each ended by Return, while the server answers late.
#include "AppTestSupport.h"

#include "app/OrbelPosApp.h"
#include "app/MainWindow.h"
#include "backend/AppSection.h"
#include "pos/CounterController.h"
#include "pos/POSView.h"
#include "printing/PrintSettings.h"
#include "support/CounterShop.h"
#include "support/QStringPrint.h"
#include "support/QtWait.h"
#include "support/ReplyFilter.h"
#include "ui/AppNav.h"

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using orbel::test::FakeBackend;

namespace {

// The counter the shell shows once the shop has loaded, the window active
// so the keyboard reaches it.
POSView* openScannerCounter(OrbelPosApp& app)
{
    if (!apptest::showShell(app, QSize(1400, 860)))
        return nullptr;
    app.window().activateWindow();
    if (!QTest::qWaitForWindowActive(&app.window()))
        return nullptr;
    app.nav().setSection(AppSection::pos);
    POSView* view = nullptr;
    const bool loaded = QTest::qWaitFor(
        [&] {
            for (POSView* candidate : app.window().findChildren<POSView*>()) {
                if (candidate->isVisible())
                    view = candidate;
            }
            return view && !view->pos().catalog().isEmpty() && view->pos().selectedCustomer()
                   && view->pos().selectedBranch();
        },
        60000);
    return loaded ? view : nullptr;
}

// A product of one variation whose sku is `code`, with plenty of stock at
// both locations.
QJsonObject scannedProduct(qint64 id, const QString& code, double price)
{
    const QJsonObject variation{{"id", id * 10},
                                {"name", "DUMMY"},
                                {"sub_sku", code},
                                {"sell_price_inc_tax", price},
                                {"default_sell_price", price},
                                {"variation_location_details",
                                 QJsonArray{QJsonObject{{"location_id", 1}, {"qty_available", 5000}},
                                            QJsonObject{{"location_id", 2}, {"qty_available", 5000}}}}};
    return QJsonObject{{"id", id},
                       {"name", QStringLiteral("Producto %1").arg(id)},
                       {"sku", code},
                       {"enable_stock", 1},
                       {"category", QJsonObject{{"id", 1}, {"name", "Accesorios"}}},
                       {"updated_at", "2026-12-01 09:00:00"},
                       {"product_variations",
                        QJsonArray{QJsonObject{{"name", "DUMMY"}, {"variations", QJsonArray{variation}}}}}};
}

QString skuOf(qint64 id)
{
    return QStringLiteral("SKU%1").arg(id, 7, 10, QLatin1Char('0'));
}

} // namespace

using CounterScanner = apptest::ProgramTest;

// 200 codes at 3 ms a key, 20 of them known nowhere (some the first keys of
// a known code), some codes the first keys of others ("SKU0000064" and
// "SKU00000640", the till busy before their last key), some only on the
// server (added after the counter opened),
// every search answered after a random delay: the cart holds exactly the
// known codes, in the order read, with how many times each was read.
TEST_F(CounterScanner, ABurstOfScansSellsExactlyTheKnownCodesInOrder)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-scan"));
    apptest::serveAccount(server, QJsonArray{"pos.view", "sell.create", "sell.view", "customer.view"});
    orbel::test::CounterShop shop(server);
    // Products 1 to 70 ("SKU0000001"...), and for 1 to 10 a product whose
    // code is theirs and one more zero ("SKU00000010").
    QList<QJsonObject> records;
    QStringList known;
    for (qint64 id = 1; id <= 70; ++id) {
        records << scannedProduct(id, skuOf(id), 10 + id);
        known << skuOf(id);
    }
    for (qint64 id = 1; id <= 10; ++id) {
        records << scannedProduct(1000 + id, skuOf(id) + QLatin1Char('0'), 200 + id);
        known << skuOf(id) + QLatin1Char('0');
    }
    shop.replaceCatalogue(records);
    std::uniform_int_distribution<int> delay(0, 120);
    orbel::test::setReplyFilter(server, [&](const FakeBackend::Request& request, FakeBackend::Reply& reply) {
        if (request.method == "GET" && request.apiPath == QStringLiteral("product"))
            reply.delayed(delay(rng));
    });
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);

    OrbelPosApp app;
    POSView* view = openScannerCounter(app);
    ASSERT_NE(view, nullptr);
    CounterController& pos = view->pos();
    // New on the server: found only by asking it.
    QList<QJsonObject> more = records;
    for (qint64 id = 2001; id <= 2005; ++id) {
        more << scannedProduct(id, skuOf(id), 30);
        known << skuOf(id);
    }
    shop.replaceCatalogue(more);

    QStringList unknown;
    for (int i = 0; i < 10; ++i)
        unknown << QStringLiteral("SKU9%1").arg(i, 6, 10, QLatin1Char('0'));
    for (qint64 id = 11; id <= 20; ++id)
        unknown << skuOf(id).chopped(1); // the first keys of a known code
    QStringList scans;
    for (int i = 0; i < 180; ++i)
        scans << known.at(std::uniform_int_distribution<qsizetype>(0, known.size() - 1)(rng));
    for (const QString& code : unknown)
        scans.insert(std::uniform_int_distribution<qsizetype>(0, scans.size())(rng), code);
    ASSERT_EQ(scans.size(), 200);

    // What the cart must hold: each known code once per read, in the order
    // first read.
    QStringList order;
    QHash<QString, int> reads;
    for (const QString& code : std::as_const(scans)) {
        if (unknown.contains(code))
            continue;
        if (!reads.contains(code))
            order << code;
        ++reads[code];
    }

    auto* field = view->findChild<QLineEdit*>(QStringLiteral("productSearch"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    for (qsizetype i = 0; i < scans.size(); ++i) {
        const QString& code = scans.at(i);
        ASSERT_EQ(QApplication::focusWidget(), field);
        if (i > 0 && known.contains(code.chopped(1))) {
            // A busy moment of the till before the last key of a code whose
            // first keys are another code: no pause of the scanner's.
            QTest::keyClicks(QApplication::focusWidget(), code.chopped(1), Qt::NoModifier, 3);
            QThread::msleep(250);
            QTest::keyClicks(QApplication::focusWidget(), code.right(1), Qt::NoModifier, 3);
        } else {
            QTest::keyClicks(QApplication::focusWidget(), code, Qt::NoModifier, 3);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::NoModifier, 3);
    }
    const auto sold = [&pos] {
        double n = 0;
        for (const POSCartLine& line : pos.cart())
            n += line.quantity();
        return n;
    };
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos.hasPendingScans(), 60000);
    ASSERT_EQ(pos.cart().size(), order.size()) << pos.errorText().toStdString();
    EXPECT_EQ(sold(), 180);
    // The codes that sold nothing are all still on the banner: the sales
    // read after them did not clear it.
    for (const QString& code : std::as_const(unknown))
        EXPECT_TRUE(pos.errorText().contains(QStringLiteral("«") + code + QStringLiteral("»")))
            << code.toStdString() << " not in " << pos.errorText().toStdString();
    for (qsizetype i = 0; i < order.size(); ++i) {
        const POSCartLine& line = pos.cart().at(i);
        SCOPED_TRACE(order.at(i).toStdString());
        EXPECT_EQ(line.sku(), order.at(i));
        EXPECT_EQ(line.quantity(), reads.value(order.at(i)));
    }
    // The server was asked for codes as read (or their first keys, when the
    // keys paused), never for two glued together.
    for (const FakeBackend::Request& request : server.requests("GET", QStringLiteral("product"))) {
        if (const auto name = request.queryValue(QStringLiteral("name"))) {
            EXPECT_TRUE(std::any_of(scans.begin(), scans.end(), [&](const QString& s) { return s.startsWith(*name); }))
                << name->toStdString();
        }
    }
    EXPECT_TRUE(field->hasFocus());
    apptest::endProgramWork();
}

// A code still waiting its turn behind a look-up at the server, while the
// scanner has already typed the next code's first keys, and those keys are
// that same code ("SKU0000001", then "SKU00000010"): when the waiting code
// sells, the keys typed since stay in the field, so the next code is read
// whole.
TEST_F(CounterScanner, KeysTypedWhileACodeWaitsStayEvenWhenTheyAreThatCode)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-scan"));
    apptest::serveAccount(server, QJsonArray{"pos.view", "sell.create", "sell.view", "customer.view"});
    orbel::test::CounterShop shop(server);
    shop.replaceCatalogue({scannedProduct(1, skuOf(1), 11), scannedProduct(1001, skuOf(1) + QLatin1Char('0'), 201)});
    // The look-up of the unknown code is answered late.
    orbel::test::setReplyFilter(server, [](const FakeBackend::Request& request, FakeBackend::Reply& reply) {
        if (request.method == "GET" && request.apiPath == QStringLiteral("product")
            && request.queryValue(QStringLiteral("name")) == QStringLiteral("SKU9000000"))
            reply.delayed(600);
    });
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);

    OrbelPosApp app;
    POSView* view = openScannerCounter(app);
    ASSERT_NE(view, nullptr);
    CounterController& pos = view->pos();
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("productSearch"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    const auto scan = [&](const QString& keys) { QTest::keyClicks(field, keys, Qt::NoModifier, 3); };
    scan(QStringLiteral("SKU9000000"));
    QTest::keyClick(field, Qt::Key_Return, Qt::NoModifier, 3);
    scan(skuOf(1));
    QTest::keyClick(field, Qt::Key_Return, Qt::NoModifier, 3);
    ASSERT_TRUE(pos.hasPendingScans());
    // The next code's first keys, while the two above still wait.
    scan(skuOf(1));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos.hasPendingScans(), 20000);
    EXPECT_EQ(field->text(), skuOf(1));
    scan(QStringLiteral("0"));
    QTest::keyClick(field, Qt::Key_Return, Qt::NoModifier, 3);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos.hasPendingScans() && pos.cart().size() == 2, 20000);
    EXPECT_EQ(pos.cart().at(0).sku(), skuOf(1));
    EXPECT_EQ(pos.cart().at(1).sku(), skuOf(1) + QLatin1Char('0'));
    EXPECT_TRUE(pos.errorText().contains(QStringLiteral("«SKU9000000»"))) << pos.errorText().toStdString();
    EXPECT_FALSE(pos.errorText().contains(QStringLiteral("«0»"))) << pos.errorText().toStdString();
    apptest::endProgramWork();
}
