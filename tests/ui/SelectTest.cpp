/*
 * Drives the select control with synthetic clicks and keys, then checks its filtered rows,
 * selection, signals and drawn pixels. The fixture tests share a setup in which one shown window
 * holds a select over four branches; the others build their own select or query the popup's scheme
 * directly. Rows are read from the list's model, so the titles compared are those left after
 * filtering. Language and theme live in the shared AppAppearance, so a test that changes them must
 * put them back or later tests in the process inherit the change.
 */
#include "ui/AppAppearance.h"
#include "ui/Contrast.h"
#include "ui/OrbelSurface.h"
#include "ui/Icons.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectModel.h"
#include "ui/OrbelSelectPopup.h"
#include "ui/UiTestHelpers.h"

#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include <QScopeGuard>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Ids run from 1 to 4 while rows run from 0 to 3, so an id is one more than its unfiltered row.
// The filter tests rely on the accents, the capitals in "ALMACÉN norte" and the two entries
// without a subtitle.
OrbelSelectChoices branches()
{
    return {
        {1, "Casa Matriz", QStringLiteral("Panamá Centro")},
        {2, "Sucursal David", std::nullopt},
        {3, "Bodega", QStringLiteral("ALMACÉN norte")},
        {4, "Cafetería", std::nullopt},
    };
}

// GoogleTest builds a new fixture for each test, so the selection, the query and the popup start
// fresh every time.
struct SelectFixture : ::testing::Test {
    QWidget window;
    // Owned by window through Qt's parent link, so the fixture does not delete it.
    OrbelSelect* select = nullptr;

