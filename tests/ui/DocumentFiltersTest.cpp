/*
 * Tests the filter values of the document lists, the sheet that edits them, the button that opens
 * it and the strip of amounts. DocumentFilters turns a range index and two dates into the
 * start_date and end_date entries of a query. The sheet works on the caller's DocumentFilters
 * through a pointer and writes each choice at once, so Apply and Close both leave the choices in
 * place and differ in whether `applied` is emitted. In the sheet tests, open() must come before
 * child(), pick() and badge(), and options are picked by their Spanish titles.
 */
#include "ui/AppAppearance.h"
#include "ui/DocumentFilterSheet.h"
#include "ui/DocumentFilters.h"
#include "ui/FilterLaunchButton.h"
#include "ui/FilterSummaryStrip.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectPopup.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Starts from an empty map, so the result holds only what applyDates() wrote. Passing the time and
// the first weekday keeps the result free of the clock and the locale.
QMap<QString, QString> dates(const DocumentFilters& f, const QDateTime& now, Qt::DayOfWeek first = Qt::Monday)
{
    QMap<QString, QString> q;
    f.applyDates(q, now, first);
    return q;
}

// Changes the index alone and does not check it, so tests can also pass numbers that stand for no
// range.
DocumentFilters withRange(int range)
{
    DocumentFilters f;
    f.rangeIndex = range;
    return f;
}

