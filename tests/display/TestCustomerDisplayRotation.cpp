// Which advertisement the customer display shows, and where its window goes,
// without widgets: real files under a temporary folder, the real settings.
#include "display/CustomerDisplayController.h"

#include "core/POSCartLine.h"
#include "display/CustomerDisplayHost.h"
#include "display/CustomerDisplaySession.h"
#include "display/CustomerDisplaySettings.h"
#include "support/QtWait.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

namespace {

// Advertisement files from a pattern: 'i' a picture, 'v' a video, 'm' a
// picture whose file is missing.
QStringList makeAds(const QTemporaryDir& dir, const QString& pattern)
{
    // The returned list has one path for each letter of the pattern, so a position in the pattern
    // is also the position in the list. Numbering the files keeps the paths distinct when a kind
    // repeats.
    QStringList paths;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar kind = pattern.at(i);
        const QString path = dir.filePath(QStringLiteral("ad%1.%2").arg(i).arg(kind == u'v' ? "mp4" : "png"));
        // A missing file is still listed, only never created.
        if (kind != u'm') {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // One byte is enough: nothing here decodes the file, it only has to exist.
            file.write("x");
        }
        paths.append(path);
    }
    return paths;
}

POSCartLine oneLine()
{
    return POSCartLine(QUuid::createUuid(), 1, 1, QStringLiteral("Cable"), QString(), 5, std::nullopt, 1, std::nullopt,
                       false, std::nullopt, std::nullopt, QString(), std::nullopt, QStringLiteral("fixed"), 0);
}

} // namespace

TEST(CustomerDisplayRotation, PeriodIsTheIntervalButNeverUnderThreeSeconds)
{
    // The interval is in seconds and the period in milliseconds, held between 3000 and 86400000,
    // which is one day. 2.9 would give 2900 and is raised to 3000. NaN and the infinities need an
    // answer too, because converting them straight to int is undefined.
    const QList<std::pair<double, int>> cases{
        {8, 8000},
        {7.5, 7500},
        {3, 3000},
        {2.9, 3000},
        {1, 3000},
        {0, 3000},
        {-5, 3000},
        {std::numeric_limits<double>::quiet_NaN(), 3000},
        {-std::numeric_limits<double>::infinity(), 3000},
        {std::numeric_limits<double>::infinity(), 86400000},
    };
    for (const auto& [interval, period] : cases)
        EXPECT_EQ(CustomerDisplayController::periodMs(interval), period) << interval;
}

TEST(CustomerDisplayRotation, TheTimerStartsAgainOnlyWhenItsPeriodChanges)
{
    // Settings outlive the object, so the stored key is removed before the settings are created;
    // otherwise a value left by another test would replace the default of 8 seconds checked below.
    QSettings().remove(QLatin1String(CustomerDisplaySettings::settingsKey));
    CustomerDisplaySession session;
    CustomerDisplaySettings settings;
    CustomerDisplayController controller(session, settings);
    QTimer& timer = controller.rotationTimer();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 8000);
    settings.setInterval(2);
    EXPECT_EQ(timer.interval(), 3000);
    // Let some of the period run, then change the interval without changing
    // the period: the period runs on instead of starting again.
    ORBEL_TRY_VERIFY(timer.remainingTime() <= 2800);
    settings.setInterval(1);
    settings.setInterval(0);
    // An inactive QTimer reports -1 as its remaining time, which would pass the next check, so it
    // must be known to be running first.
    EXPECT_TRUE(timer.isActive());
    // Intervals 2, 1 and 0 all give 3000. A restart would have put the remaining time back near
    // 3000, above 2800.
    EXPECT_LE(timer.remainingTime(), 2800);
    settings.setInterval(12);
    EXPECT_EQ(timer.interval(), 12000);
    // A changed period does start afresh, so nearly all of the 12 seconds remain.
    EXPECT_GT(timer.remainingTime(), 11000);
}

