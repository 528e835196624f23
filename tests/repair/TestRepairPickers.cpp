// The repair editor's pickers: the option select's search and choices, the
// tag field's "@" suggestions, and the customer search's immediate local
// matches, single delayed server search and pick rules.
#include "RepairFixture.h"

#include "backend/AuthSession.h"
#include "pos/CounterController.h"
#include "repair/OrbelRepairSelect.h"
#include "repair/RepairCustomerSearch.h"
#include "repair/RepairOption.h"
#include "repair/RepairPopover.h"
#include "repair/RepairTagField.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "ui/Contrast.h"
#include "ui/OrbelSurface.h"
#include "ui/UiTheme.h"
#include "ui/POSCustomer.h"

#include <QApplication>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using orbel::test::FakeBackend;

namespace repairtest {

// The filter looks for the query anywhere in the name and keeps the options in their order. "tele"
// finds 1, 2 and 3, the second of them in the middle of its name.
TEST(RepairOptionTest, SearchIgnoresCaseButNotAccents)
{
    const QList<RepairOption> options{{1, QStringLiteral("Televisor"), {}},
                                      {2, QStringLiteral("Control de TELEVISIÓN"), {}},
                                      {3, QStringLiteral("Televisión"), {}},
                                      {4, QStringLiteral("Cámara"), {}},
                                      // The same word with a combining accent.
                                      {5, QStringLiteral("Ca\u0301mara trasera"), {}},
                                      {6, QStringLiteral("Modelo 2020"), {}}};
    // "cámara" finds 4 and 5, so a composed accent and a combining one count as the same letter,
    // while plain "camara" finds neither. A query of spaces counts as empty and gives the whole
    // list. "6" finds nothing although an option has that id: names are searched, ids are not.
    struct Case
    {
        const char* query;
        QList<qint64> ids;
    } cases[] = {
        {"tele", {1, 2, 3}},
        {"television", {}},
        {"camara", {}},
        {"cámara", {4, 5}},
        {"   ", {1, 2, 3, 4, 5, 6}},
        {"6", {}},
        {"20", {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        QList<qint64> ids;
        for (const RepairOption& o : RepairOptions::filtered(options, QString::fromUtf8(c.query)))
            ids << o.id;
        EXPECT_EQ(ids, c.ids);
    }
    // Options are equal when their ids are, whatever their names. Code that compares options with
    // == will not notice a renamed one.
    EXPECT_EQ((RepairOption{1, QStringLiteral("a"), {}}), (RepairOption{1, QStringLiteral("b"), {}}));
}

TEST(RepairOptionTest, SelectShowsChoosesAndKeepsItsQuery)
{
    // Counts the calls of the select's callback; the total is checked at the end.
    int selects = 0;
    OrbelRepairSelect select(QStringLiteral("Seleccione"), 0,
                             {{10, QStringLiteral("Pantalla"), {}}, {11, QStringLiteral("Batería"), {}}},
                             QStringLiteral("flag"), [&] { ++selects; });
    select.show();
    EXPECT_EQ(select.selectedName(), QStringLiteral("Seleccione"));
    // Selection 0 means none: the placeholder is shown and does not count as a choice.
    EXPECT_FALSE(select.showsChoice());
    select.setSelection(99);
    // An id no option has: the placeholder, in the text colour.
    EXPECT_EQ(select.selectedName(), QStringLiteral("Seleccione"));
    // showsChoice follows the id that was set, not whether an option with that id was found.
    EXPECT_TRUE(select.showsChoice());

    select.openPopup();
    auto* list = select.popup()->findChild<QListView*>(QStringLiteral("repairSelectList"));
    ASSERT_TRUE(list);
    // The none row first.
    EXPECT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Seleccione"));
    auto* search = select.popup()->findChild<QLineEdit*>(QStringLiteral("repairSelectSearch"));
    // Focus may arrive after openPopup has returned, so it is waited for and not read once.
    ORBEL_TRY_VERIFY(search->hasFocus());
    QTest::keyClicks(search, QStringLiteral("zzz"));
    // The none row is filtered like the others: a query with no match leaves 0 rows, not 1.
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_TRUE(select.popup()->findChild<QWidget*>(QStringLiteral("repairSelectEmpty"))->isVisible());
    // Closing without a choice keeps the query for the next opening.
    select.popup()->hide();
    select.openPopup();
    // The line edit found at the first opening is read again here: the popup is kept between
    // openings, not built anew.
    EXPECT_EQ(search->text(), QStringLiteral("zzz"));
    select.popup()->findChild<QToolButton*>(QStringLiteral("repairSelectClear"))->click();
    EXPECT_EQ(list->model()->rowCount(), 3);

    select.choose(11);
    EXPECT_EQ(select.selection(), 11);
    EXPECT_EQ(select.selectedName(), QStringLiteral("Batería"));
    EXPECT_FALSE(select.isOpen());
    select.choose(11);
    // Choosing the option already selected calls the callback again, which makes two calls for the
    // two choose(11). setSelection(99) made none.
    EXPECT_EQ(selects, 2);
}

namespace {

// The contrast of the strongest ink in `area` against the colour most of the
// area is painted with: the text of a row against the row.
double inkContrast(const QImage& image, const QRect& area)
{
    // Colours are counted exactly and the commonest one is taken as the background, so the area
    // must hold more ground than ink. With 1500 white, 300 black and 200 grey pixels, white is the
    // ground and the result is the larger contrast of black and grey against it.
    QHash<QRgb, int> counts;
    // The area has to lie inside the image, since pixel() has no valid colour to give outside it.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // On equal counts the colour met first stays, and the order of a QHash is not fixed. The
        // result is dependable only where one colour clearly prevails.
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // 1 is the ratio of a colour with itself, so an area with nothing drawn in it returns 1 and
    // fails the callers' limits.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, orbel::test::contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

} // namespace

// The option rows of a select read in both schemes, measured on the picture
// the popup paints (its list is drawn on a clear background).
TEST(RepairOptionTest, OptionRowsReadInBothSchemes)
{
    const QPalette before = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The palette is set before the select exists, so the select is built and painted in the
        // scheme under test.
        UiTheme::applyPalette(dark);
        OrbelRepairSelect select(QStringLiteral("Sin marca"), 0,
                                 {{10, QStringLiteral("Samsung Electronics"), {}}, {11, QStringLiteral("Apple"), {}}},
                                 QStringLiteral("tag"));
        select.show();
        select.openPopup();
        auto* list = select.popup()->findChild<QListView*>(QStringLiteral("repairSelectList"));
        ASSERT_TRUE(list);
        QCoreApplication::processEvents();
        // RGB32 has no alpha channel, so each pixel read is the colour as seen. The popup is
        // grabbed rather than the list, to include the ground behind the rows.
        const QImage picture = select.popup()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            QRect rect = list->visualRect(list->model()->index(row, 0));
            // visualRect counts from the list's viewport, but the picture starts at the popup's
            // corner.
            rect.moveTopLeft(list->viewport()->mapTo(select.popup(), rect.topLeft()));
            // 40 px in from the left passes the row's circle, which ends 9 + 25 = 34 px in, so the
            // ratio measures the text and not the symbol. The intersection keeps the pixel reads
            // inside the picture.
            rect = rect.adjusted(40, 4, -4, -9) & picture.rect();
            const double ratio = inkContrast(picture, rect);
            // 4.5:1 is the WCAG AA minimum for normal text. The option's name is printed to tell
            // which row failed.
            EXPECT_GE(ratio, 4.5) << list->model()->index(row, 0).data().toString().toStdString();
        }
        select.popup()->hide();
    }
    QApplication::setPalette(before);
}

// The chosen name sits beside the select's symbol, on the reading side, in
// the closed field and in the popup's rows alike: after the symbol in Spanish,
// before it (to its left) in Arabic, never at the chevron's end.
TEST(RepairOptionTest, TheNameSitsBesideItsSymbolInBothDirections)
{
    // The direction belongs to the whole application. The guard puts it back even when an ASSERT
    // leaves the test early, so later tests are not mirrored.
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool rtl = direction == Qt::RightToLeft;
        SCOPED_TRACE(rtl ? "ar" : "es");
        QApplication::setLayoutDirection(direction);
        OrbelRepairSelect select(QStringLiteral("Sucursal"), 10, {{10, QStringLiteral("Sucursal Norte"), {}}},
                                 QStringLiteral("building.2"));
        // A fixed size makes the expected places easy to work out: with 320 px the name starts at
        // 11 + 14 + 10 = 35 in Spanish and ends at 320 - 11 - 14 - 9 - 1 = 285 in Arabic.
        select.resize(320, 34);
        select.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&select));
        const QImage field = select.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Between the symbol (14 wide, 11 in) and the chevron (10 wide, 11 in).
        const QRect between(11 + 14 + 2, 4, field.width() - 2 * 11 - 14 - 10 - 4, field.height() - 8);
        const auto name = orbel::test::inkColumns(field, between, orbel::test::pageColour(field.copy(between)));
        // The pair is read as the first and last column with ink. A first beyond the last means an
        // empty field, which has to be ruled out before either number is used as a position.
        ASSERT_LE(name.first, name.second) << "no name drawn";
        // The end of the name nearest the symbol is measured: its right end in Arabic, its left
        // end in Spanish. The other end depends on the length of the text. The 3 px allow for the
        // space that letters have around them.
        if (rtl)
            EXPECT_NEAR(name.second, field.width() - 11 - 14 - 9 - 1, 3) << "field";
        else
            EXPECT_NEAR(name.first, 11 + 14 + 10, 3) << "field";

