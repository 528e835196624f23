// The customer display's content as real widgets offscreen: the three panes
// with the customer's texts, the advertisement video played to its end and
// looped, and pictures of each pane in Spanish and Arabic.
#include "display/CustomerAdLayer.h"
#include "display/CustomerDisplayController.h"
#include "display/CustomerDisplaySession.h"
#include "display/CustomerDisplaySettings.h"
#include "display/CustomerDisplayView.h"
#include "display/LoopingAdVideo.h"

#include "core/POSCartLine.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "ui/AppAppearance.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QMediaPlayer>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Only the name, price and quantity vary; the other fields are fixed values these tests do not
// look at. A new UUID on each call keeps two otherwise equal lines distinct.
POSCartLine cartLine(const QString& name, double price, double qty)
{
    return POSCartLine(QUuid::createUuid(), 1, 1, name, QString(), price, std::nullopt, qty, std::nullopt, false,
                       std::nullopt, std::nullopt, QString(), std::nullopt, QStringLiteral("fixed"), 0);
}

// A landscape advertisement picture with soft colours, as a shop would make.
QString makePicture(const QTemporaryDir& dir, const QString& name, const QColor& from, const QColor& to)
{
    QImage image(1600, 900, QImage::Format_RGB32);
    QPainter painter(&image);
    // The gradient runs from corner to corner, so pixels near the upper left stay close to the
    // first colour. The screenshot test samples one of them.
    QLinearGradient gradient(0, 0, 1600, 900);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(120);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("2×1"));
    // The painter has to finish before the image is saved, so that all drawing is in it.
    painter.end();
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

// Puts the sample video under a name of the test's choosing. QFile::copy does not overwrite, so
// the name must still be free in that folder.
QString copyVideo(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(QFile::copy(QStringLiteral(ORBEL_DISPLAY_FIXTURES "/ad.mp4"), path));
    return path;
}

// Joins a real session, settings, controller and view without the host window. Tests publish to
// the session or change the settings, then read the labels that result.
class CustomerDisplayViewTest : public ::testing::Test
{
protected:
    // Removing the key before the settings are built makes them load defaults. The thank-you time
    // of one hour keeps that pane from running out in the middle of a test.
    void SetUp() override
    {
        QSettings().remove(QLatin1String(CustomerDisplaySettings::settingsKey));
        settings = std::make_unique<CustomerDisplaySettings>();
        session.setThankYouDuration(std::chrono::hours(1));
    }

    // The view goes first because it was built on the controller. The language is shared by the
    // process, so it returns to Spanish even after a test that stopped early.
    void TearDown() override
    {
        view.reset();
        controller.reset();
        AppAppearance::shared().setLanguage(AppLang::es);
    }

    // The view as the window shows it, with its rotation left to the test.
    CustomerDisplayView& show()
    {
        controller = std::make_unique<CustomerDisplayController>(session, *settings);
        // With the timer stopped, advertisements change only through tick() or when a video ends,
        // so the tests do not depend on the interval.
        controller->rotationTimer().stop();
        view = std::make_unique<CustomerDisplayView>(*controller);
        view->resize(1100, 720);
        view->show();
        return *view;
    }

    // Gives "<hidden>" both for a missing label and for one that is hidden or lies on a hidden
    // pane. An empty text therefore means a visible label with nothing in it.
    QString text(const char* name) const
    {
        auto* label = view->findChild<QLabel*>(QLatin1String(name));
        return label && label->isVisibleTo(view.get()) ? label->text() : QStringLiteral("<hidden>");
    }

    // Returns the texts of all labels sharing the name, in child order and whether visible or not.
    // It serves the sale rows, where each line repeats the same names.
    QStringList texts(const char* name) const
    {
        QStringList out;
        for (QLabel* label : view->findChildren<QLabel*>(QLatin1String(name)))
            out.append(label->text());
        return out;
    }

    // Members are destroyed in reverse order, so the session and settings declared here outlive
    // the controller and view that refer to them.
    CustomerDisplaySession session;
    std::unique_ptr<CustomerDisplaySettings> settings;
    std::unique_ptr<CustomerDisplayController> controller;
    std::unique_ptr<CustomerDisplayView> view;
};

} // namespace