    void SetUp() override
    {
        AppAppearance::installOnApplication();
        auto* layout = new QVBoxLayout(&window);
        select = new OrbelSelect("Sucursal", branches(), "building.2", true, &window);
        layout->addWidget(select);
        // The stretch takes the spare height of the 200 pixel window, leaving the select at the
        // top with the 34 pixels checked below.
        layout->addStretch();
        window.resize(320, 200);
        window.show();
        // A failed ASSERT in SetUp skips the test body, so no test clicks into a window that never
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QListView* list() const { return select->popup()->list(); }

    // The row counts what the filter has left, not the position in branches(). visualRect answers
    // in viewport coordinates, so the click must go to the viewport and not to the list itself;
    // the popup has to be open with the row laid out.
    void clickRow(int row)
    {
        const QModelIndex index = list()->model()->index(row, 0);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
    }

    QStringList visibleTitles() const
    {
        QStringList titles;
        for (int r = 0; r < list()->model()->rowCount(); ++r)
            titles << list()->model()->index(r, 0).data().toString();
        return titles;
    }
};

TEST_F(SelectFixture, TypingFiltersAndClickingARowChooses)
{
    // Both spies exist before the first click, so the counts of 1 below cover the opening, the
    // typing and the Return key as well as the choice.
    QSignalSpy changed(select, &OrbelSelect::selectionChanged);
    QSignalSpy chosen(select, &OrbelSelect::chosen);
    EXPECT_EQ(select->displayText(), "Sucursal");
    EXPECT_EQ(select->height(), 34);

    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(select->isOpen());
    QLineEdit* search = select->popup()->searchField();
    // Focus can arrive after the click has returned, so this waits for it instead of checking
    // once.
    ORBEL_TRY_VERIFY(search->hasFocus());
    EXPECT_EQ(visibleTitles().size(), 4);

    orbel::test::typeText(search, QStringLiteral("almacén"));
    // Subtitle matches, in any letter case.
    EXPECT_EQ(visibleTitles(), QStringList{"Bodega"});

    // Return in the search field takes no choice.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(select->isOpen());
    EXPECT_EQ(chosen.count(), 0);

    // Row 0 of the filtered list is "Bodega", id 3. A click resolved against the unfiltered list
    // would choose id 1, "Casa Matriz".
    clickRow(0);
    EXPECT_FALSE(select->isOpen());
    EXPECT_EQ(select->selection().toInt(), 3);
    EXPECT_EQ(select->displayText(), "Bodega");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(chosen.count(), 1);

    // The query is cleared by a choice: reopening lists everything again.
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(select->isOpen());
    EXPECT_TRUE(select->popup()->searchField()->text().isEmpty());
    EXPECT_EQ(visibleTitles().size(), 4);
}

TEST_F(SelectFixture, FilterCasesAndAccents)
{
    QTest::mouseClick(select, Qt::LeftButton);
    QLineEdit* search = select->popup()->searchField();
    struct Case {
        const char* query;
        QStringList titles;
    };
    // Titles and subtitles are both searched: "panamá" finds "Casa Matriz" by its subtitle "Panamá
    // Centro". Letter case is ignored, accents are not. " casa" finds nothing because the leading
    // space is part of the query and no text has a space before "casa".
    const Case cases[] = {
        {"casa", {"Casa Matriz"}},
        {"SUCURSAL", {"Sucursal David"}},
        {"panamá", {"Casa Matriz"}},
        {"panama", {}},            // accents count
        {"cafeteria", {}},         // accents count
        {"a", {"Casa Matriz", "Sucursal David", "Bodega", "Cafetería"}},
        {" casa", {}},             // the query is used as typed
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The popup stays open through the loop, so the previous query has to go first, or "casa"
        // and "SUCURSAL" would run together.
        search->clear();
        orbel::test::typeText(search, QString::fromUtf8(c.query));
        EXPECT_EQ(visibleTitles(), c.titles);
    }
}

TEST_F(SelectFixture, ClosingWithoutAChoiceKeepsTheQuery)
{
    QTest::mouseClick(select, Qt::LeftButton);
    orbel::test::typeText(select->popup()->searchField(), "bod");
    // Hiding the popup directly picks no row, so the clearing that follows a choice does not
    // happen and "bod" still filters on reopening.
    select->popup()->hide();
    EXPECT_FALSE(select->isOpen());
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_EQ(visibleTitles(), QStringList{"Bodega"});
}

// The search row speaks the chosen language, also in a popup opened before
// the language changed.
TEST_F(SelectFixture, TheSearchRowSpeaksTheChosenLanguage)
{
    // The guard also runs when a failed check leaves the test early, so later tests find Spanish
    // again.
    const auto restore = qScopeGuard([] { AppAppearance::shared().setLanguage(AppLang::es); });
    // The same popup serves all three passes. It is first opened in Spanish, so the English and
    // Arabic passes read a popup that existed before the language changed.
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        AppAppearance::shared().setLanguage(lang);
        select->openPopup();
        ORBEL_TRY_VERIFY(select->isOpen());
        const QStringList spanish
            = orbel::test::spanishIn(orbel::test::visibleTexts(select->popup()), {QStringLiteral("Sucursal")});
        // The Spanish pass must find Spanish words, which proves the probe can see them; otherwise
        // the empty results for the other two languages would mean nothing.
        EXPECT_EQ(spanish.isEmpty(), lang != AppLang::es) << spanish.join(u'|').toStdString();
        select->popup()->close();
        ORBEL_TRY_VERIFY(!select->isOpen());
    }
}

TEST_F(SelectFixture, PickingTheSelectedRowAgainStillReports)
{
    select->setSelection(2);
    EXPECT_EQ(select->displayText(), "Sucursal David");
    // Created after setSelection, so the count of 1 comes from the click alone, although the click
    // leaves the id at 2.
    QSignalSpy chosen(select, &OrbelSelect::chosen);
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_TRUE(list()->model()->index(1, 0).data(OrbelSelectModel::SelectedRole).toBool());
    clickRow(1);
    EXPECT_EQ(select->selection().toInt(), 2);
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(select->isOpen());
}