        select.openPopup();
        auto* list = select.popup()->findChild<QListView*>(QStringLiteral("repairSelectList"));
        ASSERT_TRUE(list);
        QCoreApplication::processEvents();
        const QImage popup = select.popup()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Row 0 is the none row, so the one option is at row 1.
        QRect row = list->visualRect(list->model()->index(1, 0));
        row.moveTopLeft(list->viewport()->mapTo(select.popup(), row.topLeft()));
        // The row's circle is 25 wide, 9 in from its side; the name 10 or 11 past it.
        const QRect text = row.adjusted(rtl ? 0 : 9 + 25 + 2, 2, rtl ? -(9 + 25 + 2) : 0, -7);
        // The strip searched leaves out 9 + 25 + 2 = 36 px on the symbol's side, or the circle's
        // ink would be taken for the name. In Spanish the name should then begin 9 + 25 + 11 = 45
        // px into the row.
        const auto option = orbel::test::inkColumns(popup, text, orbel::test::pageColour(popup.copy(text)));
        ASSERT_LE(option.first, option.second) << "no option drawn";
        if (rtl)
            EXPECT_NEAR(option.second, row.right() - 9 - 25 - 10, 3) << "popup row";
        else
            EXPECT_NEAR(option.first, row.left() + 9 + 25 + 11, 3) << "popup row";
        select.popup()->hide();
    }
}

