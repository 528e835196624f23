/*
 * Drives the date field and its pop-up card with mouse clicks and reads the result back from the
 * field. The fixture's make() shows a field in a window, open() clicks the field's button, and
 * click() and clickDay() press buttons on the card, so they need make() and open() before them.
 * The suite runs in New York time, which gives the daylight saving cases fixed answers. Expected
 * texts are Spanish unless a test sets another language, and those tests put Spanish back through
 * a scope guard. The last test needs no widgets and checks the month grid's arithmetic.
 */
#include "ui/AppAppearance.h"
#include "ui/OrbelCalendarCard.h"
#include "ui/OrbelCalendarField.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// A zone with daylight saving: clocks go 02:00 -> 03:00 on 10 March 2024
// and 02:00 -> 01:00 on 3 November 2024.
struct CalendarFixture : ::testing::Test {
    // Owns the field through Qt's parent link, so `field` is a plain pointer that is null until
    // make() runs. A widget takes one layout, so make() is for one call in each test.
    QWidget window;
    OrbelCalendarField* field = nullptr;

    static void SetUpTestSuite()
    {
        // tzset() makes the C library take up the new TZ. It runs before the suite's first test,
        // so the dates the tests build are already in this zone.
        qputenv("TZ", "America/New_York");
        ::tzset();
    }

