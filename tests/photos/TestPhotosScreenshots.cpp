// Screenshots of the upload panel (waiting, and with received tiles) and of
// the signature sheet's two modes, in light and dark, Spanish and Arabic.
// Each picture is checked for what it must show.
#include "PhotosFixture.h"

#include "photos/MobilePhotoUploadPanel.h"
#include "repair/RepairSignatureSheet.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/SignatureShop.h"
#include "support/ScreenLooks.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace photostest;

namespace {

// Adds picture taking and pixel measuring to the photo fixture. The three helpers chain: save()
// grabs a widget, areaOf() turns one of its children into a rectangle in that picture, and share()
// tells what part of the rectangle is near a given colour. The test compares that share with a
// threshold, so small drawing differences do not fail it.
class PhotosScreenshots : public PhotosFixture
{
protected:
    void TearDown() override
    {
        // The test puts on one look after another and an ASSERT can leave it midway, so the reset
        // belongs here and not at the end of the test body.
        orbel::test::restoreAppearance();
        PhotosFixture::TearDown();
    }

    static QImage save(QWidget& widget, const QString& name)
    {
        return orbel::test::grabScreenshot(widget, QStringLiteral(ORBEL_SCREENSHOT_DIR), name);
    }

    // The area of a child in the grabbed picture of `root` (device pixels).
    static QRect areaOf(QWidget& root, QWidget* child, const QImage& image)
    {
        // A widget is laid out in logical units but grabbed in device pixels. With a ratio of 2, a
        // child at (10, 20) sized 100 x 50 becomes (20, 40) sized 200 x 100. The child must lie
        // below `root`, as mapTo() requires.
        const qreal ratio = image.devicePixelRatio();
        const QRect logical(child->mapTo(&root, QPoint(0, 0)), child->size());
        return QRect((QPointF(logical.topLeft()) * ratio).toPoint(), (QSizeF(logical.size()) * ratio).toSize());
    }

    // Share of the area's pixels close to a colour.
    static double share(const QImage& image, const QRect& area, const QColor& colour)
    {
        // Looks at every second pixel both ways, about a quarter of the area: 10 x 10 pixels give
        // 5 x 5 = 25 samples. QRect::right() and bottom() are the last pixels inside, hence the
        // `<=`.
        int hits = 0, total = 0;
        for (int x = area.left(); x <= area.right(); x += 2) {
            for (int y = area.top(); y <= area.bottom(); y += 2) {
                // The area must lie inside the picture: outside it pixelColor() gives an invalid
                // colour whose channels read 0, which would count as black.
                const QColor c = image.pixelColor(x, y);
                ++total;
                // All three channels must be within 23 of the target. For black, (23, 23, 23)
                // counts and (24, 0, 0) does not, so mid-grey edge pixels count neither as black
                // nor as white.
                if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24
                    && std::abs(c.blue() - colour.blue()) < 24)
                    ++hits;
            }
        }
        // An empty area gives 0 and not a division by zero, so a "greater than" check on it fails.
        return total ? double(hits) / total : 0;
    }
};