// The closed field's symbol and chevron stand out 3:1 in both schemes.
TEST(RepairOptionTest, ClosedFieldSymbolsReadInBothSchemes)
{
    const QPalette before = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        UiTheme::applyPalette(dark);
        OrbelRepairSelect select(QStringLiteral("Sin marca"), 0, {{10, QStringLiteral("Apple"), {}}}, QStringLiteral("tag"));
        select.resize(240, 34);
        // grab() paints the select without it ever being shown; the size set above is enough.
        const QImage picture = select.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int mid = picture.height() / 2;
        // At 240 by 34 the middle is 17, so this area covers x 6 to 29 and y 9 to 24. It is larger
        // than the symbol, so that the field's own colour is the commonest in it.
        EXPECT_GE(inkContrast(picture, QRect(6, mid - 8, 24, 16)), 3.0) << "symbol";
        // The chevron's area covers x 212 to 235. 3:1 is the WCAG minimum for graphics, lower than
        // the 4.5:1 for text.
        EXPECT_GE(inkContrast(picture, QRect(picture.width() - 28, mid - 7, 24, 14)), 3.0) << "chevron";
    }
    QApplication::setPalette(before);
}

namespace {

// Each side of `picture` wears the program's 1 px outline at its middle: the
// outline colour over the fill just inside it.
void expectOutlined(const QImage& picture, bool dark)
{
    const int w = picture.width();
    const int h = picture.height();
    // For each side, a pixel on the border and one 3 px further in. The middle of each side is
    // used, clear of the corners.
    const struct {
        const char* side;
        QPoint edge;
        QPoint inside;
    } sides[] = {{"top", {w / 2, 0}, {w / 2, 3}},
                 {"bottom", {w / 2, h - 1}, {w / 2, h - 4}},
                 {"left", {0, h / 2}, {3, h / 2}},
                 {"right", {w - 1, h / 2}, {w - 4, h / 2}}};
    for (const auto& s : sides) {
        // The expected colour is worked out from the fill beside that same edge, so the sides need
        // not share one fill colour.
        const QColor expected = Contrast::over(OrbelSurface::outline(dark), picture.pixelColor(s.inside));
        const QColor seen = picture.pixelColor(s.edge);
        // The largest difference among the three channels, not their sum. Expected (200, 200, 200)
        // and seen (205, 196, 200) give 5, which is within the 10 allowed.
        const int off = std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                                  std::abs(seen.blue() - expected.blue())});
        EXPECT_LE(off, 10) << s.side << " edge " << seen.name().toStdString() << ", outline over its fill "
                           << expected.name().toStdString();
    }
}

} // namespace

