/*
 * Starts the program against a fake server and, for each look in a shared table, pictures the
 * splash, the shell, the sync pane, About and Help. One program instance lives through all the
 * looks and is restyled in place, while the splash, About and Help widgets are built anew in each
 * pass. A shared helper checks page brightness and label legibility and stores the picture; the
 * test adds checks on mirroring, clipped text and text direction. The session and the account
 * replies must be in place before the program starts, and a look must be worn before that pass
 * creates its widgets.
 */
#include "AppTestSupport.h"

#include "app/AboutOrbelView.h"
#include "app/HelpOrbelView.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/OrbelSplashView.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "ui/AppNav.h"
#include "store/AppDatabase.h"
#include "ui/AppAppearance.h"
#include "ui/L10n.h"

#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>

using orbel::test::FakeBackend;

namespace {

// Pictures `widget`: a screen that follows the look (`mode` given) has a
// dark page in the dark look and a light one in the light look (the splash
// and About are dark in both), and each of `mustRead` (labels by name) reads
// against what is painted behind it.
void save(QWidget& widget, const QString& name, std::optional<AppThemeMode> mode, const QStringList& mustRead = {})
{
    // Delivers pending layout and paint events first, so the picture shows the widget's current
    // state.
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor page = orbel::test::pageColour(image);
    // The limits leave a gap on purpose wide enough that a mid-grey page of 0.5 fails in either
    // look. Without a mode neither comparison holds and the brightness is not checked.
    if (mode == AppThemeMode::dark) {
        EXPECT_LT(page.lightnessF(), 0.3) << name.toStdString() << ": page " << page.name().toStdString();
    } else if (mode == AppThemeMode::light) {
        EXPECT_GT(page.lightnessF(), 0.7) << name.toStdString() << ": page " << page.name().toStdString();
    }
    const QStringList unread = orbel::test::unreadableLabels(&widget, image, mustRead);
    EXPECT_TRUE(unread.isEmpty()) << name.toStdString() << ": " << unread.join(QStringLiteral("; ")).toStdString();
    // An empty result means that the picture was not stored. The checks above do not stop the
    // function, so a screen that fails them is still saved for inspection.
    EXPECT_FALSE(orbel::test::saveScreenshot(image, QStringLiteral(ORBEL_SCREENSHOT_DIR), name).isEmpty())
        << name.toStdString();
}

} // namespace

using ScreenshotTest = apptest::ProgramTest;

