// Pictures of the counter and its sheets in light and dark, Spanish and
// Arabic, each checked for what it must show before it is saved.
#include "ScreenFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "pos/CartLineEditor.h"
#include "contacts/ContactEditorSheet.h"
#include "pos/MultiplePaySheet.h"
#include "pos/POSUSBStrip.h"
#include "pos/POSView.h"
#include "pos/YappyPhoneSheet.h"
#include "pos/YappyWaitingSheet.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/POSChrome.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QScrollArea>
#include <QTest>

using namespace postest;

namespace {

// A picture of more than one colour: something was drawn.
bool drawn(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

// Pictures `widget` and keeps the picture; each of `mustRead` (labels inside
// it, by name) shows a text that reads against what is painted behind it.
QImage save(QWidget* widget, const QString& name, const QStringList& mustRead = {})
{
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(drawn(image)) << name.toStdString();
    const QStringList unread = orbel::test::unreadableLabels(widget, image, mustRead);
    EXPECT_TRUE(unread.isEmpty()) << name.toStdString() << ": " << unread.join(QStringLiteral("; ")).toStdString();
    EXPECT_FALSE(orbel::test::saveScreenshot(image, QStringLiteral(ORBEL_SCREENSHOT_DIR), name).isEmpty())
        << name.toStdString();
    return image;
}

// The counter's page is dark in the dark look and light in the light one.
void expectPageOf(const QImage& image, AppThemeMode mode, const QString& name)
{
    const QColor page = orbel::test::pageColour(image);
    if (mode == AppThemeMode::dark)
        EXPECT_LT(page.lightnessF(), 0.3) << name.toStdString() << ": page " << page.name().toStdString();
    else
        EXPECT_GT(page.lightnessF(), 0.7) << name.toStdString() << ": page " << page.name().toStdString();
}

} // namespace

TEST_F(ScreenFixture, ScreenshotsOfBothDesksAndTheSheets)
{
    // As the program does: the application's palette follows the look, so
    // that the dark pictures are the dark counter a user sees.
    AppAppearance::installOnApplication();
    QSettings().setValue(QStringLiteral("orbelpos_yappy_enabled"), true);
    session = std::make_unique<AuthSession>();
    bootstrapOnline();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        const QString suffix = look.suffix();
        pos->clear();
        pos->enterSaleMode();
        openScreen(1400, 860);
        clickTile(QStringLiteral("Cable USB-C"));
        clickTile(QStringLiteral("Cargador 20W"));
        ORBEL_TRY_COMPARE(pos->cart().size(), 2);
        EXPECT_FALSE(child<QWidget>(QStringLiteral("grandTotal"))->isHidden());
        expectPageOf(save(view.get(), QStringLiteral("counter-sale") + suffix, {QStringLiteral("grandTotal")}), look.mode,
                     QStringLiteral("counter-sale") + suffix);

        pos->enterRepairMode();
        USBExam exam;
        exam.deviceName = QStringLiteral("iPhone de Ana");
        exam.model = QStringLiteral("iPhone 13");
        exam.imei = QStringLiteral("356789012345678");
        exam.cycles = 412;
        exam.healthPercent = 88;
        exam.colorName = QStringLiteral("Azul");
        exam.storageGB = QStringLiteral("128 GB");
        exam.autoFlags = {{QStringLiteral("wifi"), QStringLiteral("good")},
                          {QStringLiteral("cellular"), QStringLiteral("good")},
                          {QStringLiteral("battery"), QStringLiteral("damaged")}};
        pos->applyUSBExam(exam, true);
        auto* strip = child<POSUSBStrip>(QStringLiteral("usbStrip"));
        ORBEL_TRY_VERIFY(strip->isVisible());
        EXPECT_EQ(strip->title(), QStringLiteral("iPhone de Ana · iPhone 13"));
        {
            // The strip's captions, flags and battery line speak the chosen language.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            const QStringList spanish = {QStringLiteral("MARCA / MODELO"), QStringLiteral("ALMACENAMIENTO"),
                                         QStringLiteral("● Red  OK"), QStringLiteral("● Batería  Falla"),
                                         QStringLiteral("412 ciclos · salud 88%")};
            const QStringList shown = orbel::test::visibleTexts(strip);
            EXPECT_TRUE(orbel::test::spanishTextsAmiss(shown, spanish, look.lang == AppLang::es).isEmpty())
                << orbel::test::spanishTextsAmiss(shown, spanish, look.lang == AppLang::es).join(u'|').toStdString();
        }
        expectPageOf(save(view.get(), QStringLiteral("counter-repair-phone") + suffix), look.mode,
                     QStringLiteral("counter-repair-phone") + suffix);
        pos->enterSaleMode();