    void make(const QDateTime& date, bool showsTime, const QString& title = QStringLiteral("Desde"))
    {
        AppAppearance::installOnApplication();
        auto* layout = new QVBoxLayout(&window);
        field = new OrbelCalendarField(title, date, showsTime, &window);
        layout->addWidget(field);
        window.resize(360, 120);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void open() { QTest::mouseClick(field->findChild<QAbstractButton*>("calendarButton"), Qt::LeftButton); }
    void click(const char* name)
    {
        auto* b = field->card()->findChild<QAbstractButton*>(QString::fromLatin1(name));
        // A fatal failure leaves only this helper; the test that called it goes on with its next
        // line.
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void clickDay(int day)
    {
        // Days are those of the month the card shows, not of the selected date; a day that month
        // does not have gives null.
        QAbstractButton* b = field->card()->dayButton(day);
        ASSERT_NE(b, nullptr) << day;
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

TEST_F(CalendarFixture, PicksADayInTheNextMonthKeepingTheTime)
{
    // The 20 seconds are there to be dropped: choosing a day keeps the hour and minute and sets
    // the seconds to zero, so 14:35:20 becomes 14:35:00.
    make(QDateTime(QDate(2024, 1, 31), QTime(14, 35, 20)), true);
    QSignalSpy spy(field, &OrbelCalendarField::dateChanged);
    EXPECT_EQ(field->dateText(), OrbelCalendarField::prettyDate(QDate(2024, 1, 31)));
    EXPECT_TRUE(field->dateText().contains("31"));
    EXPECT_TRUE(field->dateText().contains("2024"));
    EXPECT_EQ(field->timeText(), "14:35");

    open();
    ASSERT_TRUE(field->isOpen());
    EXPECT_EQ(field->card()->monthTitleText(), "Enero 2024");
    // Starting from the 31st shows that stepping by month lands in February and does not run over
    // into March.
    click("nextMonth");
    EXPECT_EQ(field->card()->monthTitleText(), "Febrero 2024");
    EXPECT_EQ(spy.count(), 0); // browsing changes nothing
    EXPECT_NE(field->card()->dayButton(29), nullptr); // leap year
    EXPECT_EQ(field->card()->dayButton(30), nullptr);

    clickDay(20);
    EXPECT_EQ(field->date(), QDateTime(QDate(2024, 2, 20), QTime(14, 35, 0)));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(field->isOpen()); // choosing a day does not close the card
    EXPECT_EQ(field->card()->headerText(), OrbelCalendarField::prettyDate(QDate(2024, 2, 20)));

    // Browse away, close, reopen: the grid is back on the date's month.
    click("nextMonth");
    click("nextMonth");
    EXPECT_EQ(field->card()->monthTitleText(), "Abril 2024");
    field->card()->hide();
    // The field's date is still 20 February, so reopening must start from it and not from April,
    // the month last browsed.
    open();
    EXPECT_EQ(field->card()->monthTitleText(), "Febrero 2024");
}

TEST_F(CalendarFixture, DaylightSavingGapLandsOnTheNextExistingTime)
{
    // 02:30 exists on 1 March but not on 10 March, when the clock jumps from 02:00 to 03:00. The
    // result is the first time after the gap, 03:00, not 02:30 moved on by an hour to 03:30.
    make(QDateTime(QDate(2024, 3, 1), QTime(2, 30)), true);
    open();
    clickDay(10);
    const QDateTime d = field->date();
    EXPECT_EQ(d.date(), QDate(2024, 3, 10));
    EXPECT_EQ(d.time(), QTime(3, 0));
    EXPECT_EQ(field->timeText(), "3:00");

    // A repeated hour takes its first occurrence (still daylight time).
    const QDateTime repeated = OrbelCalendarField::atTime(QDate(2024, 11, 3), 1, 30);
    EXPECT_EQ(repeated.time(), QTime(1, 30));
    // Daylight time is four hours behind UTC, so 01:30 is 05:30 UTC. The second 01:30, in standard
    // time, would give 06:30.
    EXPECT_EQ(repeated.toUTC().time(), QTime(5, 30));
}

TEST_F(CalendarFixture, ChipsMoveTheDateAndTheGrid)
{
    // A date years back makes sure that each chip has to move the grid as well. The field shows no
    // time here, yet the hour and minute are still carried over.
    make(QDateTime(QDate(2020, 6, 3), QTime(14, 35, 20)), false);
    open();
    click("yesterdayChip");
    const QDate yesterday = QDate::currentDate().addDays(-1);
    EXPECT_EQ(field->date(), QDateTime(yesterday, QTime(14, 35, 0)));
    // The title is worked out from yesterday's date because yesterday may lie in the previous
    // month.
    EXPECT_EQ(field->card()->monthTitleText(), OrbelCalendarField::monthTitle(yesterday));
    click("tomorrowChip");
    EXPECT_EQ(field->date().date(), QDate::currentDate().addDays(1));
    click("todayChip");
    EXPECT_EQ(field->date().date(), QDate::currentDate());
    // Today is ringed only while not selected; the selected day is filled.
    QAbstractButton* today = field->card()->dayButton(QDate::currentDate().day());
    ASSERT_NE(today, nullptr);
    EXPECT_TRUE(field->isOpen());
}

TEST_F(CalendarFixture, SteppersWrapWithoutCarrying)
{
    make(QDateTime(QDate(2024, 5, 3), QTime(0, 59)), true);
    open();
    // Minutes and hours each turn in their own circle: 00:59 plus a minute is 00:00, not 01:00,
    // and 00:59 minus an hour is 23:59 on the same day.
    click("minutePlus");
    EXPECT_EQ(field->date(), QDateTime(QDate(2024, 5, 3), QTime(0, 0)));
    click("minuteMinus");
    EXPECT_EQ(field->date(), QDateTime(QDate(2024, 5, 3), QTime(0, 59)));
    click("hourMinus");
    EXPECT_EQ(field->date(), QDateTime(QDate(2024, 5, 3), QTime(23, 59)));
    click("hourPlus");
    EXPECT_EQ(field->date(), QDateTime(QDate(2024, 5, 3), QTime(0, 59)));
    // The card pads the hour to two digits, whereas the field's own text does not, as "3:00" in
    // the daylight saving test shows.
    EXPECT_EQ(field->card()->findChild<QLabel*>("hourValue")->text(), "00");
    EXPECT_EQ(field->card()->findChild<QLabel*>("minuteValue")->text(), "59");
}

// A card destroyed while its field lives (a window teardown, a parent
// deleting its popups) must leave nothing that reaches it: a stepper kept
// alive elsewhere does nothing, the field still paints, and the next open
// builds a new card.
TEST_F(CalendarFixture, OutlivesItsDestroyedCard)
{
    const QDateTime start(QDate(2024, 5, 3), QTime(10, 20));
    make(start, true);
    open();
    ASSERT_TRUE(field->isOpen());
    QPointer<QAbstractButton> stepper = field->card()->findChild<QAbstractButton*>("minutePlus");
    ASSERT_NE(stepper, nullptr);
    // A card deletes its children with itself, so the button is moved to the window to survive.
    // The QPointer would turn null if it were deleted all the same.
    stepper->setParent(&window);
    QPointer<OrbelCalendarCard> card = field->card();
    delete card.data();
    // The field must notice the deletion by itself: a stale pointer here would be followed by
    // isOpen() and by the next open.
    EXPECT_EQ(field->card(), nullptr);
    EXPECT_FALSE(field->isOpen());

    ASSERT_FALSE(stepper.isNull());
    // The click still sends its signal, but with the card gone nothing may change the date.
    stepper->click();
    EXPECT_EQ(field->date(), start);
    field->setDate(start.addSecs(3600)); // repaints the field, refreshes no card
    field->repaint();

    open();
    ASSERT_NE(field->card(), nullptr);
    ASSERT_TRUE(field->isOpen());
    click("minutePlus");
    // 10:20 plus 3600 seconds is 11:20, and one press makes 11:21. So the new card starts from the
    // date that was set while there was no card.
    EXPECT_EQ(field->date(), QDateTime(QDate(2024, 5, 3), QTime(11, 21)));
    EXPECT_EQ(field->card()->findChild<QLabel*>("minuteValue")->text(), "21");
}

TEST_F(CalendarFixture, HeaderTitleAndTimeRow)
{
    make(QDateTime(QDate(2024, 5, 3), QTime(9, 5)), false, QString());
    // isVisibleTo() asks whether the label itself is hidden within the field, whatever the state
    // of the window.
    EXPECT_FALSE(field->findChild<QLabel*>("calendarTitle")->isVisibleTo(field));
    open();
    // Without a time row the steppers still exist and are only hidden, so findChild() returns a
    // button here.
    EXPECT_EQ(field->card()->findChild<QAbstractButton*>("hourPlus")->isVisible(), false);
}

// The month grid's heading names the weekdays in the chosen language, Sunday
// first, each within its column.
TEST_F(CalendarFixture, WeekdayHeadingSpeaksTheChosenLanguage)
{
    const struct {
        AppLang lang;
        QStringList names;
    } cases[] = {
        {AppLang::es, {"Dom", "Lun", "Mar", "Mié", "Jue", "Vie", "Sáb"}},
        {AppLang::en, {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
        {AppLang::ar, {"الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت"}},
    };
    // Runs on every way out, including the early return of a failed ASSERT, so Arabic does not
    // leak into the tests that follow.
    const auto restore = qScopeGuard([] { AppAppearance::shared().setLanguage(AppLang::es); });
    make(QDateTime(QDate(2024, 5, 3), QTime(9, 5)), false);
    for (const auto& c : cases) {
        AppAppearance::shared().setLanguage(c.lang);
        delete field->card(); // the card takes its words when it is made
        open();
        ASSERT_TRUE(field->isOpen());
        QStringList shown;
        for (int i = 0; i < 7; ++i) {
            // The names count columns, not dates: weekday-0 is Sunday and weekday-6 Saturday in
            // all three languages.
            const QLabel* label = field->card()->findChild<QLabel*>(QStringLiteral("weekday-%1").arg(i));
            ASSERT_NE(label, nullptr);
            shown << label->text();
            // Guards against clipped names: the text as drawn in the label's own font must fit the
            // width the column gave it.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
        }
        EXPECT_EQ(shown, c.names) << shown.join(u' ').toStdString();
    }
}

// The card's own words follow the interface's language.
TEST_F(CalendarFixture, ChipsAndTimeCaptionFollowTheLanguage)
{
    // Set before the card is made, since a card takes its words at that moment.
    AppAppearance::shared().setLanguage(AppLang::ar);
    const auto restore = qScopeGuard([] { AppAppearance::shared().setLanguage(AppLang::es); });
    make(QDateTime(QDate(2024, 5, 3), QTime(9, 5)), true);
    open();
    EXPECT_EQ(field->card()->findChild<QAbstractButton*>("todayChip")->text(), QStringLiteral("اليوم"));
    EXPECT_EQ(field->card()->findChild<QAbstractButton*>("yesterdayChip")->text(), QStringLiteral("أمس"));
    EXPECT_EQ(field->card()->findChild<QAbstractButton*>("tomorrowChip")->text(), QStringLiteral("غداً"));
    QStringList captions;
    // The caption is searched for by its text among all the card's labels, so the test does not
    // depend on the label's name.
    for (const QLabel* label : field->card()->findChildren<QLabel*>())
        captions << label->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("الوقت"))) << captions.join(u',').toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("Hora")));
}

TEST(CalendarMath, MonthCells)
{
    struct Case {
        QDate month;
        int leading;
        int days;
        int total;
    };
    // The day within `month` does not matter. Blanks before the 1st follow its weekday, counted
    // from Sunday as 0, and the total is filled up to whole weeks: March 2025 has 6 + 31 = 37
    // cells, so 42.
    const Case cases[] = {
        {QDate(2024, 9, 10), 0, 30, 35}, // starts on a Sunday: no blanks
        {QDate(2025, 3, 31), 6, 31, 42}, // 31 days from a Saturday: six rows
        {QDate(2024, 2, 1), 4, 29, 35},  // leap February
        {QDate(2023, 2, 1), 3, 28, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.month.toString(Qt::ISODate).toStdString());
        const auto cells = OrbelCalendarField::monthCells(c.month);
        EXPECT_EQ(cells.size(), c.total);
        int leading = 0;
        // The size check ends the loop on a grid with no days at all.
        while (leading < cells.size() && !cells.at(leading))
            ++leading;
        EXPECT_EQ(leading, c.leading);
        EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [](const auto& d) { return d.has_value(); }), c.days);
        EXPECT_EQ(cells.at(leading)->day(), 1);
    }
    // Only the first letter of each word changes; digits and the dots of abbreviations stay as
    // they are.
    EXPECT_EQ(OrbelCalendarField::capitalizeWords("mié. 3 ene. 2024"), "Mié. 3 Ene. 2024");
    EXPECT_EQ(OrbelCalendarField::monthTitle(QDate(2024, 9, 1)), "Septiembre 2024");
}

} // namespace