// The repair pickers' lists stand apart from the page like the program's
// selects and popovers: the option select's popup and the "@" popover.
TEST(RepairOptionTest, OpenPopupsWearTheProgramsOutline)
{
    const QPalette before = QApplication::palette();
    // The palette is shared by the whole application, so it is put back on every way out of the
    // test, a failed ASSERT included.
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        UiTheme::applyPalette(dark);
        OrbelRepairSelect select(QStringLiteral("Sin marca"), 0,
                                 {{10, QStringLiteral("Apple"), {}}, {11, QStringLiteral("Samsung"), {}}},
                                 QStringLiteral("tag"));
        select.show();
        select.openPopup();
        QCoreApplication::processEvents();
        {
            // The inner block ends this trace, so a later failure on the tag field is not reported
            // under "select".
            SCOPED_TRACE("select");
            expectOutlined(select.popup()->grab().toImage().convertToFormat(QImage::Format_RGB32), dark);
        }
        select.popup()->hide();

        QWidget window;
        window.resize(600, 400);
        auto* field = new RepairTagField(QString(), {QStringLiteral("Pantalla rota"), QStringLiteral("No carga")},
                                         QString(), 100, &window);
        field->setGeometry(20, 20, 420, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Setting the text is enough to open the popover; neither focus nor key presses are
        // needed.
        field->setText(QStringLiteral("@"));
        ASSERT_TRUE(field->popover()->isVisible());
        QCoreApplication::processEvents();
        // This popover is a child of the window, so it is cut out of a picture of the window, with
        // whatever lies behind it. The select's popup is grabbed by itself.
        const QRect shown(field->popover()->mapTo(&window, QPoint()), field->popover()->size());
        SCOPED_TRACE("tags");
        expectOutlined(window.grab(shown).toImage().convertToFormat(QImage::Format_RGB32), dark);
    }
}

// A field made before it is put in a window (as the wizard builds its
// pages) still shows its list whole, in the window, over what is above it.
TEST(RepairTagFieldTest, ThePopoverShowsInTheWindowOfAFieldPlacedLater)
{
    QWidget window;
    window.resize(600, 500);
    // The field is made without a parent and gets its window only when the layout takes it in. A
    // popover tied to the parent known at construction would not belong to that window.
    auto* field = new RepairTagField(QString(), {QStringLiteral("Pantalla rota")}, QString(), 100);
    auto* column = new QVBoxLayout(&window);
    // The stretch pushes the field to the foot of the window, so the list has room only above it.
    column->addStretch();
    column->addWidget(field);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    field->editor()->setFocus();
    QTest::keyClicks(field->editor(), QStringLiteral("@"));
    ASSERT_TRUE(field->popover()->isVisible());
    EXPECT_EQ(field->popover()->parentWidget(), &window);
    const QRect shown(field->popover()->mapTo(&window, QPoint()), field->popover()->size());
    EXPECT_TRUE(window.rect().contains(shown));
}