        view->splitPressed();
        ORBEL_TRY_VERIFY(view->multiplePaySheet() && view->multiplePaySheet()->isVisible());
        EXPECT_FALSE(view->multiplePaySheet()->findChildren<QWidget*>(QStringLiteral("paymentRow")).isEmpty());
        save(view->multiplePaySheet(), QStringLiteral("split-sheet") + suffix);
        pos->setShowMultiplePay(false);

        pos->setEditingLineID(pos->cart().first().id());
        ORBEL_TRY_VERIFY(view->lineEditor() && view->lineEditor()->isVisible());
        EXPECT_EQ(view->lineEditor()->findChild<QLabel*>(QStringLiteral("lineEditorName"))->text(),
                  pos->cart().first().name());
        save(view->lineEditor(), QStringLiteral("line-editor") + suffix, {QStringLiteral("lineEditorName")});
        pos->setEditingLineID(std::nullopt);

        view->openNewContact();
        ORBEL_TRY_VERIFY(view->contactSheet() && view->contactSheet()->isVisible());
        EXPECT_EQ(view->contactSheet()->findChild<QLabel*>(QStringLiteral("contactTitle"))->text(),
                  look.lang == AppLang::ar ? QStringLiteral("عميل جديد") : QStringLiteral("Nuevo cliente"));
        save(view->contactSheet(), QStringLiteral("contact-editor") + suffix, {QStringLiteral("contactTitle")});
        view->setShowContact(false);

        view->setYappyPhone(QStringLiteral("6100-1000"));
        view->setShowYappyPhone(true);
        ORBEL_TRY_VERIFY(view->yappyPhoneSheet() && view->yappyPhoneSheet()->isVisible());
        EXPECT_TRUE(view->yappyPhoneSheet()->hasEnoughDigits());
        save(view->yappyPhoneSheet(), QStringLiteral("yappy-phone") + suffix);
        view->setShowYappyPhone(false);

        pos->setYappyWaiting(true);
        ORBEL_TRY_VERIFY(view->yappyWaitingSheet() && view->yappyWaitingSheet()->isVisible());
        view->yappyWaitingSheet()->setValues(QStringLiteral("7001"), QStringLiteral("FAC9001"),
                                             QStringLiteral("Esperando confirmación del cliente…"), QStringLiteral("pending"));
        EXPECT_EQ(view->yappyWaitingSheet()->findChild<QLabel*>(QStringLiteral("yappyOrder"))->text(), QStringLiteral("7001"));
        save(view->yappyWaitingSheet(), QStringLiteral("yappy-wait") + suffix, {QStringLiteral("yappyOrder")});
        pos->setYappyWaiting(false);
        ORBEL_TRY_VERIFY(view->yappyWaitingSheet() == nullptr);
    }
    orbel::test::restoreAppearance();
}