TEST(CustomerDisplayRotation, StepsFollowPicturesVideosAndMissingFiles)
{
    // Steps: 't' a tick, 'e' the shown video ends, 'f' the shown video fails,
    // 'r' the last stored advertisement is removed. `indexes` is adIndex after
    // each step; `shown` the number of the advertisement shown at the end.
    struct Case
    {
        const char* name;
        const char* ads;
        int startAt;
        const char* steps;
        // adIndex counts only advertisements whose file exists, while `shown` counts in the whole
        // pattern. With "imi" the first tick gives index 1, which is the third file, and the
        // second tick returns to 0.
        QList<int> indexes;
        int shown;
    };
    // In "iv" the first tick leaves the picture for index 1; the next two change nothing because a
    // video waits for its own end; 'e' wraps to 0 and the last tick goes to 1 again. In "iii",
    // removing a file leaves the index at 2 with two files left. The tick then counts from the
    // last of them, 1, and wraps to 0.
    const QList<Case> cases{
        {"nothing", "", 0, "tt", {0, 0}, -1},
        {"only missing files", "mm", 0, "tt", {0, 0}, -1},
        {"one picture stays", "i", 0, "ttt", {0, 0, 0}, 0},
        {"one video loops", "v", 0, "tte", {0, 0, 0}, 0},
        {"two pictures alternate", "ii", 0, "ttt", {1, 0, 1}, 1},
        {"a missing file is passed over", "imi", 0, "tt", {1, 0}, 0},
        {"picture then video", "iv", 0, "tttet", {1, 1, 1, 0, 1}, 1},
        {"a failing video moves on", "vi", 0, "tft", {0, 1, 0}, 0},
        {"a failing lone video stays", "v", 0, "f", {0}, 0},
        {"an index past the end clamps, then moves on", "iii", 2, "rt", {2, 0}, 0},
        {"past the end onto a video, which then waits", "ivi", 2, "rt", {2, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QStringList paths = makeAds(dir, QString::fromLatin1(c.ads));
        QSettings().remove(QLatin1String(CustomerDisplaySettings::settingsKey));
        CustomerDisplaySession session;
        CustomerDisplaySettings settings;
        settings.setAdPaths(paths);
        CustomerDisplayController controller(session, settings);
        // The steps call tick() by hand; a real timeout in between would add a step of its own.
        controller.rotationTimer().stop();
        // Unlike tick(), advanceAd() also moves on from a video, which is how the "ivi" case gets
        // to index 2.
        for (int i = 0; i < c.startAt; ++i)
            controller.advanceAd();
        ASSERT_EQ(controller.adIndex(), c.startAt);
        QList<int> seen;
        for (const char step : std::string_view(c.steps)) {
            // Read before the step, because the end or failure of a video is reported with the
            // path that was on show at that time.
            const QString shown = controller.shownAd();
            switch (step) {
            case 't':
                controller.tick();
                break;
            case 'e':
                controller.videoEnded(shown);
                break;
            case 'f':
                controller.videoFailed(shown);
                break;
            case 'r': {
                // Only the stored list gets shorter; the file stays on disk, so this differs from
                // the missing-file cases.
                QStringList fewer = settings.adPaths();
                fewer.removeLast();
                settings.setAdPaths(fewer);
                break;
            }
            }
            seen.append(controller.adIndex());
        }
        EXPECT_EQ(seen, c.indexes);
        // Looked up in the original list, which still holds missing and removed entries, so the
        // numbers in the table stay valid.
        EXPECT_EQ(controller.shownAd(), c.shown < 0 ? QString() : paths.at(c.shown));
    }
}

TEST(CustomerDisplayRotation, TheEndOfAVideoNoLongerShownChangesNothing)
{
    QTemporaryDir dir;
    const QStringList paths = makeAds(dir, QStringLiteral("vv"));
    CustomerDisplaySession session;
    CustomerDisplaySettings settings;
    settings.setAdPaths(paths);
    CustomerDisplayController controller(session, settings);
    controller.videoEnded(paths.at(0));
    EXPECT_EQ(controller.adIndex(), 1);
    // A late report for the first video, now that the second is on show. With two files, acting on
    // it would wrap the index back to 0, so staying at 1 shows it was ignored.
    controller.videoEnded(paths.at(0));
    controller.videoFailed(paths.at(0));
    EXPECT_EQ(controller.adIndex(), 1);
}

TEST(CustomerDisplayRotation, PaneFollowsTheSession)
{
    CustomerDisplaySession session;
    // An hour keeps the thank-you from running out during the test, so only the calls below can
    // change the pane.
    session.setThankYouDuration(std::chrono::hours(1));
    CustomerDisplaySettings settings;
    CustomerDisplayController controller(session, settings);
    QSignalSpy changed(&controller, &CustomerDisplayController::changed);
    EXPECT_EQ(controller.pane(), CustomerDisplayController::Pane::idle);
    session.publish(QString(), {oneLine()}, 5);
    EXPECT_EQ(controller.pane(), CustomerDisplayController::Pane::sale);
    session.celebrate(QStringLiteral("F-1"), 5, QString());
    EXPECT_EQ(controller.pane(), CustomerDisplayController::Pane::thanks);
    // The counter empties its cart after a sale; this must not push the thank-you aside.
    session.publish(QString(), {}, 0);
    EXPECT_EQ(controller.pane(), CustomerDisplayController::Pane::thanks);
    EXPECT_GT(changed.count(), 0);
}

TEST(CustomerDisplayRotation, NumbersReadAsOnTheCounterDisplay)
{
    // Amounts are rounded to two decimals, with commas between thousands and the minus sign before
    // the dollar sign.
    const QList<std::pair<double, const char*>> money{
        {5, "$5.00"}, {1234.5, "$1,234.50"}, {1234567.891, "$1,234,567.89"}, {0, "$0.00"}, {-3.5, "-$3.50"}};
    for (const auto& [amount, text] : money)
        EXPECT_EQ(CustomerDisplayController::money(amount), QString::fromUtf8(text));
    // Quantities are rounded to whole units for display only: 2.4 reads as 2 and 2.6 as 3.
    const QList<std::pair<double, const char*>> quantities{{1, "1 ×"}, {2, "2 ×"}, {2.4, "2 ×"}, {2.6, "3 ×"}, {12, "12 ×"}};
    for (const auto& [qty, text] : quantities)
        EXPECT_EQ(CustomerDisplayController::quantity(qty), QString::fromUtf8(text));
}

TEST(CustomerDisplayPlacement, OneScreenGetsItsCornerAndMoreGetFullScreenOnAnother)
{
    using P = CustomerDisplayHost::Placement;
    struct Case
    {
        const char* name;
        QList<QRect> areas;
        // An index into `areas`, or -1 when the main window's screen is not known.
        int main;
        // Holds the index of the chosen screen, the window's rectangle and whether it goes full
        // screen.
        P expected;
    };
    const QRect left(0, 0, 1440, 875);
    const QRect right(1440, 0, 1920, 1050);
    // A single screen gets a window in its lower left corner: on the laptop the top is 25 + 875 -
    // 683 = 217, so the bottom edges meet. The large screen stops at 1100 by 760. With more
    // screens the first one that is not the main one is taken whole, so with three and the main
    // one in the middle it is index 0. Without a screen the result is a default Placement.
    const QList<Case> cases{
        {"laptop screen", {QRect(0, 25, 1440, 875)}, 0, P{0, QRect(0, 25 + 875 - 683, 1037, 683), false}},
        {"large screen: the caps", {QRect(0, 40, 2560, 1400)}, 0, P{0, QRect(0, 40 + 1400 - 760, 1100, 760), false}},
        {"main listed first", {left, right}, 0, P{1, right, true}},
        {"main listed second", {left, right}, 1, P{0, left, true}},
        {"three, main in the middle", {left, right, QRect(3360, 0, 800, 600)}, 1, P{0, left, true}},
        {"no main screen", {left, right}, -1, P{0, left, true}},
        {"no screen at all", {}, -1, P{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CustomerDisplayHost::placement(c.areas, c.main), c.expected);
    }
}