TEST(RepairTagFieldTest, QueryFilterAndInsertion)
{
    // The query is what follows the last "@" up to the end of the text. A space or a comma in it
    // ends the query, but a tab does not. "@a b @c" gives "c", because the space belongs to the
    // earlier "@". A lone "@" gives an empty query, which differs from nullopt: the first lists
    // all tags, the second means that no suggestions are wanted.
    struct QueryCase
    {
        const char* text;
        std::optional<QString> query;
    } queries[] = {
        {"@", QString()},
        {"Pantalla rota @bat", QStringLiteral("bat")},
        {"Nota@pan", QStringLiteral("pan")},
        {"@pan,", std::nullopt},
        {"@pan x", std::nullopt},
        {"@pan\tx", QStringLiteral("pan\tx")},
        {"@a b @c", QStringLiteral("c")},
        {"sin arroba", std::nullopt},
    };
    for (const QueryCase& c : queries) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RepairTagField::currentQuery(QString::fromUtf8(c.text)), c.query);
    }
    const QStringList tags{QStringLiteral("Batería hinchada"), QStringLiteral("Botón")};
    // Tags are matched as the options are: case is ignored, accents count.
    EXPECT_EQ(RepairTagField::filtered(tags, QStringLiteral("BAT")), QStringList{QStringLiteral("Batería hinchada")});
    EXPECT_TRUE(RepairTagField::filtered(tags, QStringLiteral("bateria")).isEmpty());
    // The tag and one space replace everything from the last "@" on, and what stands before it is
    // left as it is. "Nota@pan" therefore becomes "NotaPantalla ", with no space put between the
    // words.
    EXPECT_EQ(RepairTagField::inserted(QStringLiteral("Pantalla rota @bat"), QStringLiteral("Batería hinchada")),
              QStringLiteral("Pantalla rota Batería hinchada "));
    EXPECT_EQ(RepairTagField::inserted(QStringLiteral("Nota@pan"), QStringLiteral("Pantalla")), QStringLiteral("NotaPantalla "));
    // The height is 89 for no row or one, and 39 more for each further row: seven rows give 89 + 6
    // * 39 = 323. Eight would give 362, so the limit of 360 applies from there on.
    EXPECT_EQ(RepairTagField::popoverHeight(0), 89);
    EXPECT_EQ(RepairTagField::popoverHeight(1), 89);
    EXPECT_EQ(RepairTagField::popoverHeight(2), 128);
    EXPECT_EQ(RepairTagField::popoverHeight(7), 323);
    EXPECT_EQ(RepairTagField::popoverHeight(30), 360);
}

TEST(RepairTagFieldTest, TypingOpensSuggestionsWithoutTakingTheKeyboard)
{
    QWidget window;
    window.resize(600, 500);
    QStringList tags;
    // Thirty tags that all match "fal" are enough to reach both limits, the number of rows and the
    // height.
    for (int n = 1; n <= 30; ++n)
        tags << QStringLiteral("Falla %1").arg(n);
    auto* field = new RepairTagField(QString(), tags, QStringLiteral("Escriba una nota o use @ para buscar fallas"), 100, &window);
    // The field starts at y 380 and has just 20 px below it, so a 360 px list fits only above.
    field->setGeometry(20, 380, 400, 100);
    window.show();
    // hasFocus() is true only in the active window, so the window is activated before focus is set
    // and checked.
    QApplication::setActiveWindow(&window);
    field->editor()->setFocus();
    auto* placeholder = field->findChild<QLabel*>(QStringLiteral("tagPlaceholder"));
    EXPECT_TRUE(placeholder->isVisible());
    QTest::keyClicks(field->editor(), QStringLiteral("Nota @fal"));
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_TRUE(field->suggestionsShown());
    EXPECT_TRUE(field->popover()->isVisible());
    // The editor must keep the focus while the list is open, or the next letters of the query
    // would not reach the text.
    EXPECT_TRUE(field->editor()->hasFocus());
    auto* list = field->popover()->findChild<QListView*>(QStringLiteral("tagList"));
    // The limit is applied to the model, so the rows beyond it do not exist, rather than being
    // scrolled out of view.
    EXPECT_EQ(list->model()->rowCount(), RepairTagField::maxRows);
    EXPECT_EQ(field->popover()->height(), 360);
    QTest::keyClicks(field->editor(), QStringLiteral("la 3"));
    // "@falla 3" holds a space: no query.
    EXPECT_FALSE(field->suggestionsShown());
    QTest::keyClicks(field->editor(), QStringLiteral(" @zz"));
    // The new "@" starts a query of its own, and the space in the earlier "@falla 3" no longer
    // matters.
    EXPECT_TRUE(field->suggestionsShown());
    EXPECT_TRUE(field->popover()->findChild<QLabel*>(QStringLiteral("tagNoResults"))->isVisible());
    EXPECT_EQ(field->popover()->height(), 89);
    field->setText(QStringLiteral("Nota @1"));
    // A key goes in at the cursor, so the cursor is moved to the end first. The text then reads
    // "Nota @10", and of the thirty tags only "Falla 10" matches.
    field->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(field->editor(), Qt::Key_0);
    ASSERT_TRUE(field->suggestionsShown());
    const QRect first = list->visualRect(list->model()->index(0, 0));
    // The click is sent to the viewport, which is where a view takes its mouse events and where
    // visualRect counts from.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(field->text(), QStringLiteral("Nota Falla 10 "));
    EXPECT_FALSE(field->suggestionsShown());

    // Without tags "@" says there is no list instead of opening nothing.
    RepairTagField bare(QString(), {}, QString(), 88, &window);
    // This field is declared after the window and so destroyed before it. It takes itself out of
    // the window's children, and the window does not delete it a second time.
    bare.setGeometry(20, 20, 400, 88);
    bare.show();
    bare.setText(QStringLiteral("@x"));
    EXPECT_TRUE(bare.suggestionsShown());
    ASSERT_TRUE(bare.popover()->isVisible());
    auto* hint = bare.popover()->findChild<QLabel*>(QStringLiteral("tagNoResults"));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains(QStringLiteral("lista"))) << hint->text().toStdString();
    // The hint may wrap, so its height is asked for at the popover's real width. The popover must
    // hold that and 40 px more, or the sentence would be cut.
    EXPECT_GE(bare.popover()->height(), hint->heightForWidth(bare.popover()->width()) + 40);
}