// The scheme switched while the counter is open: the cart's steppers and
// delete, the empty cart's card, the payment bar, the customer results, the
// message banner and the clear-cart card take the new scheme's colours as a
// counter opened in it would, and the quantity being typed stays.
TEST_F(ScreenFixture, TheCounterTakesTheColoursOfALiveSwitchOfScheme)
{
    AppAppearance::installOnApplication();
    session = std::make_unique<AuthSession>();
    bootstrapOnline();
    AppAppearance::shared().setMode(AppThemeMode::light);
    pos->clear();
    pos->enterSaleMode();
    openScreen(1400, 860);
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    // The discount readout shows too.
    pos->setInvoiceDiscountAmount(1);
    QCoreApplication::processEvents();
    auto* qty = child<QScrollArea>(QStringLiteral("cartScroll"))->widget()->findChild<QLineEdit*>();
    ASSERT_NE(qty, nullptr);
    qty->setFocus();
    qty->setText(QStringLiteral("7"));
    const auto findingsIn = [this](const QString& name) {
        QCoreApplication::processEvents();
        QWidget* part = child<QWidget>(name);
        const QImage picture = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        return orbel::test::contrastFindings(part, picture, part->mapTo(view.get(), QPoint()));
    };
    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light, AppThemeMode::dark}) {
        SCOPED_TRACE(mode == AppThemeMode::dark ? "dark" : "light");
        AppAppearance::shared().setMode(mode);
        for (const char* name : {"cartArea", "bottomBar"}) {
            const auto findings = findingsIn(QString::fromLatin1(name));
            EXPECT_TRUE(findings.isEmpty()) << name << ": " << orbel::test::describe(findings);
        }
        // Their fills are the scheme's too: a light disc or chip left in a
        // dark counter is what a user sees first, whatever reads on it.
        const QImage picture = view->grab().toImage();
        for (const char* name : {"qtyMinus", "qtyPlus", "lineRemove", "bottomBar", "draftButton", "cardButton"}) {
            QWidget* part = child<QWidget>(QString::fromLatin1(name));
            const QColor fill = orbel::test::pageColour(picture.copy(QRect(part->mapTo(view.get(), QPoint()), part->size())));
            if (mode == AppThemeMode::dark)
                EXPECT_LT(fill.lightnessF(), 0.3) << name << ": " << fill.name().toStdString();
            else
                EXPECT_GT(fill.lightnessF(), 0.7) << name << ": " << fill.name().toStdString();
        }
        EXPECT_EQ(qty->text(), QStringLiteral("7"));
    }

    // The customer results, the message banner and the clear-cart card,
    // shown in light and switched live to dark, look exactly as in a
    // counter built in dark: fills, texts and icons alike; so do the fields
    // and the desk switch above them.
    const auto showOverlays = [this] {
        auto* customer = child<QLineEdit>(QStringLiteral("customerSearch"));
        customer->setFocus();
        QCoreApplication::processEvents();
        customer->selectAll();
        QTest::keyClicks(customer, QStringLiteral("ez"));
        const auto laidOut = [this] {
            auto* dropdown = child<QWidget>(QStringLiteral("customerDropdown"));
            const QList<QAbstractButton*> rows = dropdown->findChildren<QAbstractButton*>(QStringLiteral("customerRow"));
            return rows.size() == 2 && dropdown->isVisible() && rows.last()->isVisible()
                && rows.last()->geometry().bottom() < dropdown->height();
        };
        ORBEL_TRY_VERIFY(laidOut());
        pos->setErrorMessage(QStringLiteral("No se pudo guardar la venta"));
        view->setConfirmCancel(true);
        ORBEL_TRY_VERIFY(child<QWidget>(QStringLiteral("posBanner"))->isVisible()
                         && child<QWidget>(QStringLiteral("confirmCard"))->isVisible());
    };
    const QStringList overlays = {QStringLiteral("customerDropdown"), QStringLiteral("posBanner"),
                                  QStringLiteral("confirmCard"), QStringLiteral("customerField"), QStringLiteral("productField"),
                                  QStringLiteral("pickersRow")};
    const auto pictures = [&] {
        QCoreApplication::processEvents();
        QList<QImage> shown;
        for (const QString& name : overlays)
            shown << child<QWidget>(name)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        return shown;
    };
    AppAppearance::shared().setMode(AppThemeMode::light);
    showOverlays();
    AppAppearance::shared().setMode(AppThemeMode::dark);
    const QList<QImage> switched = pictures();
    // The desk switch still marks the sale desk, filled, and not the other.
    ASSERT_TRUE(child<QWidget>(QStringLiteral("deskSwitch"))->isVisible());
    const auto fillOf = [this](const char* chip) {
        return orbel::test::pageColour(child<QWidget>(QString::fromLatin1(chip))->grab().toImage()).name().toStdString();
    };
    EXPECT_EQ(fillOf("saleChip"), POSChrome::teal().name().toStdString());
    EXPECT_NE(fillOf("repairChip"), POSChrome::teal().name().toStdString());
    view->setConfirmCancel(false);
    pos->setErrorMessage(std::nullopt);
    pos->setCustomerQuery(QString());
    ORBEL_TRY_VERIFY(child<QWidget>(QStringLiteral("customerDropdown"))->isHidden());

    pos->clear();
    // Still dark: the empty card built in light shows now, and the cash key
    // that cannot be pressed takes the dark scheme's one disabled grey.
    ORBEL_TRY_VERIFY(child<QWidget>(QStringLiteral("emptyCart"))->isVisible());
    auto* cash = child<QAbstractButton>(QStringLiteral("cashButton"));
    ASSERT_FALSE(cash->isEnabled());
    EXPECT_TRUE(orbel::test::takesTheDisabledGrey(cash, true));
    const auto findings = findingsIn(QStringLiteral("emptyCart"));
    EXPECT_TRUE(findings.isEmpty()) << orbel::test::describe(findings);

    openScreen(1400, 860);
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    showOverlays();
    const QList<QImage> builtDark = pictures();
    for (int i = 0; i < overlays.size(); ++i) {
        const QString difference = orbel::test::imageDifference(switched[i], builtDark[i]);
        EXPECT_TRUE(difference.isEmpty()) << overlays[i].toStdString() << ": " << difference.toStdString();
    }
    orbel::test::restoreAppearance();
}