TEST_F(SelectFixture, UnmatchedSelectionShowsThePlaceholderAndNoHighlight)
{
    // No branch has id 99. selected() then returns null, so a caller must check it before reading
    // the choice.
    select->setSelection(99);
    EXPECT_EQ(select->selected(), nullptr);
    EXPECT_EQ(select->displayText(), "Sucursal");
    QTest::mouseClick(select, Qt::LeftButton);
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE(list()->model()->index(r, 0).data(OrbelSelectModel::SelectedRole).toBool());
}

TEST_F(SelectFixture, ListHeightFollowsTheRowCount)
{
    select->setChoices({});
    // An empty list still takes 46 pixels, the height that one row adds in the two-row case below.
    EXPECT_EQ(select->popup()->listHeight(), 46);
    OrbelSelectChoices twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append({i, QStringLiteral("Fila %1").arg(i), std::nullopt});
    select->setChoices(twelve);
    // Twelve rows at the two-row rate would need 12 * 46 + 12 = 564 pixels, so 340 is the ceiling
    // beyond which the list has to scroll.
    EXPECT_EQ(select->popup()->listHeight(), 340);
    EXPECT_GE(select->popup()->listHeight(), 280);
    select->setChoices(branches().mid(0, 2));
    // Two rows give 2 * 46 + 12 = 104, which also shows that the height shrinks again after a
    // longer list.
    EXPECT_EQ(select->popup()->listHeight(), 2 * 46 + 12);
}

TEST_F(SelectFixture, KeyboardPicksFromTheList)
{
    QTest::mouseClick(select, Qt::LeftButton);
    QLineEdit* search = select->popup()->searchField();
    ORBEL_TRY_VERIFY(search->hasFocus());
    // The first Down goes to the search field and brings the list to row 0; the second goes to the
    // list and moves to row 1, which is id 2. Return chooses here, unlike in the search field.
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(select->selection().toInt(), 2);
    EXPECT_FALSE(select->isOpen());
}

// The popup's outline runs all the way round: the search row stays inside
// it instead of painting over its top and sides.
TEST_F(SelectFixture, TheOutlineFramesTheSearchRowToo)
{
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(select->isOpen());
    OrbelSelectPopup* popup = select->popup();
    const QImage image = popup->grab().toImage();
    const int w = image.width();
    const int h = image.height();
    // The field's centre is mapped to the popup because the image is sampled in popup coordinates.
    // Widget and image coordinates agree only at a device pixel ratio of 1.
    const int searchMiddle = popup->searchField()->mapTo(popup, popup->searchField()->rect().center()).y();
    // The bottom edge, away from the search row, serves as the reference, so no outline colour is
    // written into the test.
    EXPECT_EQ(image.pixelColor(w / 2, 0), image.pixelColor(w / 2, h - 1)) << "top edge above the search row";
    EXPECT_EQ(image.pixelColor(0, searchMiddle), image.pixelColor(0, h - 10)) << "left edge beside the search row";
    EXPECT_EQ(image.pixelColor(w - 1, searchMiddle), image.pixelColor(w - 1, h - 10)) << "right edge beside it";
}

TEST(SelectScheme, DarkThemeDrawsThePopupDarkInALightWindow)
{
    AppAppearance::installOnApplication();
    AppAppearance::shared().setMode(AppThemeMode::light);
    EXPECT_FALSE(OrbelSelectPopup::menuSchemeIsDark());
    AppAppearance::shared().setMode(AppThemeMode::dark);
    EXPECT_TRUE(OrbelSelectPopup::menuSchemeIsDark());
    // System mode must count as light here, and it is also the mode left for later tests.
    AppAppearance::shared().setMode(AppThemeMode::system);
    EXPECT_FALSE(OrbelSelectPopup::menuSchemeIsDark());
}

