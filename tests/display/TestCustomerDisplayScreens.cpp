// The customer display window on a machine with two screens: it goes full
// screen on the screen that is not the main window's, and stays so.
#include "display/CustomerDisplayHost.h"
#include "display/CustomerDisplaySettings.h"
#include "support/QtWait.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Before the test main builds the application: two offscreen screens.
[[maybe_unused]] const bool kScreensChosen = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ORBEL_TWO_SCREENS, 1);
    return true;
}();

} // namespace

TEST(CustomerDisplayScreens, FullScreenOnTheScreenThatIsNotTheMainWindows)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QMainWindow main;
    main.setScreen(screens.at(0));
    main.setGeometry(100, 100, 900, 600);
    main.show();

    CustomerDisplayHost& host = CustomerDisplayHost::shared();
    host.open();
    QWidget* window = host.window();
    ASSERT_NE(window, nullptr);
    ORBEL_TRY_VERIFY(window->isFullScreen());
    EXPECT_EQ(window->screen(), screens.at(1));
    ORBEL_TRY_COMPARE(window->geometry(), screens.at(1)->geometry());

    // Every later open (each time the counter shows) keeps it full screen there.
    host.open();
    host.open();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->screen(), screens.at(1));
    EXPECT_EQ(window->geometry(), screens.at(1)->geometry());

    // Hidden and opened again: back full screen on the same screen.
    window->hide();
    host.open();
    ORBEL_TRY_VERIFY(window->isVisible());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->screen(), screens.at(1));

    // The main window moved to the second screen: the display takes the first.
    main.setScreen(screens.at(1));
    main.move(screens.at(1)->geometry().topLeft() + QPoint(50, 50));
    ORBEL_TRY_COMPARE(main.screen(), screens.at(1));
    host.open();
    ORBEL_TRY_COMPARE(window->screen(), screens.at(0));
    ORBEL_TRY_VERIFY(window->isFullScreen());
    ORBEL_TRY_COMPARE(window->geometry(), screens.at(0)->geometry());
}