TEST_F(CustomerDisplayViewTest, SalePaneListsEveryLineWithItsAmountAndTheTotal)
{
    show();
    // The lines add up to 5 + 6.50 = 11.50 while the published total is 1234.5, so the pane must
    // show the total it is given and not a sum of its own.
    session.publish(QString(), {cartLine(QStringLiteral("Cable USB-C"), 5, 1), cartLine(QStringLiteral("Funda"), 3.25, 2)},
                    1234.5);
    EXPECT_EQ(view->currentPane()->objectName(), QStringLiteral("salePane"));
    // No customer: the greeting heads the column.
    EXPECT_EQ(text("saleTitle"), QStringLiteral("Bienvenido"));
    EXPECT_EQ(text("saleCaption"), QStringLiteral("Su compra"));
    EXPECT_EQ(texts("lineName"), (QStringList{"Cable USB-C", "Funda"}));
    EXPECT_EQ(texts("lineQty"), (QStringList{QStringLiteral("1 ×"), QStringLiteral("2 ×")}));
    // Each amount is price times quantity: 3.25 × 2 gives $6.50.
    EXPECT_EQ(texts("lineTotal"), (QStringList{"$5.00", "$6.50"}));
    EXPECT_EQ(text("saleTotalLabel"), QStringLiteral("Total"));
    EXPECT_EQ(text("saleTotal"), QStringLiteral("$1,234.50"));

    // A second publish replaces the cart. The single row expected below shows that the two earlier
    // ones are gone, and the customer's name takes the place of the greeting.
    session.publish(QStringLiteral("Ana Pérez"), {cartLine(QStringLiteral("Cable USB-C"), 5, 3)}, 15);
    EXPECT_EQ(text("saleTitle"), QStringLiteral("Ana Pérez"));
    EXPECT_EQ(texts("lineTotal"), QStringList{"$15.00"});
    EXPECT_EQ(text("saleTotal"), QStringLiteral("$15.00"));
}

TEST_F(CustomerDisplayViewTest, TheIdleScreenGreetsInTheShopsNameAndTheChosenLanguage)
{
    settings->setShopName(QStringLiteral("Tienda Sol"));
    // Each row gives a language with the greeting, note and total label it must produce. The texts
    // are UTF-8 and are converted with fromUtf8 before they are compared.
    const struct {
        AppLang lang;
        const char* welcome;
        const char* note;
        const char* total;
    } cases[] = {{AppLang::es, "Bienvenido a Tienda Sol", "Lo atendemos en caja", "Total"},
                 {AppLang::en, "Welcome to Tienda Sol", "We will serve you at the till", "Total"},
                 {AppLang::ar, "أهلاً بكم في Tienda Sol", "نخدمكم عند الصندوق", "الإجمالي"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.lang).toStdString());
        // The language is set before show(), so the view is built in it.
        AppAppearance::shared().setLanguage(c.lang);
        show();
        EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("welcomeTitle"))->text(), QString::fromUtf8(c.welcome));
        EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("welcomeNote"))->text(), QString::fromUtf8(c.note));
        session.publish(QString(), {cartLine(QStringLiteral("Cable"), 1234.5, 1)}, 1234.5);
        EXPECT_EQ(text("saleTotalLabel"), QString::fromUtf8(c.total));
        // The amount keeps the same digits and separators in all three languages; only its label
        // is translated.
        EXPECT_EQ(text("saleTotal"), QStringLiteral("$1,234.50"));
        // An empty cart without a celebration leads back to the idle pane, so the next language
        // starts from the welcome text.
        session.publish(QString(), {}, 0);
    }
    // A greeting the shop wrote itself stays as written.
    settings->setWelcome(QStringLiteral("Hola"));
    // The language is still Arabic and the shop name is still set, yet neither alters a greeting
    // the shop has written.
    EXPECT_EQ(settings->greeting(), QStringLiteral("Hola"));
}

TEST_F(CustomerDisplayViewTest, ThanksPaneShowsWhatTheSaleHasAndLeavesOutTheRest)
{
    show();
    session.publish(QStringLiteral("Ana"), {cartLine(QStringLiteral("Cable"), 5, 1)}, 5);
    // The celebration carries its own total, so the pane shows 1234.5 and not the 5 of the cart
    // published just before.
    session.celebrate(QStringLiteral("F-0042"), 1234.5, QStringLiteral("Ana"));
    session.publish(QString(), {}, 0); // the counter clears its cart
    // Clearing the cart must not end the thanks, because the counter does so right after a sale.
    EXPECT_EQ(view->currentPane()->objectName(), QStringLiteral("thanksPane"));
    EXPECT_EQ(text("thanksTitle"), QStringLiteral("Gracias"));
    EXPECT_EQ(text("thanksCustomer"), QStringLiteral("Ana"));
    EXPECT_EQ(text("thanksInvoice"), QStringLiteral("F-0042"));
    EXPECT_EQ(text("thanksTotal"), QStringLiteral("$1,234.50"));

    // A second celebration replaces the first at once. Empty texts hide their labels, so the
    // earlier customer and invoice cannot linger.
    session.celebrate(QString(), 3, QString());
    EXPECT_EQ(text("thanksCustomer"), QStringLiteral("<hidden>"));
    EXPECT_EQ(text("thanksInvoice"), QStringLiteral("<hidden>"));
    EXPECT_EQ(text("thanksTotal"), QStringLiteral("$3.00"));
}