// The "@" popover's title stands clear of its tag symbol, with the gap the
// program's other popover headers leave, on the reading side in Arabic too.
TEST(RepairTagFieldTest, ThePopoverTitleKeepsItsDistanceFromItsSymbol)
{
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool rtl = direction == Qt::RightToLeft;
        SCOPED_TRACE(rtl ? "ar" : "es");
        QApplication::setLayoutDirection(direction);
        QWidget window;
        window.resize(600, 400);
        auto* field = new RepairTagField(QString(), {QStringLiteral("Pantalla rota")}, QString(), 100, &window);
        field->setGeometry(20, 20, 420, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        field->setText(QStringLiteral("@"));
        ASSERT_TRUE(field->popover()->isVisible());
        auto* icon = field->popover()->findChild<QLabel*>(QStringLiteral("tagPopoverIcon"));
        auto* title = field->popover()->findChild<QLabel*>(QStringLiteral("tagPopoverTitle"));
        ASSERT_TRUE(icon && title);
        // geometry() counts from the parent widget, so the comparison relies on both labels having
        // the same parent.
        const QRect i = icon->geometry();
        const QRect t = title->geometry();
        // The symbol leads: left of the title in Spanish, right of it in Arabic.
        const int gap = rtl ? i.left() - t.right() - 1 : t.left() - i.right() - 1;
        // QRect::right() is the last column inside the rectangle, hence the 1 taken off. A symbol
        // at 10 and 14 wide has its right at 23, and a title at 34 is then 34 - 23 - 1 = 10 px
        // away.
        EXPECT_EQ(gap, 10);
        EXPECT_EQ(i.center().y(), t.center().y());
    }
}

using RepairCustomerTest = RepairFixture;

