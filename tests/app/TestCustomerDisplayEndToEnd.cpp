// The customer display through the real window: turned on at the print
// station, it follows a counter sale's lines and total, then thanks the
// customer with the invoice number.
#include "AppTestSupport.h"

#include "ui/AppNav.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "display/CustomerDisplayHost.h"
#include "display/CustomerDisplaySettings.h"
#include "display/CustomerDisplayView.h"
#include "pos/CounterController.h"
#include "pos/POSView.h"
#include "printing/PrintSettings.h"
#include "printing/PrintSettingsView.h"
#include "support/CounterShop.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;

namespace {

// Returns the first visible descendant of the given type, or null when there is none, so callers
// can poll it while a section is still being opened.
template<typename View>
View* shown(QWidget& window)
{
    for (View* candidate : window.findChildren<View*>()) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// A missing or hidden label gives an empty string, so comparing the result with a non-empty text
// also checks that the label can be seen.
QString labelText(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(QLatin1String(name));
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

using CustomerDisplayEndToEnd = apptest::ProgramTest;

TEST_F(CustomerDisplayEndToEnd, TurnedOnAtThePrintStationItFollowsACounterSale)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-display"));
    apptest::serveAccount(server, QJsonArray{"pos.view", "sell.create", "sell.view", "customer.view"});
    orbel::test::CounterShop shop(server);
    shop.addProduct(6, QStringLiteral("Adaptador HDMI"), 12.5, 10, 10, {}, QStringLiteral("Cables"));
    PrintSettings& print = PrintSettings::shared();
    print.setAutoPrintInvoiceAfterSale(false);
    print.setShowInvoicePrintPanel(false);
    print.setFiscalEnabled(false);
    print.setDrawerEnabled(false);
    // The display has to start switched off: the test later clicks the checkbox once, and with the
    // setting already on that click would turn it off.
    CustomerDisplaySettings::shared().setEnabled(false);
    CustomerDisplaySettings::shared().setAdPaths({});

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1400, 860)));

    // The print station's display tab: the switch opens the window.
    app.nav().setSection(AppSection::settings);
    PrintSettingsView* station = nullptr;
    // The assignment sits inside the polled condition, so the pointer is looked up again on each
    // try and holds the visible view once the wait succeeds.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((station = shown<PrintSettingsView>(app.window())) != nullptr, 10000);
    QTest::mouseClick(station->findChild<QAbstractButton*>(QStringLiteral("tab_display")), Qt::LeftButton);
    auto* toggle = station->findChild<QCheckBox*>(QStringLiteral("displayEnabled"));
    ORBEL_TRY_VERIFY(toggle && toggle->isVisible());
    // The click lands near the left edge, on the box itself. A QCheckBox reacts only over its
    // indicator and label, so the centre of a widget stretched wider than those could miss.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    ORBEL_TRY_VERIFY(CustomerDisplayHost::shared().window() && CustomerDisplayHost::shared().window()->isVisible());
    // The window and its content are fetched once and used to the end of the test, so the checks
    // below rely on the host keeping the same window, even when it is hidden.
    QWidget* display = CustomerDisplayHost::shared().window();
    auto* content = display->findChild<CustomerDisplayView*>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->currentPane()->objectName(), QStringLiteral("idlePane"));

    // A sale at the counter: its line and total on the display.
    app.nav().setSection(AppSection::pos);
    POSView* counter = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((counter = shown<POSView>(app.window())) != nullptr, 10000);
    CounterController& pos = counter->pos();
    // The view can be visible before its data has arrived. Typing starts only once the catalogue,
    // customer and branch are all there, so the search and the payment do not run on a half-loaded
    // counter.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos.catalog().isEmpty() && pos.selectedCustomer().has_value()
                                      && pos.selectedBranch().has_value(),
                                  30000);
    // Shown while the setting is on: the counter keeps the window up.
    EXPECT_TRUE(display->isVisible());
    auto* field = counter->findChild<QLineEdit*>(QStringLiteral("productSearch"));
    field->setFocus();
    // "Adapta" is the start of "Adaptador HDMI", the only product this test adds, and Return turns
    // the search into one cart line.
    QTest::keyClicks(field, QStringLiteral("Adapta"));
    QTest::keyClick(field, Qt::Key_Return);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos.cart().size(), 1, 10000);
    // The pane and the line's name are waited for, as the display may follow the cart a little
    // later. The quantity and total are then read at once, so they must be filled in together with
    // the name.
    ORBEL_TRY_COMPARE(content->currentPane()->objectName(), QStringLiteral("salePane"));
    ORBEL_TRY_COMPARE(labelText(content, "lineName"), QStringLiteral("Adaptador HDMI"));
    EXPECT_EQ(labelText(content, "lineQty"), QStringLiteral("1 ×"));
    // Taken before paying, because payment empties the cart and the thank-you pane is compared
    // with this same text. It comes from the counter's own amounts rather than the product's
    // price; a grand total of 12.5 would read "$12.50".
    const QString total = QString::asprintf("$%.2f", pos.calculatedAmounts().grandTotal());
    EXPECT_EQ(labelText(content, "saleTotal"), total);
    const QImage sale = display->grab().toImage();
    orbel::test::saveScreenshot(sale, QStringLiteral(ORBEL_SCREENSHOT_DIR), QStringLiteral("customer-display-sale"));

    // Paid in cash: the thank-you with the invoice, not an emptied "$0.00".
    QTest::mouseClick(counter->findChild<QAbstractButton*>(QStringLiteral("cashButton")), Qt::LeftButton);
    // Both conditions matter: the invoice number shows that the sale went through, and the empty
    // cart is the state in which a display that only followed the cart would show a zero total.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos.lastSaleInvoice().isEmpty() && pos.cart().isEmpty(), 30000)
        << pos.errorText().toStdString() << " / " << pos.infoText().toStdString();
    ORBEL_TRY_COMPARE(content->currentPane()->objectName(), QStringLiteral("thanksPane"));
    EXPECT_EQ(labelText(content, "thanksTitle"), QStringLiteral("Gracias"));
    EXPECT_EQ(labelText(content, "thanksInvoice"), pos.lastSaleInvoice());
    EXPECT_EQ(labelText(content, "thanksTotal"), total);
    orbel::test::saveScreenshot(display->grab().toImage(), QStringLiteral(ORBEL_SCREENSHOT_DIR),
                                QStringLiteral("customer-display-thanks"));

    // Switched off at the print station: the counter hides it when shown.
    CustomerDisplaySettings::shared().setEnabled(false);
    ORBEL_TRY_VERIFY(!display->isVisible());
    // Leaving the counter and coming back makes it show again, and with the setting off that must
    // not bring the window back.
    app.nav().setSection(AppSection::settings);
    app.nav().setSection(AppSection::pos);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(shown<POSView>(app.window()) != nullptr, 10000);
    EXPECT_FALSE(display->isVisible());
}