TEST(DocumentFilters, RangesGiveTheirDays)
{
    const QDateTime wed(QDate(2024, 5, 15), QTime(10, 0)); // a Wednesday
    struct Case {
        int range;
        QDateTime now;
        Qt::DayOfWeek first;
        const char* start;
        const char* end;
    };
    // By index: 0 is today, 1 yesterday, 2 the week so far and 3 the month so far. Weeks and
    // months end on the current day, not on their last one. For Wednesday 15 May the week starts
    // on the 13th when Monday comes first and on the 12th when Sunday does; on the first day of a
    // week or month, start and end are the same.
    const Case cases[] = {
        {0, wed, Qt::Monday, "2024-05-15", "2024-05-15"},
        {1, wed, Qt::Monday, "2024-05-14", "2024-05-14"},
        {1, QDateTime(QDate(2024, 3, 1), QTime(0, 5)), Qt::Monday, "2024-02-29", "2024-02-29"},
        {2, wed, Qt::Monday, "2024-05-13", "2024-05-15"},
        {2, wed, Qt::Sunday, "2024-05-12", "2024-05-15"},
        {2, QDateTime(QDate(2024, 5, 13), QTime(9, 0)), Qt::Monday, "2024-05-13", "2024-05-13"},
        {3, wed, Qt::Monday, "2024-05-01", "2024-05-15"},
        {3, QDateTime(QDate(2024, 6, 1), QTime(9, 0)), Qt::Monday, "2024-06-01", "2024-06-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const auto q = dates(withRange(c.range), c.now, c.first);
        EXPECT_EQ(q.value("start_date"), c.start);
        EXPECT_EQ(q.value("end_date"), c.end);
    }
}

TEST(DocumentFilters, CustomAllAndUnknownRanges)
{
    // Index 5 takes the two dates the filters hold. Only their days are sent, and a start later
    // than the end is neither swapped nor refused.
    DocumentFilters custom = withRange(5);
    custom.dateFrom = QDateTime(QDate(2024, 5, 20), QTime(23, 0));
    custom.dateTo = QDateTime(QDate(2024, 5, 2), QTime(1, 0));
    auto q = dates(custom, QDateTime::currentDateTime());
    EXPECT_EQ(q.value("start_date"), "2024-05-20"); // sent as they are
    EXPECT_EQ(q.value("end_date"), "2024-05-02");

    // Index 4 means all dates, and 6 and -1 match no range. None of them gives bounds, and entries
    // already in the query are left alone, not removed.
    for (int range : {4, 6, -1}) {
        SCOPED_TRACE(range);
        QMap<QString, QString> held{{"start_date", "x"}, {"end_date", "y"}, {"page", "2"}};
        withRange(range).applyDates(held);
        EXPECT_EQ(held.value("start_date"), "x");
        EXPECT_EQ(held.value("end_date"), "y");
        EXPECT_EQ(withRange(range).dateBounds().has_value(), false);
    }
    // An index other than 4 counts as a filter in use even when it gives no dates.
    EXPECT_EQ(withRange(6).activeCount(), 1);
    EXPECT_EQ(withRange(-1).activeCount(), 1);

    // A range that has dates does replace what the query held.
    QMap<QString, QString> replaced{{"start_date", "x"}};
    withRange(0).applyDates(replaced);
    EXPECT_NE(replaced.value("start_date"), "x");
}

TEST(DocumentFilters, DefaultsCountsAndEquality)
{
    const DocumentFilters f;
    EXPECT_EQ(f.rangeIndex, 4);
    EXPECT_EQ(f.activeCount(), 0);
    EXPECT_FALSE(f.dateBounds().has_value());
    // The custom dates are filled in from the start, 30 days apart at the same time of day,
    // although the default range does not use them.
    EXPECT_EQ(f.dateFrom.date(), f.dateTo.date().addDays(-30));
    EXPECT_EQ(f.dateFrom.time(), f.dateTo.time());

    // The same values SheetFixture starts with: the month so far and nothing else, hence a count
    // of one.
    const DocumentFilters sales(3, std::nullopt, QDateTime::currentDateTime(), {}, 0, {}, {}, {});
    EXPECT_EQ(sales.activeCount(), 1);
    ASSERT_TRUE(sales.dateBounds().has_value());
    const QDate today = QDate::currentDate();
    EXPECT_EQ(sales.dateBounds()->start, QDate(today.year(), today.month(), 1).toString("yyyy-MM-dd"));
    EXPECT_EQ(sales.dateBounds()->end, today.toString("yyyy-MM-dd"));

    DocumentFilters all;
    // Six settings give six: the range counts once, however many dates it holds, and a negative
    // location id counts like any other that is not 0.
    all.rangeIndex = 5;
    all.paymentStatus = "paid";
    all.locationId = -3;
    all.shippingStatus = "packed";
    all.source = "api";
    all.documentStatus = "received";
    EXPECT_EQ(all.activeCount(), 6);

    DocumentFilters a;
    DocumentFilters b = a;
    EXPECT_EQ(a, b);
    // Equality looks at the full date and time, so one millisecond makes two filters differ even
    // where the query would send the same day.
    b.dateTo = b.dateTo.addMSecs(1);
    EXPECT_NE(a, b);
}

TEST(DocumentFilters, DayTextIsAsciiInAnyLanguage)
{
    // Qt writes Arabic-Indic digits for this locale, so a text built with the default locale would
    // not match the expected one.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString text = DocumentFilters::dayText(QDateTime(QDate(2024, 1, 5), QTime(8, 0)));
    EXPECT_EQ(text, "2024-01-05");
    // The default locale belongs to the whole process, so it is set again for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}

struct SheetFixture : ::testing::Test {
    // Declared before `sheet` because members are destroyed in reverse order: the sheet, which
    // points to these filters, has to go first.
    DocumentFilters filters{3, std::nullopt, QDateTime::currentDateTime(), {}, 0, {}, {}, {}};
    std::unique_ptr<DocumentFilterSheet> sheet;

    void open(DocumentFilterSheet::Kind kind, QList<NamedRef> locations = {{7, "Central"}, {9, "David"}})
    {
        AppAppearance::installOnApplication();
        // A second open() in one test replaces the sheet and deletes the earlier one, while the
        // filters carry over.
        sheet = std::make_unique<DocumentFilterSheet>(kind, &filters, locations);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }

    template <typename T>
    T* child(const char* name) const
    {
        // ASSERT cannot be used in a function that returns a value, so a missing child is reported
        // here and null is returned.
        T* w = sheet->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Opens a select and clicks the row with `title`, as a user would.
    void pick(const char* selectName, const QString& title)
    {
        auto* select = child<OrbelSelect>(selectName);
        QTest::mouseClick(select, Qt::LeftButton);
        ASSERT_TRUE(select->isOpen());
        // The rows belong to the popup's list, so the select has to be open before they can be
        // found and clicked.
        QListView* list = select->popup()->list();
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QModelIndex i = list->model()->index(r, 0);
            if (i.data().toString() == title) {
                // visualRect() is in the viewport's coordinates, so the click goes to the viewport
                // and not to the list itself. The search ends here, as the click may close the
                // popup.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(i).center());
                return;
            }
        }
        FAIL() << "no row " << title.toStdString();
    }

    QString badge() const
    {
        auto* l = sheet->findChild<QLabel*>("activeBadge");
        // A hidden badge reads as an empty text, whatever its label still holds, so tests can
        // compare one value for both cases.
        return l->isVisibleTo(sheet.get()) ? l->text() : QString();
    }
};

TEST_F(SheetFixture, CardsFollowTheKind)
{
    // Each kind adds to the expenses' three cards: purchases have a fourth for their status, sales
    // two more for shipping and origin.
    open(DocumentFilterSheet::Kind::expenses);
    EXPECT_EQ(sheet->cardTitles(), (QStringList{"Periodo", "Estado de pago", "Sucursal"}));
    EXPECT_EQ(sheet->findChild<QLabel*>("sheetSubtitle")->text(), "Afina la lista de gastos");
    open(DocumentFilterSheet::Kind::purchases);
    EXPECT_EQ(sheet->cardTitles().last(), "Estado compra");
    EXPECT_EQ(sheet->cardTitles().size(), 4);
    open(DocumentFilterSheet::Kind::sales);
    EXPECT_EQ(sheet->cardTitles(), (QStringList{"Periodo", "Estado de pago", "Sucursal", "Envío", "Origen"}));
    EXPECT_EQ(sheet->findChild<QLabel*>("sheetTitle")->text(), "Filtros");
    // cardTitles() gives the title as written, while the label on the card shows it in capitals.
    EXPECT_EQ(sheet->findChildren<QLabel*>("cardTitle").first()->text(), "PERIODO");
    // The fifth card, alone on its row, takes the row's whole width.
    const QList<QWidget*> cards = sheet->findChildren<QWidget*>("filterCard");
    ASSERT_EQ(cards.size(), 5);
    // A card across the whole row is about twice as wide as one of a pair; asking for more than
    // one and a half times leaves room for margins and spacing.
    EXPECT_GT(cards.last()->width(), cards.first()->width() * 3 / 2);
}

TEST_F(SheetFixture, PickingWritesTheFiltersAndApplyCloses)
{
    open(DocumentFilterSheet::Kind::sales);
    QSignalSpy applied(sheet.get(), &DocumentFilterSheet::applied);
    QSignalSpy edited(sheet.get(), &DocumentFilterSheet::filtersEdited);
    // The month range the filters start with is already one filter in use. The four picks below
    // bring the badge to 5, with one filtersEdited for each.
    EXPECT_EQ(badge(), "1");
    EXPECT_FALSE(child<OrbelCalendarField>("dateFromField")->isVisible());

    pick("paymentSelect", "Pagadas");
    pick("locationSelect", "David");
    pick("shippingSelect", "Enviado");
    pick("originSelect", "OrbelPos escritorio");
    // The filters hold the codes for the query, not the titles on screen: "Pagadas" is stored as
    // "paid", and a location as its id.
    EXPECT_EQ(filters.paymentStatus, "paid");
    EXPECT_EQ(filters.locationId, 9);
    EXPECT_EQ(filters.shippingStatus, "shipped");
    EXPECT_EQ(filters.source, "orbelpos-mac");
    EXPECT_EQ(badge(), "5");
    EXPECT_EQ(edited.count(), 4);

    // "Personalizado" shows the two dates with the values the filters hold.
    pick("periodSelect", "Personalizado");
    EXPECT_EQ(filters.rangeIndex, 5);
    auto* from = child<OrbelCalendarField>("dateFromField");
    EXPECT_TRUE(from->isVisible());
    EXPECT_EQ(from->date(), filters.dateFrom);
    // A day chosen in the field reaches the filters at once, before Apply.
    from->chooseDay(QDate(2024, 2, 10));
    EXPECT_EQ(filters.dateFrom.date(), QDate(2024, 2, 10));
    // Leaving the custom range only hides the date fields. The chosen day stays in the filters,
    // unused until that range is picked again.
    pick("periodSelect", "Semana");
    EXPECT_FALSE(from->isVisible());
    EXPECT_EQ(filters.dateFrom.date(), QDate(2024, 2, 10)); // kept

    QTest::mouseClick(child<QPushButton>("applyButton"), Qt::LeftButton);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_FALSE(sheet->isVisible());
    // The result lets code that ran the sheet as a dialog tell Apply from a dismissal.
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(SheetFixture, ReturnApplies)
{
    open(DocumentFilterSheet::Kind::purchases);
    QSignalSpy applied(sheet.get(), &DocumentFilterSheet::applied);
    pick("purchaseStatusSelect", "Solicitado");
    EXPECT_EQ(filters.documentStatus, "ordered");
    sheet->activateWindow();
    child<QPushButton>("applyButton")->setFocus();
    // The key goes to the sheet and not to the button, so this covers the dialog's own handling of
    // Return.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SheetFixture, ClearResetsToAllDatesAndStaysOpen)
{
    open(DocumentFilterSheet::Kind::sales);
    pick("paymentSelect", "Parciales");
    // The spy is made after the pick, so it sees only what the clear button sends.
    QSignalSpy cleared(sheet.get(), &DocumentFilterSheet::cleared);
    QTest::mouseClick(child<QPushButton>("clearButton"), Qt::LeftButton);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(filters.rangeIndex, 4); // "Todas", not the list's initial "Mes"
    EXPECT_TRUE(filters.paymentStatus.isEmpty());
    EXPECT_EQ(filters.activeCount(), 0);
    EXPECT_EQ(badge(), "");
    // The selects have to be set back along with the filters, or the sheet would go on showing
    // choices that no longer apply.
    EXPECT_EQ(child<OrbelSelect>("periodSelect")->displayText(), "Todas");
    EXPECT_EQ(child<OrbelSelect>("paymentSelect")->displayText(), "Todos");
}

TEST_F(SheetFixture, CloseKeepsChangesWithoutCallbacks)
{
    open(DocumentFilterSheet::Kind::expenses);
    QSignalSpy applied(sheet.get(), &DocumentFilterSheet::applied);
    QSignalSpy cleared(sheet.get(), &DocumentFilterSheet::cleared);
    pick("paymentSelect", "Pendientes");
    QTest::mouseClick(child<QPushButton>("closeButton"), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(applied.count() + cleared.count(), 0);
    // The pick was written when it was made and closing does not undo it; with neither signal
    // sent, the owner is not told.
    EXPECT_EQ(filters.paymentStatus, "due");
}

TEST_F(SheetFixture, LocationsMissingOrEmpty)
{
    // Set before open(), because the sheet takes its first display from the filters it is given.
    filters.locationId = 42; // a location no longer in the store
    open(DocumentFilterSheet::Kind::sales, {});
    auto* loc = child<OrbelSelect>("locationSelect");
    EXPECT_EQ(loc->displayText(), "Todas");
    EXPECT_EQ(loc->choices().size(), 1);
    // Showing "Todas" for an id that is not in the list must not write back: the filter keeps 42
    // although no row stands for it.
    EXPECT_EQ(filters.locationId, 42);
}

TEST(FilterLaunchButton, ShowsTheCountAndOpens)
{
    AppAppearance::installOnApplication();
    // The language is shared by the process, so it is set here and not taken from whatever ran
    // before.
    AppAppearance::shared().setLanguage(AppLang::es);
    FilterLaunchButton button;
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.show();
    EXPECT_EQ(button.text(), "Filtros");
    // Zero and negative counts both show no badge.
    for (const auto& [count, text] : {std::pair{0, ""}, {-2, ""}, {1, "1"}, {6, "6"}}) {
        button.setCount(count);
        EXPECT_EQ(button.badgeText(), QString::fromLatin1(text)) << count;
    }
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    AppAppearance::shared().setLanguage(AppLang::en);
    // The existing button follows the change of language; it does not have to be made again.
    EXPECT_EQ(button.text(), "Filters");
}

TEST(FilterSummaryStrip, TwoDecimalsAfterTheDollar)
{
    FilterSummaryStrip strip;
    // The order is total, paid, due. Thousands are grouped, and the minus sign of a negative
    // amount goes before the dollar sign: -5 gives "-$5.00".
    strip.setAmounts(1234.5, 0, -5);
    EXPECT_EQ(strip.totalText(), "$1,234.50");
    EXPECT_EQ(strip.paidText(), "$0.00");
    EXPECT_EQ(strip.dueText(), "-$5.00");
}

} // namespace
