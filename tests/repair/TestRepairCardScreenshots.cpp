// Screenshots of the job sheet page with its panic, signature, invoice and
// photo cards, in light and dark, Spanish and Arabic; each picture is checked
// for what it must show.
#include "JobCardsFixture.h"

#include "repair/RepairJobDetailController.h"
#include "repair/RepairJobDetailView.h"
#include "repair/RepairSignatureBlock.h"
#include "store/AppDatabase.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"
#include "ui/RemoteImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace repairtest {

using orbel::test::FakeBackend;

namespace {

// Adds picture checks to the job card fixture: how much of a colour an area holds, where a widget
// lies in the page, and on which side a label's text stands.
class CardScreenshots : public JobCardsFixture
{
protected:
    // Restoring here, not at the end of the test body, also covers a body left early by a failed
    // ASSERT.
    void TearDown() override
    {
        orbel::test::restoreAppearance();
        JobCardsFixture::TearDown();
    }

    // Inside this class the name hides the fixture's count(sql, binds), so a plain count here is
    // about pixels.
    static int count(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 30)
    {
        return orbel::test::colourCount(image, area, expected, tolerance);
    }

    // The place is given in root's coordinates, so root has to be an ancestor of the widget and
    // the one the picture was grabbed from.
    static QRect rectIn(const QWidget* widget, const QWidget* root) { return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()); }

    // Whether a label's text is drawn in the right half of its box: pixels
    // unlike the box's corner (its background) counted on each side.
    static bool inkOnTheRight(const QImage& image, const QRect& box)
    {
        // The top left pixel must be background, as everything is measured against it. On white, a
        // grey of 200 differs by 3 x 55 = 165 and counts as ink; a grey of 240 differs by 45 and
        // doesn't. The centre column counts as right, and a tie returns false.
        const QColor ground = image.pixelColor(box.topLeft());
        int left = 0, right = 0;
        for (int x = box.left(); x <= box.right(); ++x) {
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 90)
                    ++(x < box.center().x() ? left : right);
            }
        }
        return right > left;
    }
};

// A photo the fake server serves: a plain square of one colour.
QByteArray squarePicture()
{
    // The pixel checks on the photo tiles look for this same colour, so the two must change
    // together.
    QImage square(240, 240, QImage::Format_RGB32);
    square.fill(QColor(0x2f, 0x6f, 0xd6));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG");
    return bytes;
}