TEST_F(RepairCustomerTest, FiveFastKeystrokesMakeOneServerSearch)
{
    // The true at the end sets this contact apart as the default customer, the one picked below
    // when the search comes on screen.
    AppDatabase::shared().upsertContact(LocalContact{1, QStringLiteral("Cliente genérico"), QStringLiteral("customer"), {}, 0, 0, true}, std::nullopt);
    AppDatabase::shared().upsertContact(LocalContact{2, QStringLiteral("Mario Pérez"), QStringLiteral("customer"), QStringLiteral("6000-1111"), 0, 0, false}, std::nullopt);
    AppDatabase::shared().upsertContact(LocalContact{3, QStringLiteral("Marta Ruiz"), QStringLiteral("both"), {}, 0, 0, false}, std::nullopt);
    // The server gives the same customer whatever is asked. Each finished search thus adds one
    // name to the local matches, and a count of 2 shows that the reply has arrived.
    server.on("GET", QStringLiteral("contactapi"), FakeBackend::Reply::json(QJsonObject{
                                                       {"data", QJsonArray{QJsonObject{{"id", 9}, {"name", "Mariano Server"}, {"type", "customer"}}}}}));
    CounterController pos;
    QWidget window;
    window.resize(700, 600);
    int newClicks = 0;
    auto* search = new RepairCustomerSearch(
        pos, 0, [] { return std::optional<QString>(RepairFixture::token); }, [&] { ++newClicks; }, [] {}, &window);
    search->setGeometry(20, 20, 600, 80);
    window.show();
    QApplication::setActiveWindow(&window);

    // Coming on screen picks the default customer, without opening the list.
    EXPECT_EQ(search->contact(), 1);
    EXPECT_EQ(search->field()->text(), QStringLiteral("Cliente genérico"));
    EXPECT_FALSE(search->isOpen());
    EXPECT_FALSE(search->findChild<QWidget*>(QStringLiteral("customerEditButton"))->isVisible());
    // It is searched for after the pause, like any text.
    ORBEL_TRY_COMPARE(server.requestCount("GET", QStringLiteral("contactapi")), 1);
    ORBEL_TRY_COMPARE(pos.customers().size(), 2);

    // The field holds the default customer's name. It is selected so that typing replaces it and
    // is not added to it.
    search->field()->selectAll();
    search->field()->setFocus();
    // The search for the default customer has been counted already; from here on only the typed
    // text counts.
    server.clearRequests();
    QTest::keyClicks(search->field(), QStringLiteral("Mario"));
    EXPECT_TRUE(search->isOpen());
    EXPECT_TRUE(search->field()->hasFocus());
    // Local matches show at once.
    EXPECT_EQ(pos.customers().size(), 1);
    EXPECT_EQ(pos.customers().first().name, QStringLiteral("Mario Pérez"));
    ORBEL_TRY_COMPARE(pos.customers().size(), 2);
    // The five keys follow each other without a pause, so each must put off the waiting search. A
    // search for each key would make five requests.
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("contactapi")), 1);
    // The one request carries the whole word, not the text as it was at the first key.
    EXPECT_EQ(server.requests("GET", QStringLiteral("contactapi")).first().queryValue(QStringLiteral("name")), QStringLiteral("Mario"));
    EXPECT_EQ(search->countText(), QStringLiteral("2"));

    // A pick closes the list; its own change of the text is no edit.
    search->pick(pos.customers().first());
    EXPECT_FALSE(search->isOpen());
    EXPECT_TRUE(search->findChild<QWidget*>(QStringLiteral("customerEditButton"))->isVisible());
    search->findChild<QWidget*>(QStringLiteral("customerNewButton"))->setFocus();
    QTest::mouseClick(search->findChild<QAbstractButton*>(QStringLiteral("customerNewButton")), Qt::LeftButton);
    EXPECT_EQ(newClicks, 1);
}