TEST_F(CustomerDisplayViewTest, IdlePaneGreetsWithTheStoredWelcome)
{
    settings->setWelcome(QStringLiteral("Hola, bienvenido"));
    show();
    EXPECT_EQ(view->currentPane()->objectName(), QStringLiteral("idlePane"));
    EXPECT_EQ(text("welcomeTitle"), QStringLiteral("Hola, bienvenido"));
    EXPECT_EQ(text("welcomeNote"), QStringLiteral("Lo atendemos en caja"));
    // This change comes after the view is built, so the label must follow the settings without a
    // new publish or another show().
    settings->setWelcome(QStringLiteral("Buenas tardes"));
    EXPECT_EQ(text("welcomeTitle"), QStringLiteral("Buenas tardes"));
    // No advertisement: the gradient, no player.
    EXPECT_TRUE(view->idleAds()->shownPath().isEmpty());
    EXPECT_EQ(view->idleAds()->video(), nullptr);
}

TEST_F(CustomerDisplayViewTest, AVideoAmongOthersPlaysToItsEndAndMovesOn)
{
    QTemporaryDir dir;
    const QString video = copyVideo(dir, QStringLiteral("promo.mp4"));
    const QString picture = makePicture(dir, QStringLiteral("promo.png"), QColor(30, 90, 160), QColor(20, 40, 70));
    // The video comes first, so it holds index 0 and the picture index 1, as the checks below
    // expect.
    settings->setAdPaths({video, picture});
    show();
    LoopingAdVideo* player = view->idleAds()->video();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->player(), nullptr);
    // Silent: no audio output at all.
    EXPECT_EQ(player->player()->audioOutput(), nullptr);
    // Ticks pass over a playing video.
    controller->tick();
    EXPECT_EQ(controller->adIndex(), 0);
    // The rotation timer is stopped and the tick was passed over, so this move can only come from
    // the video reaching its end. The wait is long because the clip plays in real time.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(controller->adIndex(), 1, 30000);
    EXPECT_EQ(view->idleAds()->shownPath(), picture);
    // The player may be let go a little after the picture appears, so this is polled and not
    // checked once.
    ORBEL_TRY_VERIFY(view->idleAds()->video() == nullptr);
}

TEST_F(CustomerDisplayViewTest, ALoneVideoLoopsAndEachPaneStartsItsOwnPlayer)
{
    QTemporaryDir dir;
    // The name has two endings, and the last one decides that it is a video.
    const QString video = copyVideo(dir, QStringLiteral("promo.MOV.mp4"));
    settings->setAdPaths({video});
    show();
    LoopingAdVideo* idle = view->idleAds()->video();
    ASSERT_NE(idle, nullptr);
    // The spy is attached before the event loop gets to run the clip, so the first restart is
    // counted as well.
    QSignalSpy restarted(idle, &LoopingAdVideo::restarted);
    // Two restarts show that the loop goes on; a single one could come from a video that repeats
    // just once.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(restarted.count() >= 2, 30000);
    // With one advertisement there is nowhere to move on to, so the index stays at 0 while the
    // player keeps running.
    EXPECT_EQ(controller->adIndex(), 0);
    EXPECT_EQ(idle->player()->playbackState(), QMediaPlayer::PlayingState);

    // The sale pane has its own player; the idle one is gone.
    session.publish(QString(), {cartLine(QStringLiteral("Cable"), 5, 1)}, 5);
    ORBEL_TRY_VERIFY(view->idleAds()->video() == nullptr);
    ASSERT_NE(view->saleAds()->video(), nullptr);
    EXPECT_EQ(view->saleAds()->shownPath(), video);
}

TEST_F(CustomerDisplayViewTest, APictureThatCannotBeDecodedIsPassedByLikeAnyOther)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing flushes the bytes, so the view finds the whole file when it tries to read it.
    file.close();
    const QString picture = makePicture(dir, QStringLiteral("ok.png"), Qt::darkGreen, Qt::black);
    settings->setAdPaths({broken, picture});
    show();
    // A picture that fails to decode still takes its turn: it remains the shown path until the
    // next tick.
    EXPECT_EQ(view->idleAds()->shownPath(), broken);
    const QImage shot = view->idleAds()->grab().toImage();
    // With nothing to paint, the layer stays black near its corner and does not fall back to the
    // idle gradient.
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::black));
    controller->tick();
    EXPECT_EQ(view->idleAds()->shownPath(), picture);
}