TEST(SelectSymbol, ASelectWithoutASymbolAsksForNoIcon)
{
    // The counter's payment picker sits beside its own glyph and has none.
    OrbelSelect select(QString(), branches(), QString(), false);
    select.setSelection(1);
    select.resize(160, 36);
    // grab() paints the select without showing it, so an icon lookup made while painting has
    // happened before fallbacks() is read.
    const QImage drawn = select.grab().toImage();
    EXPECT_FALSE(drawn.isNull());
    EXPECT_FALSE(Icons::fallbacks().contains(QString()));
}

// The select's symbol and chevron stand out 3:1 from the field in both
// schemes, as icons must.
TEST(SelectSymbol, SymbolAndChevronReadInBothSchemes)
{
    AppAppearance::installOnApplication();
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        AppAppearance::shared().setMode(mode);
        const bool dark = mode == AppThemeMode::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        OrbelSelect select(QStringLiteral("Sucursal"), branches(), QStringLiteral("building.2"), false);
        select.setSelection(1);
        select.resize(240, 36);
        const QImage drawn = select.grab().toImage();
        const QColor fill = OrbelSurface::fieldFill(dark);
        // The strongest pixel of a glyph's box against the field.
        const auto strongest = [&](const QRect& box) {
            // A contrast ratio of 1 means equal colours, so a box where nothing was drawn stays at
            // 1 and fails the check.
            double best = 1;
            // QRect's bottom() and right() are the last pixels inside the box, hence <= in both
            // loops.
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    best = std::max(best, Contrast::ratio(drawn.pixelColor(x, y), fill));
            return best;
        };
        const int h = drawn.height();
        // At 240 by 36 this box covers x 8 to 27 and y 10 to 25; the chevron's covers x 212 to 231
        // and y 11 to 24.
        EXPECT_GE(strongest(QRect(8, h / 2 - 8, 20, 16)), Contrast::kLarge) << "symbol";
        EXPECT_GE(strongest(QRect(drawn.width() - 28, h / 2 - 7, 20, 14)), Contrast::kLarge) << "chevron";
    }
    AppAppearance::shared().setMode(AppThemeMode::system);
}

// The chosen text sits beside the symbol, on the reading side, whichever the
// window's direction: in Arabic at the right, next to the symbol there, not
// across the field by the chevron.
TEST(SelectSymbol, TheTextSitsBesideTheSymbolInBothDirections)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "rtl" : "ltr");
        // With no choices the placeholder is what gets drawn. It is Arabic in both passes, so its
        // side can follow only the layout direction and not the script.
        OrbelSelect select(QStringLiteral("الكل"), {}, QStringLiteral("calendar"), false);
        select.setLayoutDirection(direction);
        select.resize(400, 34);
        const QImage drawn = select.grab().toImage();
        // The light fill is the reference, so this test needs the light scheme to be in force.
        const QColor fill = OrbelSurface::fieldFill(false);
        // The text's ink between the symbol's and the chevron's boxes.
        int from = drawn.width();
        // If no pixel counts as ink, from stays at 400 and to at 0, and the ASSERT below fails
        // instead of letting an empty field pass.
        int to = 0;
        // The margins keep the border, the symbol and the chevron out of the measurement: at 400
        // by 34 it reads x 40 to 359 and y 4 to 29.
        for (int y = 4; y < drawn.height() - 4; ++y) {
            for (int x = 40; x < drawn.width() - 40; ++x) {
                if (Contrast::ratio(drawn.pixelColor(x, y), fill) >= 2.0) {
                    from = std::min(from, x);
                    to = std::max(to, x);
                }
            }
        }
        ASSERT_LT(from, to);
        // All the ink must lie in one half: right of x 200 in Arabic order, left of it otherwise.
        if (direction == Qt::RightToLeft)
            EXPECT_GT(from, drawn.width() / 2) << from << ".." << to;
        else
            EXPECT_LT(to, drawn.width() / 2) << from << ".." << to;
    }
}

} // namespace
