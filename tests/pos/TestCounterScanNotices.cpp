// What the cashier is told at the counter: a scan that sells nothing stays
// on the banner and is heard, a server that hangs holds one code only, and
// a notice goes after its time whichever view of the counter shows it.
#include "ScreenFixture.h"

#include "pos/POSView.h"
#include "ui/AppAppearance.h"
#include "ui/L10n.h"
#include "support/QtWait.h"
#include "support/ReplyFilter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace postest;
using orbel::test::FakeBackend;

namespace {

// A code and Return at a scanner's pace (3 ms a key), into the product field.
void scanAtScannerPace(QLineEdit* field, const QString& code)
{
    QTest::keyClicks(field, code, Qt::NoModifier, 3);
    QTest::keyClick(field, Qt::Key_Return, Qt::NoModifier, 3);
}

} // namespace

// Ten pairs "unknown code, known code": the known ones are sold, and every
// unknown one is still on the banner when the burst ends (a later sale does
// not clear it), each heard once with the low alert.
TEST_F(ScreenFixture, UnknownCodesOfAScannerBurstStayOnTheBannerAndAreHeard)
{
    bootstrapOnline();
    openScreen();
    auto* field = child<QLineEdit>(QStringLiteral("productSearch"));
    field->setFocus();
    sounds.clear();
    QStringList unknown;
    for (int i = 0; i < 10; ++i) {
        unknown << QStringLiteral("77900%1").arg(90 + i);
        scanAtScannerPace(field, unknown.last());
        scanAtScannerPace(field, QStringLiteral("SKU10"));
    }
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos->hasPendingScans(), 30000);
    ASSERT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(pos->cart().first().quantity(), 10);
    auto* banner = child<QLabel>(QStringLiteral("bannerText"));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("bannerLayer"))->isHidden());
    EXPECT_EQ(child<QWidget>(QStringLiteral("posBanner"))->property("tone").toString(), QStringLiteral("error"));
    for (const QString& code : std::as_const(unknown))
        EXPECT_TRUE(banner->text().contains(QStringLiteral("«") + code) || banner->text().contains(code + QStringLiteral("»")))
            << code.toStdString() << " not in " << banner->text().toStdString();
    EXPECT_EQ(sounds.count(QStringLiteral("Basso")), 10) << sounds.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(sounds.count(QStringLiteral("beep")), 10);

    // Still there after another sale; gone once dismissed, and the next
    // unknown code starts a banner of its own.
    scanAtScannerPace(field, QStringLiteral("SKU20"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 2);
    EXPECT_TRUE(banner->text().contains(unknown.first()));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("bannerClose")), Qt::LeftButton);
    EXPECT_TRUE(pos->errorText().isEmpty());
    field->setFocus();
    scanAtScannerPace(field, QStringLiteral("7790111"));
    ORBEL_TRY_VERIFY(!pos->errorText().isEmpty() && !pos->hasPendingScans());
    EXPECT_EQ(pos->errorText(), QStringLiteral("No se encontró «7790111»."));
    // Another error takes its place.
    pos->setErrorMessage(QStringLiteral("El carrito está vacío."));
    scanAtScannerPace(field, QStringLiteral("SKU10"));
    ORBEL_TRY_COMPARE(pos->cart().first().quantity(), 11);
    EXPECT_TRUE(pos->errorText().isEmpty());
}