TEST_F(ScreenshotTest, SplashShellSyncPaneAboutAndHelpInLightDarkSpanishAndArabic)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-shot"));
    apptest::serveAccount(server, QJsonArray{"pos.view", "sell.view", "customer.view", "purchase.view", "expense.view"});
    OrbelPosApp app;
    app.window().resize(1280, 800);
    app.window().show();
    // The window shows other content before the shell, so the content's type is what tells that
    // start-up is over.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr, 30000);
    AppDatabase::shared().enqueueOutbox(QStringLiteral("shot-1"), QStringLiteral("sell"), QStringLiteral("{\"invoice_no\":\"F-0042\"}"));

    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        OrbelSplashView simple(QStringLiteral("Verificando sesión…"), false);
        simple.resize(1100, 700);
        simple.show();
        // Waits for the entrance to reach its end value; a picture taken earlier would catch the
        // splash partway.
        ORBEL_TRY_COMPARE(simple.entrance(), 1.0);
        save(simple, QStringLiteral("splash") + suffix, std::nullopt);
        OrbelSplashView meter(QStringLiteral("Descargando catálogo…"), true);
        meter.resize(1100, 700);
        meter.show();
        ORBEL_TRY_COMPARE(meter.entrance(), 1.0);
        save(meter, QStringLiteral("splash-meter") + suffix, std::nullopt);

        // The previous pass left the program in the sync section, so each pass returns to the
        // counter before the shell is pictured.
        app.nav().setSection(AppSection::pos);
        ORBEL_TRY_VERIFY(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr);
        save(app.window(), QStringLiteral("shell") + suffix, look.mode);
        const bool rtl = look.rtl();
        // The header reads from the right in Arabic: the mark's side swaps
        // with the account chip's.
        QWidget* chip = app.window().findChild<QWidget*>(QStringLiteral("userChip"));
        QWidget* posTab = app.window().findChild<QWidget*>(QStringLiteral("tab_pos"));
        ASSERT_TRUE(chip && posTab);
        // With the chip at x 1100 and the tab at x 200 the comparison is false, as a left-to-right
        // look requires; in Arabic the chip must have the smaller x.
        EXPECT_EQ(chip->mapToGlobal(QPoint(0, 0)).x() < posTab->mapToGlobal(QPoint(0, 0)).x(), rtl);
        EXPECT_TRUE(orbel::test::visibleTexts(&app.window()).contains(QStringLiteral("OrbelPos")));
        app.nav().setSection(AppSection::sync);
        // The pane of an earlier pass may still wait for deletion, hidden.
        const auto paneShown = [&app] {
            // All panes of that name are searched, because a lookup of a single one could return
            // the hidden leftover.
            for (QWidget* pane : app.window().findChildren<QWidget*>(QStringLiteral("syncPane"))) {
                if (pane->isVisible())
                    return true;
            }
            return false;
        };
        ORBEL_TRY_VERIFY(paneShown());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
        // No keyring answers here: the pane says where the data's key lies,
        // in the look's language, readable on its card.
        save(app.window(), QStringLiteral("sync") + suffix, look.mode);
        EXPECT_TRUE(paneShown());
        for (QWidget* pane : app.window().findChildren<QWidget*>(QStringLiteral("syncPane"))) {
            if (!pane->isVisible())
                continue;
            // The pane is pictured on its own, so that label positions inside it match the image
            // being examined.
            const QImage picture = pane->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QStringList unread = orbel::test::unreadableLabels(
                pane, picture, {QStringLiteral("keyringNoticeTitle"), QStringLiteral("keyringNoticeText")});
            EXPECT_TRUE(unread.isEmpty()) << suffix.toStdString() << ": " << unread.join(u';').toStdString();
            EXPECT_TRUE(orbel::test::visibleTexts(pane).contains(L10n::t(QStringLiteral("sync.keyring.title"))))
                << suffix.toStdString();
        }

        AboutOrbelView about;
        about.show();
        save(about, QStringLiteral("about") + suffix, std::nullopt, {QStringLiteral("aboutName"), QStringLiteral("aboutVersion")});
        EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("aboutName"))->text(), QStringLiteral("OrbelPos"));
        const auto cutAbout = orbel::test::clippedTexts(&about);
        EXPECT_TRUE(cutAbout.isEmpty()) << orbel::test::describe(cutAbout);
        {
            // The maker's name keeps its full stop on its right in every
            // reading direction: "Orbel.", never ".Orbel".
            auto* footer = about.findChild<QLabel*>(QStringLiteral("aboutFooter"));
            ASSERT_TRUE(footer);
            const QString text = footer->text();
            const qsizetype name = text.indexOf(QStringLiteral("Orbel."));
            ASSERT_GE(name, 0) << text.toStdString();
            // Lays the text out again with the label's own font and direction, since a QLabel does
            // not tell where each character falls. A width of 1000 is meant to keep the text on
            // one line, the only one examined.
            QTextLayout layout(text, footer->font());
            QTextOption option;
            option.setTextDirection(footer->layoutDirection());
            layout.setTextOption(option);
            layout.beginLayout();
            layout.createLine().setLineWidth(1000);
            layout.endLayout();
            const QTextLine line = layout.lineAt(0);
            // "Orbel." starts at `name`, so its last letter is at name + 4 and the stop at name +
            // 5. If the name starts at 0, the x positions before characters 4, 5 and 6 must
            // increase from left to right.
            const int stop = int(name + 5);
            EXPECT_LT(line.cursorToX(stop), line.cursorToX(stop + 1)) << "the stop runs leftwards";
            EXPECT_LT(line.cursorToX(int(name + 4)), line.cursorToX(stop)) << "the stop is left of the name's last letter";
        }
        HelpOrbelView help{QString()};
        help.resize(860, 620);
        help.show();
        save(help, QStringLiteral("help") + suffix, look.mode, {QStringLiteral("helpTitle")});
        // The number of help topics is fixed here, so adding or removing one means changing this
        // figure too.
        EXPECT_EQ(help.findChild<QListWidget*>(QStringLiteral("helpList"))->count(), 21);
        EXPECT_FALSE(help.findChild<QLabel*>(QStringLiteral("helpTitle"))->text().isEmpty());
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}