TEST_F(PhotosScreenshots, PanelAndSignatureSheetInLightDarkSpanishArabic)
{
    SyncEngine::shared().setTokenProvider([] { return QString(); });
    // The sheet's phone mode asks for no link while the monitor reports no connection.
    SyncEngine::shared().monitor()->deliver(true);
    QList<QJsonObject> jobs{QJsonObject{{"id", 71}, {"job_sheet_no", "JS-0071"}}};
    orbel::test::SignatureShop shop(server, jobs);
    AppAppearance::installOnApplication();

    // Two photos and a PDF received under the session with tiles.
    startSession(QStringLiteral("tiles"), QStringLiteral("expense"), true);
    // This red is the colour looked for in the tiles further down; the green of the second photo
    // is far outside the tolerance.
    exchange(rawUpload(png(120, 80, QColor(220, 30, 30)), "puerta.png"));
    exchange(rawUpload(png(120, 80, QColor(30, 160, 60)), "pantalla.png"));
    ASSERT_EQ(bridge->photos().size(), 2);

    // The photos are uploaded once, before the loop. The waiting panel uses a session of its own,
    // so "tiles" still holds both photos on the next pass.
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        // Waiting: no address yet.
        bridge->setAddressProvider([] { return std::optional<QString>(); });
        // Stops the session left by startSession() or by the previous pass, so the waiting panel
        // has to start its own while the provider gives no address.
        bridge->stop(bridge->activeSession());
        MobilePhotoUploadPanel waiting(*bridge, QStringLiteral("vacia"), QStringLiteral("repair"), false);
        waiting.resize(760, 260);
        waiting.show();
        ORBEL_TRY_VERIFY(bridge->error().has_value());
        const QImage waitingImage = save(waiting, QStringLiteral("panel-waiting") + suffix);
        QWidget* waitingFace = waiting.findChild<QWidget*>(QStringLiteral("photoPanelQRWaiting"));
        ASSERT_TRUE(waitingFace->isVisible());
        // A drawn code is far above this limit: the ready panel below must show more than 25 %
        // black in the same kind of measure.
        EXPECT_LT(share(waitingImage, areaOf(waiting, waitingFace, waitingImage), Qt::black), 0.02)
            << "no code is drawn while the address is missing";
        // Comparing with `rtl` checks both directions in one line: the face starts in the right
        // half for Arabic and in the left half for Spanish.
        EXPECT_EQ(waitingFace->mapTo(&waiting, QPoint(0, 0)).x() > waiting.width() / 2, rtl);
        // A strip near the left edge at mid-height, given directly in picture pixels. Its 8 x 20
        // pixels yield 4 x 10 = 40 samples, of which at least 33 must match.
        EXPECT_GT(share(waitingImage, QRect(4, waitingImage.height() / 2 - 10, 8, 20),
                        dark ? QColor(17, 22, 38) : QColor(250, 251, 253)),
                  0.8)
            << "the card follows the scheme";
        waiting.hide();

        // Ready, with the received tiles.
        bridge->setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
        MobilePhotoUploadPanel panel(*bridge, QStringLiteral("tiles"), QStringLiteral("expense"), true);
        panel.resize(760, 380);
        panel.show();
        ORBEL_TRY_VERIFY(!bridge->uploadURL().isEmpty());
        // The address being ready says nothing about the thumbnails, so the tiles are awaited
        // separately before the picture is taken.
        ORBEL_TRY_COMPARE(panel.findChildren<QWidget*>(QStringLiteral("photoTile")).size(), 2);
        const QImage panelImage = save(panel, QStringLiteral("panel-tiles") + suffix);
        auto* qr = panel.findChild<QLabel*>(QStringLiteral("photoPanelQR"));
        // Trims 12 picture pixels from each side to leave the frame out. Asking for over a quarter
        // of both black and white rules out a blank or a solid square.
        const QRect qrArea = areaOf(panel, qr, panelImage).adjusted(12, 12, -12, -12);
        EXPECT_GT(share(panelImage, qrArea, Qt::black), 0.25);
        EXPECT_GT(share(panelImage, qrArea, Qt::white), 0.25);
        const auto tiles = panel.findChildren<QWidget*>(QStringLiteral("photoTile"));
        // Only one of the two photos is red and the order of the found tiles is not relied on, so
        // the largest share decides.
        QList<double> reds;
        for (QWidget* tile : tiles)
            reds.append(share(panelImage, areaOf(panel, tile, panelImage).adjusted(6, 30, -36, -6), QColor(220, 30, 30)));
        EXPECT_GT(*std::max_element(reds.begin(), reds.end()), 0.8) << "the red photo fills its tile";
        EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("photoPanelCount"))->text(), QStringLiteral("2"));
        EXPECT_EQ(qr->mapTo(&panel, QPoint(0, 0)).x() > panel.width() / 2, rtl);

        // The signature sheet: the pad with a stroke, then the phone's code.
        RepairJob job;
        job.id = 71;
        job.number = QStringLiteral("JS-0071");
        job.raw = jobs[0];
        RepairSignatureSheet sheet(job, nullptr, [] { return std::optional<QString>(QStringLiteral("tok")); });
        // With this clock the status poll does not wait in real time.
        sheet.controller().setClock(std::make_shared<ManualSyncClock>());
        sheet.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // Points are fractions of the pad, from 0 to 1, so the stroke does not depend on the
        // canvas size.
        sheet.controller().addStroke({{0.1, 0.5}, {0.3, 0.2}, {0.5, 0.8}, {0.7, 0.3}, {0.9, 0.5}});
        const QImage padImage = save(sheet, QStringLiteral("signature-pad") + suffix);
        QWidget* canvas = sheet.findChild<QWidget*>(QStringLiteral("signatureCanvas"));
        const QRect padArea = areaOf(sheet, canvas, padImage).adjusted(10, 10, -10, -10);
        // The two limits go together: a thin stroke leaves most of the pad white, yet must darken
        // more than 3 samples in 1,000.
        EXPECT_GT(share(padImage, padArea, Qt::white), 0.85) << "the pad stays white";
        EXPECT_GT(share(padImage, padArea, Qt::black), 0.003) << "the ink shows";
        auto* macMode = sheet.findChild<QPushButton*>(QStringLiteral("signatureModeMac"));
        EXPECT_EQ(macMode->mapTo(&sheet, QPoint(0, 0)).x() > sheet.width() / 3, rtl);
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("signatureJobNumber"))->text(), QStringLiteral("JS-0071"));

        sheet.findChild<QPushButton*>(QStringLiteral("signatureModeQR"))->click();
        ORBEL_TRY_VERIFY(!sheet.controller().signURL().isEmpty());
        auto* code = sheet.findChild<QLabel*>(QStringLiteral("signatureQR"));
        ORBEL_TRY_VERIFY(code->isVisible());
        const QImage codeImage = save(sheet, QStringLiteral("signature-phone") + suffix);
        const QRect codeArea = areaOf(sheet, code, codeImage).adjusted(12, 12, -12, -12);
        EXPECT_GT(share(codeImage, codeArea, Qt::black), 0.25);
        EXPECT_GT(share(codeImage, codeArea, Qt::white), 0.25);
        EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("signatureOpenLink"))->isVisible());
        // Closing cancels the status poll started by the phone mode, so it does not run on into
        // the next look.
        sheet.close();
    }
}

} // namespace