// A product look-up that hangs holds the code it asks about for the
// counter's own deadline, not the client's read time: the code read after it
// reaches the cart, and the first is said as not found, the server silent.
TEST_F(ScreenFixture, AHungLookUpOfAScannedCodeHoldsTheNextOnlyUntilTheDeadline)
{
    bootstrapOnline();
    openScreen();
    orbel::test::setReplyFilter(server, [](const FakeBackend::Request& request, FakeBackend::Reply& reply) {
        if (request.method == "GET" && request.apiPath == QStringLiteral("product")
            && request.queryValue(QStringLiteral("name")) == QStringLiteral("7790099"))
            reply = FakeBackend::Reply::withFault(FakeBackend::Fault::hang);
    });
    auto* field = child<QLineEdit>(QStringLiteral("productSearch"));
    field->setFocus();
    sounds.clear();
    QElapsedTimer clock;
    clock.start();
    scanAtScannerPace(field, QStringLiteral("7790099"));
    scanAtScannerPace(field, QStringLiteral("SKU10"));
    const int deadline = int(CounterController::scanLookupDeadline.count());
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->cart().size() == 1, deadline + 4000);
    EXPECT_LT(clock.elapsed(), deadline + 4000);
    EXPECT_FALSE(pos->hasPendingScans());
    EXPECT_TRUE(pos->errorText().startsWith(QStringLiteral("No se encontró «7790099».")));
    EXPECT_TRUE(pos->errorText().contains(QStringLiteral("no respondió"))) << pos->errorText().toStdString();
    EXPECT_EQ(sounds.count(QStringLiteral("Basso")), 1);
    orbel::test::setReplyFilter(server, {});
}

// The counter is rebuilt within a notice's time (a switch of section,
// scheme or language makes a new view of it): the notice still goes.
TEST_F(ScreenFixture, ANoticeGoesAfterItsTimeWhenTheViewIsRebuilt)
{
    bootstrapOnline();
    openScreen();
    pos->setBannerTimes(std::chrono::milliseconds(600), std::chrono::milliseconds(260));
    const QString saved = QStringLiteral("Factura S900009 guardada correctamente.");
    pos->setInfoMessage(saved);
    QTest::qWait(200);
    openScreen();
    EXPECT_EQ(child<QLabel>(QStringLiteral("bannerText"))->text(), saved);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->infoText().isEmpty(), 5000);
    EXPECT_TRUE(child<QWidget>(QStringLiteral("bannerLayer"))->isHidden());
    // And with no view at all.
    pos->setInfoMessage(saved);
    view.reset();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->infoText().isEmpty(), 5000);
    // A stock error the same.
    pos->reportStockRefusal(QStringLiteral("Sin stock suficiente para Cable USB-C."));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->errorText().isEmpty(), 5000);
}

// A burst of unknown codes and an item without the stock asked for, in
// Spanish and in Arabic: every code that sold nothing and the refusal share
// the banner and stay there past the stock error's time until dismissed; a
// refusal alone on it goes after its time in either language.
TEST_F(ScreenFixture, CodesThatSoldNothingAndStockRefusalsShareTheBanner)
{
    bootstrapOnline();
    for (const AppLang lang : {AppLang::es, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        AppAppearance::shared().setLanguage(lang);
        openScreen();
        pos->clear();
        pos->setErrorMessage(std::nullopt);
        pos->setBannerTimes(std::chrono::milliseconds(600), std::chrono::milliseconds(260));
        auto* field = child<QLineEdit>(QStringLiteral("productSearch"));
        field->setFocus();
        // The screen holds two of the OLED screen here: the third is refused.
        for (const char* code : {"7790091", "SKU40", "SKU40", "SKU40", "7790092"})
            scanAtScannerPace(field, QString::fromLatin1(code));
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos->hasPendingScans(), 30000);
        ORBEL_TRY_COMPARE(pos->cart().size(), 1);
        EXPECT_EQ(pos->cart().first().quantity(), 2);
        const QString refusal = L10n::t(QStringLiteral("pos.overstock")).arg(QStringLiteral("2"), pos->cart().first().name());
        QTest::qWait(600);
        const QString shown = pos->errorText();
        for (const QString& part : {QStringLiteral("7790091"), QStringLiteral("7790092"), refusal})
            EXPECT_TRUE(shown.contains(part)) << part.toStdString() << " not in " << shown.toStdString();
        EXPECT_EQ(child<QLabel>(QStringLiteral("bannerText"))->isVisible(), true);
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("bannerClose")), Qt::LeftButton);
        EXPECT_TRUE(pos->errorText().isEmpty());

        // Alone, the refusal goes by itself.
        field->setFocus();
        scanAtScannerPace(field, QStringLiteral("SKU40"));
        ORBEL_TRY_COMPARE(pos->errorText(), refusal);
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->errorText().isEmpty(), 5000);
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}