TEST_F(RepairCustomerTest, EditIsOfferedOnlyForRealCustomers)
{
    // The two contacts differ in type, and that alone decides whether a contact found in the
    // database can be edited.
    AppDatabase::shared().upsertContact(LocalContact{4, QStringLiteral("Walk"), QStringLiteral("walk_in"), {}, 0, 0, false}, std::nullopt);
    AppDatabase::shared().upsertContact(LocalContact{5, QStringLiteral("Ana"), QStringLiteral("customer"), {}, 0, 0, false}, std::nullopt);
    CounterController pos;
    // An id of 0 or less is refused. A contact in the database is judged by its type. An id not in
    // the database is judged by the text in the query: "Juan" may be edited, the generic
    // customer's name may not, with or without its accent and in either case.
    struct Case
    {
        const char* label;
        qint64 contact;
        QString query;
        bool editable;
    } cases[] = {
        {"none", 0, {}, false},
        {"negative", -3, {}, false},
        {"walk-in type", 4, {}, false},
        {"real", 5, {}, true},
        {"unknown id", 77, QStringLiteral("Juan"), true},
        {"unknown id named generic", 77, QStringLiteral("CLIENTE GENERICO"), false},
        {"unknown id named generic with accent", 77, QStringLiteral("Cliente Genérico"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The query is set before the search is built, as it is all there is to judge id 77 by.
        pos.setCustomerQuery(c.query);
        RepairCustomerSearch search(pos, c.contact, {}, {}, {});
        // Asked of a search that was neither shown nor given callbacks: the answer needs just the
        // contact, the query and the database.
        EXPECT_EQ(search.canEditCurrent(), c.editable);
    }
}

// Right to left a result row reads from the right: the name and the phone
// under it sit on the right, by the icon, with nothing cut at the left.
namespace {

// A customer search shown in `window`, its field focused and `typed` typed in.
void typeIntoSearch(QWidget& window, CounterController& pos, const QString& typed)
{
    // The window owns the search. The token callback gives no token, and both callers expect their
    // local contacts and nothing else.
    auto* search = new RepairCustomerSearch(pos, 0, [] { return std::optional<QString>(); }, [] {}, [] {}, &window);
    search->setGeometry(20, 20, 600, 80);
    window.show();
    QApplication::setActiveWindow(&window);
    search->field()->setFocus();
    // Coming on screen may have put the default customer's name in the field; selected, it is
    // replaced by the typed text.
    search->field()->selectAll();
    QTest::keyClicks(search->field(), typed);
}

} // namespace

TEST_F(RepairCustomerTest, RightToLeftResultsKeepThePhoneUnderTheName)
{
    AppDatabase::shared().upsertContact(
        LocalContact{2, QStringLiteral("Mario Pérez"), QStringLiteral("customer"), QStringLiteral("6000-1111"), 0, 0, false},
        std::nullopt);
    CounterController pos;
    // The whole program reads right to left, as in Arabic.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    QWidget window;
    window.resize(700, 600);
    typeIntoSearch(window, pos, QStringLiteral("Mario"));
    auto* list = window.findChild<QListView*>(QStringLiteral("customerResults"));
    // The pointer is tested first, so a missing list fails the check and is not followed.
    ORBEL_TRY_VERIFY(list && list->isVisible() && list->model()->rowCount() == 1);
    QTest::qWait(50);
    const QRect inList = list->visualRect(list->model()->index(0, 0));
    // A row wider than the viewport would have one of its ends cut off.
    EXPECT_LE(inList.width(), list->viewport()->width());
    // As the window shows it.
    const QRect row(list->viewport()->mapTo(&window, inList.topLeft()), inList.size());
    // The whole window is drawn, so the row's place in window coordinates can be used on the
    // picture directly.
    const QImage drawn = window.grab().toImage();
    // The phone's line: below the chosen mark at the row's middle, inside
    // the row's padding.
    const QColor ground = drawn.pixelColor(row.left() + 4, row.bottom() - 4);
    int leftmost = drawn.width();
    // Each line of the strip is read from the left up to its first ink, as just the leftmost place
    // matters. The strip starts 9 px under the row's middle, which keeps the name out of it.
    for (int y = row.center().y() + 9; y < row.bottom() - 6; ++y) {
        for (int x = row.left(); x <= row.right(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Lightness runs from 0 to 255, and a difference of 60 or less counts as ground. On a
            // ground of 250 a pixel of 200 is passed over and one of 130 is ink.
            if (std::abs(c.lightness() - ground.lightness()) > 60) {
                leftmost = std::min(leftmost, x);
                break;
            }
        }
    }
    // The ink found furthest left must still be in the right half of the row.
    EXPECT_GT(leftmost, row.center().x()) << "the phone is drawn on the left";
}

// The results end under the last customer: no empty row below it.
TEST_F(RepairCustomerTest, ResultsEndUnderTheLastCustomer)
{
    // The second customer is stored without a phone, so the list has to add up rows with and
    // without a second line.
    const char* names[] = {"Luis Díaz", "Luis Gómez", "Luis Vega"};
    for (int n = 0; n < 3; ++n)
        AppDatabase::shared().upsertContact(LocalContact{n + 2, QString::fromUtf8(names[n]), QStringLiteral("customer"),
                                                         n == 1 ? QString() : QStringLiteral("6100-100%1").arg(n), 0, 0,
                                                         false},
                                            std::nullopt);
    CounterController pos;
    QWidget window;
    window.resize(700, 700);
    typeIntoSearch(window, pos, QStringLiteral("Luis"));
    auto* popover = window.findChild<RepairPopover*>(QStringLiteral("customerPopover"));
    auto* list = window.findChild<QListView*>(QStringLiteral("customerResults"));
    ASSERT_TRUE(popover && list);
    ORBEL_TRY_VERIFY(list->isVisible() && list->model()->rowCount() == 3);
    QApplication::processEvents();
    const QRect last = list->visualRect(list->model()->index(2, 0));
    // bottomLeft() is the row's last line of pixels, given here in the popover's coordinates. In a
    // popover 200 px high, whose last line is 199, a row ending at 198 leaves 1 px and passes; one
    // ending at 197 leaves 2 and fails.
    const int lastBottom = list->viewport()->mapTo(popover, last.bottomLeft()).y();
    // Only the popover's outline lies under the last row.
    EXPECT_LE(popover->height() - 1 - lastBottom, 1) << "popover " << popover->height() << " px, last row ends at "
                                                     << lastBottom;
    // A maximum of 0 means there is nothing to scroll. A list too short for its rows would put the
    // last row below the popover's edge and still pass the check above.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << "the rows must all show";
}

} // namespace repairtest