TEST_F(CustomerDisplayViewTest, ScreenshotsOfEachPaneInSpanishAndArabic)
{
    AppAppearance::installOnApplication();
    QTemporaryDir dir;
    // A single picture keeps the background the same in every shot, since there is nothing to
    // rotate to.
    settings->setAdPaths(
        {makePicture(dir, QStringLiteral("promo.png"), QColor(200, 120, 40), QColor(90, 30, 110))});
    settings->setShopName(QStringLiteral("Tienda Sol"));
    for (const AppLang lang : {AppLang::es, AppLang::ar}) {
        const bool rtl = lang == AppLang::ar;
        const QString suffix = rtl ? QStringLiteral("-ar") : QStringLiteral("-es");
        SCOPED_TRACE(suffix.toStdString());
        AppAppearance::shared().setLanguage(lang);
        show();
        // The direction comes from the language set above, so the whole view is mirrored for
        // Arabic.
        EXPECT_EQ(view->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // Waits for the layout to settle, then checks one pane for cut texts, expected texts and
        // contrast, and saves its picture. It returns that picture so the caller can sample
        // pixels.
        const auto shoot = [&](const QString& name, const QStringList& expected) {
            // New rows are laid out once their posted events have run.
            const bool whole = QTest::qWaitFor([&] { return orbel::test::clippedTexts(view.get()).isEmpty(); }, 5000);
            // The texts are measured again after the wait, so a failure message lists what is
            // still cut off and not just that time ran out.
            const auto cut = orbel::test::clippedTexts(view.get());
            EXPECT_TRUE(whole && cut.isEmpty()) << orbel::test::describe(cut);
            // The saved file and the contrast check use this same grab, so a finding matches what
            // the file shows.
            const QImage picture = view->grab().toImage();
            const QString saved =
                orbel::test::saveScreenshot(picture, QStringLiteral(ORBEL_SCREENSHOT_DIR), name + suffix);
            EXPECT_FALSE(saved.isEmpty());
            const QStringList shown = orbel::test::visibleTexts(view.get());
            for (const QString& text : expected)
                EXPECT_TRUE(shown.contains(text)) << name.toStdString() << ": " << text.toStdString();
            const auto low = orbel::test::contrastFindings(view.get(), picture);
            EXPECT_TRUE(low.isEmpty()) << orbel::test::describe(low);
            return picture;
        };

        const QImage idle = shoot(QStringLiteral("display-idle"),
                                  rtl ? QStringList{"أهلاً بكم في Tienda Sol", "نخدمكم عند الصندوق"}
                                      : QStringList{"Bienvenido a Tienda Sol", "Lo atendemos en caja"});
        // The advertisement fills the window behind the card.
        EXPECT_NE(idle.pixelColor(20, 20), QColor::fromRgbF(0.07f, 0.08f, 0.10f));

        QList<POSCartLine> cart;
        // Quantities run 2, 3, 1 and repeat: for i = 1, 1 % 3 + 1 is 2, which gives the "2 ×"
        // looked for below.
        for (int i = 1; i <= 12; ++i)
            cart.append(cartLine(QStringLiteral("Producto de muestra %1").arg(i), 2.5 * i, i % 3 + 1));
        session.publish(QStringLiteral("María Fernanda López"), cart, 1234.5);
        shoot(QStringLiteral("display-sale"), {"María Fernanda López", rtl ? "مشترياتكم" : "Su compra",
                                              "Producto de muestra 1", rtl ? "الإجمالي" : "Total", "$1,234.50",
                                              QStringLiteral("2 ×")});
        // The column of the sale sits on the trailing side.
        QWidget* column = view->findChild<QWidget*>(QStringLiteral("saleColumn"));
        ASSERT_NE(column, nullptr);
        // The column's left edge is mapped into the view's coordinates, because its own x() counts
        // from its parent. Left of the middle is the trailing side only when reading from right to
        // left.
        const bool columnOnLeft = column->mapTo(view.get(), QPoint()).x() < view->width() / 2;
        EXPECT_EQ(columnOnLeft, rtl);

        // The thanks must be started before the cart is cleared, since an empty cart on its own
        // would lead to the idle pane.
        session.celebrate(QStringLiteral("F-0042"), 1234.5, QStringLiteral("María Fernanda López"));
        session.publish(QString(), {}, 0);
        shoot(QStringLiteral("display-thanks"), {rtl ? "شكراً لكم" : "Gracias", "María Fernanda López", "F-0042", "$1,234.50"});
        // The thanks would last an hour here, so a new sale is published to end them. Emptying
        // that cart then leaves the session idle for the next language.
        session.publish(QString(), {cartLine(QStringLiteral("x"), 1, 1)}, 1);
        session.publish(QString(), {}, 0);
        // Both are dropped before the language changes, the view first because it refers to the
        // controller, so the next round builds a new pair.
        view.reset();
        controller.reset();
    }
}