TEST_F(CardScreenshots, CardsOnTheJobSheetPageInLightDarkSpanishArabic)
{
    server.on("GET", "/uploads/repair/frente.svg", FakeBackend::Reply::raw(squarePicture(), 200, "image/png"));
    // The first analysis has an id, a model and two matches. The second has only a date, which
    // brings out the general title, the count of 0 and a row without buttons.
    server.on("GET", "panic-analyzer/job-sheet/7",
              FakeBackend::Reply::json(QJsonObject{
                  {"success", true},
                  {"data", QJsonArray{QJsonObject{{"id", 3}, {"device_model", "iPhone 13"}, {"chip_series", "A15"}, {"match_count", 2},
                                                  {"created_at", "2026-12-01 10:00"},
                                                  {"panic_excerpt", "panic(cpu 1 caller 0xfffffff0): watchdog timeout"}},
                                      QJsonObject{{"created_at", "2026-12-02 11:00"}}}}}));
    QJsonObject raw = job(7);
    raw.insert("customer_signature", "/uploads/repair/firma.svg");
    raw.insert("customer_signed_at", "2026-12-01 10:05");
    raw.insert("invoices", QJsonArray{QJsonObject{{"id", 50}, {"invoice_no", "F-50"}, {"payment_status", "partial"}, {"transaction_date", "2026-12-01"}}});
    // The first photo's path is answered by the fake server; the second names a local file, and
    // its tile is expected to stay without an image.
    raw.insert("media", QJsonArray{QJsonObject{{"id", 11}, {"display_name", "Frente"}, {"display_url", "/uploads/repair/frente.svg"}},
                                   QJsonObject{{"id", 12}, {"display_name", "Del equipo"}, {"url", "file:///etc/hostname"}}});
    AppDatabase::shared().cacheRepairJob(7, raw);
    // This queued sale naming job sheet 7 is the source of the local invoice row and its
    // waiting-to-sync text.
    AppDatabase::shared().enqueueOutbox(QStringLiteral("S-7"), QStringLiteral("sell"), QStringLiteral(R"({"repair_job_sheet_id":7})"));

    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        RepairJobDetailController controller(*session, *nav);
        controller.setJob(jobOf(*AppDatabase::shared().cachedRepairJob(7)));
        RepairJobDetailView page(controller);
        // The height lets one grab hold all the cards, because the checks below look each of them
        // up in that picture.
        page.resize(1100, 3000);
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        // The panic rows and the photo come from separate server replies, so both are waited for
        // before the grab; a picture taken sooner could lack either.
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(page.findChild<QPushButton*>(QStringLiteral("panicView_0")) != nullptr, 20000);
        RemoteImage* photo = page.findChild<RemoteImage*>(QStringLiteral("mediaImage_0"));
        ASSERT_TRUE(photo);
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(photo->hasImage(), 20000);
        QCoreApplication::processEvents();
        const QImage shot = page.grab().toImage();
        EXPECT_FALSE(orbel::test::saveScreenshot(shot, QStringLiteral(ORBEL_SCREENSHOT_DIR), QStringLiteral("repair-cards") + suffix).isEmpty());

        const QStringList texts = orbel::test::visibleTexts(&page);
        // The shop's own texts as written; the program's in the chosen language.
        const std::initializer_list<const char*> spanish{
            "Informe Panic vinculado", "2 hallazgos", "Informe Panic", "0 hallazgos", "Ver informe", "Desvincular",
            "Firma del cliente", "Firmada · 1 dic 2026, 10:05", "Borrar firma", "Reemplazar", "Facturas vinculadas",
            "Factura local vinculada", "Pendiente de sincronización con el servidor", "Ver", "Fotos del equipo"};
        // One entry shorter than the Spanish list: the line with the signing date is checked in
        // Spanish only.
        const std::initializer_list<const char*> arabic{
            "تقرير الانهيار المرتبط", "2 نتائج", "تقرير الانهيار", "0 نتائج", "عرض التقرير", "إلغاء الربط",
            "توقيع العميل", "مسح التوقيع", "استبدال", "الفواتير المرتبطة",
            "فاتورة محلية مرتبطة", "بانتظار المزامنة مع الخادم", "عرض", "صور الجهاز"};
        // Expected in both languages, including "Partial", which comes from the invoice's
        // payment_status.
        for (const char* expected : {"iPhone 13", "A15", "F-50", "Partial", "Frente", "Del equipo"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
        for (const char* expected : rtl ? arabic : spanish)
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
        // One pair of actions: the analysis without an id has none.
        EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("panicView_1")));

        // The served photo is drawn; the local file's tile is the placeholder.
        const QRect served = rectIn(photo, &page);
        // More than a third of the tile must match: a tile of 120 by 120 has 14400 pixels and
        // needs over 4800. The local file's tile below may have fewer than 20, which leaves room
        // for stray pixels.
        EXPECT_GT(count(shot, served, QColor(0x2f, 0x6f, 0xd6)), served.width() * served.height() / 3);
        auto* local = page.findChild<RemoteImage*>(QStringLiteral("mediaImage_1"));
        EXPECT_FALSE(local->hasImage());
        EXPECT_LT(count(shot, rectIn(local, &page), QColor(0x2f, 0x6f, 0xd6)), 20);

        // The signature row sits on its own fill.
        auto* signature = page.findChild<RepairSignatureBlock*>();
        ASSERT_TRUE(signature);
        const QRect signatureRect = rectIn(signature, &page);
        // The tolerance is 4 instead of the default 30, so that shades near the fill, such as the
        // card around it, are less likely to count.
        EXPECT_GT(count(shot, signatureRect, RepairSignatureBlock::fill(dark), 4), signatureRect.width() * signatureRect.height() / 3);

        // Arabic mirrors a panic row: the buttons stand at the left, the title at the right.
        QWidget* title = page.findChild<QLabel*>(QStringLiteral("panicTitle_0"));
        QWidget* view = page.findChild<QPushButton*>(QStringLiteral("panicView_0"));
        // Both sides are booleans: in Spanish the button is right of the title, so false must
        // equal rtl false; in Arabic it is left of it, so true must equal true.
        EXPECT_EQ(view->mapTo(&page, QPoint(0, 0)).x() < title->mapTo(&page, QPoint(0, 0)).x(), rtl);
        // Latin titles keep to the page's leading edge too.
        EXPECT_EQ(inkOnTheRight(shot, rectIn(page.findChild<QLabel*>(QStringLiteral("panicTitle_1")), &page)), rtl);

        for (const char* name : {"repairPanicCard", "repairSignatureBlock", "repairInvoiceCard", "repairMediaCard"}) {
            QWidget* card = page.findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_TRUE(card) << name;
            // The picture is of the whole page, so the card's offset in it is passed along to find
            // the card's texts at the right pixels.
            const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(card, shot, card->mapTo(&page, QPoint(0, 0)));
            EXPECT_TRUE(faint.isEmpty()) << name << ": " << orbel::test::describe(faint);
            const QList<orbel::test::ScreenFinding> clipped = orbel::test::clippedTexts(card);
            EXPECT_TRUE(clipped.isEmpty()) << name << ": " << orbel::test::describe(clipped);
        }
    }
}

} // namespace

} // namespace repairtest
