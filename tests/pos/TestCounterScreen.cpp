// The counter screen on the real controller and the fake shop: the frame,
// the panes and what fits in them at the smallest windows, the customer
// list and the USB strip.
#include "ScreenFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "device/PanicUSBMonitor.h"
#include "pos/POSCartArea.h"
#include "pos/POSCatalogModel.h"
#include "pos/POSPaymentBar.h"
#include "pos/CartLineEditor.h"
#include "ui/POSChrome.h"
#include "pos/POSQtyField.h"
#include "pos/POSView.h"
#include "pos/POSUSBStrip.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/SyncEngine.h"
#include "ui/ElidedLabel.h"
#include "ui/ElidedLineEdit.h"
#include "ui/AppAppearance.h"
#include "ui/OrbelSelect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QElapsedTimer>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <functional>

using namespace postest;
using orbel::test::awaitTask;

// The CounterScreenRules tests need no shop: they feed static helpers and one lone quantity field
// with fixed inputs and compare the answers. The ScreenFixture tests call bootstrapOnline, open
// the counter at a chosen size, act through the controller or through simulated clicks and keys,
// and then read the widgets. Widgets are looked up by object name, so those names are part of what
// the tests hold fixed. Results that arrive through the event loop are waited for with the
// ORBEL_TRY macros before anything depends on them. The controller keeps its state when openScreen
// makes a new view, and the language is shared by the process, so a test that loops has to reset
// what it changed.
TEST(CounterScreenRules, PaneWidthsFollowTheWorkingWidth)
{
    struct Case {
        double w;
        int inset;
        double left;
        double right;
    };
    // In each row the two panes add up to the width less 12: 460 + 528 = 988 for 1000, 660 + 728 =
    // 1388 for 1400, 322 + 366 = 688 for 700. The inset is reported beside them and is not taken
    // out of that sum. The left pane is 46% of the width at 700 and 1000 but 660, not 644, at
    // 1400, so one plain percentage does not satisfy the table.
    const Case cases[] = {{1000, 8, 460, 528}, {1400, 12, 660, 728}, {700, 8, 322, 366}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const POSView::PaneWidths widths = POSView::paneWidths(c.w, c.w);
        EXPECT_EQ(widths.inset, c.inset);
        EXPECT_DOUBLE_EQ(widths.left, c.left);
        EXPECT_DOUBLE_EQ(widths.right, c.right);
    }
}

// The two widths sit on either side of the switch, so moving the limit by a single point fails one
// of them. There is no three-column step in between.
TEST(CounterScreenRules, GridHasTwoColumnsBelow340AndFourFrom340)
{
    EXPECT_EQ(POSCatalogModel::columnsFor(339), 2);
    EXPECT_EQ(POSCatalogModel::columnsFor(340), 4);
}

TEST(CounterScreenRules, QuantityFieldReadsAndShowsQuantities)
{
    struct Case {
        const char* typed;
        std::optional<double> read;
    };
    // A comma counts as the decimal point and exponents are read, so "1e2" is 100. Spaces and tabs
    // around the number are dropped, but a leading line break makes the text unreadable. Zero,
    // negatives, trailing letters and a value too large for a double ("1e400") all give no
    // quantity rather than a clamped one.
    const Case cases[] = {{"2,5", 2.5},   {"3.00", 3},      {"", std::nullopt},   {"0", std::nullopt},
                          {"-2", std::nullopt}, {"1e2", 100}, {"12abc", std::nullopt}, {" \t4 ", 4},
                          {"1e400", std::nullopt}, {"\n3", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(POSQtyField::parse(QString::fromUtf8(c.typed)), c.read);
    }
    EXPECT_EQ(POSQtyField::display(3), QStringLiteral("3"));
    EXPECT_EQ(POSQtyField::display(2.5), QStringLiteral("2.50"));

    // The tooltip follows the stock limit: with 12 it names the maximum, and once the limit is
    // taken away it falls back to the plain prompt.
    POSQtyField field(2, 12, 15);
    EXPECT_EQ(field.toolTip(), QStringLiteral("Máximo 12 en inventario"));
    field.setMaxStock(std::nullopt);
    EXPECT_EQ(field.toolTip(), QStringLiteral("Escriba la cantidad"));
    // Collects every quantity the field announces, so the check at the end also proves that
    // nothing was announced for the rejected text.
    QList<double> commits;
    QObject::connect(&field, &POSQtyField::committed, [&commits](double q) { commits << q; });
    // apply() parses the text, emits committed with 2.5 and rewrites the field in display form,
    // which turns the typed comma into "2.50".
    field.setText(QStringLiteral("2,5"));
    field.apply();
    EXPECT_EQ(field.text(), QStringLiteral("2.50"));
    // A text that does not parse is put back without a commit. It goes back to "2", the quantity
    // the field was built with, and not to the 2.50 just committed: committing does not change the
    // quantity the field holds.
    field.setText(QStringLiteral("0"));
    field.apply();
    EXPECT_EQ(field.text(), QStringLiteral("2"));
    EXPECT_EQ(commits, QList<double>{2.5});
}

TEST(CounterScreenRules, DiscountTextsAndStruckPrices)
{
    // A discount reads with the minus sign (U+2212), never a hyphen, and
    // keeps it however small it is.
    EXPECT_EQ(POSCartArea::discountText(QStringLiteral("percentage"), 10), QStringLiteral("\u221210%"));
    EXPECT_EQ(POSCartArea::discountText(QStringLiteral("fixed"), 7), QStringLiteral("\u2212$7.00"));
    // With no discount type the value is read as money, with thousands separators and two
    // decimals, the same as "fixed".
    EXPECT_EQ(POSCartArea::discountText(QString(), 1234.5), QStringLiteral("\u2212$1,234.50"));
    // Whether a discount shows is decided on the raw amount, before rounding. 0.003 still shows
    // although it prints as $0.00, while 0.00005 gives an empty text.
    EXPECT_EQ(POSCartArea::discountText(QStringLiteral("fixed"), 0.003), QStringLiteral("\u2212$0.00"));
    EXPECT_EQ(POSCartArea::discountText(QStringLiteral("fixed"), 0.00005), QString());
    // The payment bar has a limit of its own, higher than the cart's: exactly 0.001 shows nothing
    // and 0.0011 already shows. The pair pins the comparison as strictly greater.
    EXPECT_EQ(POSPaymentBar::discountReadout(0.001), QString());
    EXPECT_EQ(POSPaymentBar::discountReadout(0.0011), QStringLiteral("\u2212$0.00"));
    EXPECT_EQ(POSPaymentBar::discountReadout(12.5), QStringLiteral("\u2212$12.50"));
    EXPECT_EQ(POSPaymentBar::taxTitle(QStringLiteral("ITBMS"), 7), QStringLiteral("ITBMS (7%)"));
    // At a zero rate the title is the bare tax name, with no "(0%)" after it.
    EXPECT_EQ(POSPaymentBar::taxTitle(QStringLiteral("Exento"), 0), QStringLiteral("Exento"));
}

TEST(CounterScreenRules, YappyDigitsAreDecimalDigitsOfAnyScriptSentAsAscii)
{
    struct Case {
        const char* typed;
        const char* digits;
    };
    // Only decimal digits count, whatever their script: the Arabic-Indic row comes out as ASCII
    // "61234567". The one-half sign and the circled numbers are numeric characters but not decimal
    // digits, so they vanish instead of turning into digits. A typed country code is kept, so the
    // second row yields eleven digits.
    const Case cases[] = {{"6123-4567", "61234567"},
                          {"+507 6123-4567", "5076123 4567"},
                          {"\u0666\u0661\u0662\u0663\u0664\u0665\u0666\u0667", "61234567"},
                          {"\u00bd123-4567", "1234567"},
                          {"\u2460\u2461 1234567", "1234567"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QString expected = QString::fromUtf8(c.digits);
        // The space in the second row's expected value is there for reading only. yappyDigits
        // returns no spaces, so it is removed before comparing: "5076123 4567" becomes
        // "50761234567".
        expected.remove(QLatin1Char(' '));
        EXPECT_EQ(POSView::yappyDigits(QString::fromUtf8(c.typed)), expected);
    }
}

TEST_F(ScreenFixture, PanesTakeTheirWidthsAndTheGridItsColumns)
{
    bootstrapOnline();
    // 1000 working points plus the 8-point insets of the compact band.
    openScreen(1016, 800);
    // Waits for the view to settle on its working width, since the pane widths read next are
    // derived from it. They must match the 1000 row of the pane table above.
    ORBEL_TRY_COMPARE(view->posWidth(), 1000.0);
    EXPECT_EQ(child<QWidget>(QStringLiteral("leftPane"))->width(), 460);
    EXPECT_EQ(child<QWidget>(QStringLiteral("catalogPane"))->width(), 528);
    auto* grid = child<QListView>(QStringLiteral("catalogGrid"));
    // The column count goes by the grid's viewport, which can be narrower than the pane around it,
    // so the expected value is worked out from the viewport and not from 528.
    ORBEL_TRY_COMPARE(grid->property("columns").toInt(), POSCatalogModel::columnsFor(grid->viewport()->width()));
    EXPECT_EQ(child<QLabel>(QStringLiteral("catalogCount"))->text(), QString::number(pos->visibleCatalog().size()));
    EXPECT_EQ(child<QWidget>(QStringLiteral("customerField"))->maximumWidth(), 240);
}

// The discount amount is the program's field, as tall as the discount select
// beside it.
TEST_F(ScreenFixture, TheDiscountAmountIsAsTallAsItsSelect)
{
    bootstrapOnline();
    openScreen();
    auto* amount = child<QLineEdit>(QStringLiteral("discountAmount"));
    auto* type = child<OrbelSelect>(QStringLiteral("discountType"));
    ORBEL_TRY_VERIFY(amount->isVisible() && type->isVisible());
    // inherits() compares the class name at run time, which spares the header. The price is that
    // renaming the class breaks this line when the test runs, not when it compiles.
    EXPECT_TRUE(amount->inherits("OrbelLineEdit"));
    EXPECT_EQ(amount->height(), type->height());
}

// At the smallest windows (the counter alone at 1100 by 700, and as it sits
// under the header in a 1024 by 690 window) the cart's rows fit their pane:
// no sideways scroll, every line's total and delete in sight, the steppers in
// one column, every control a finger can hit, and a short name whole.
TEST_F(ScreenFixture, CartRowsFitThePaneAtTheSmallestWindow)
{
    // A name and a category far too long for a row, so that one of the four lines competes hardest
    // for width with its total and delete button.
    shop->addProduct(7, QStringLiteral("Cargador inalámbrico MagSafe de quince vatios con cable trenzado"), 39, 10, 10, {},
                     QStringLiteral("Cargadores y accesorios de carga"));
    bootstrapOnline();
    for (const QSize size : {QSize(1100, 700), QSize(1024, 595)}) {
        SCOPED_TRACE(size.width());
        // The cart belongs to the controller and outlives the view. Without clearing it, the
        // second size would start with the first size's lines, and the counts below would not
        // hold.
        pos->clear();
        openScreen(size.width(), size.height());
        for (const char* name : {"Cable USB-C", "Cargador inalámbrico MagSafe de quince vatios con cable trenzado",
                                 "Pantalla OLED iPhone 13", "Cargador 20W"}) {
            // Each click is waited for before the next one, by the cart growing by exactly one
            // line. A tile that does nothing is therefore caught at its own name.
            const qsizetype before = pos->cart().size();
            clickTile(QString::fromUtf8(name));
            ORBEL_TRY_COMPARE(pos->cart().size(), before + 1);
        }
        auto* scroll = child<QScrollArea>(QStringLiteral("cartScroll"));
        QCoreApplication::processEvents();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        // Holds the first row's stepper position; the later rows are compared with it. The
        // position is measured inside the row, so it does not depend on where the row sits in the
        // list.
        std::optional<int> minusX;
        const QList<QWidget*> rows = scroll->widget()->findChildren<QWidget*>(QStringLiteral("cartRow"));
        ASSERT_EQ(rows.size(), 4);
        for (QWidget* row : rows) {
            auto* lineName = row->findChild<ElidedLabel*>(QStringLiteral("lineName"));
            SCOPED_TRACE(lineName->text().toStdString());
            for (const char* name : {"lineTotal", "lineRemove"}) {
                auto* part = row->findChild<QWidget*>(QString::fromLatin1(name));
                // Mapped from the part's own parent into the scrolled widget, because a nested
                // widget's geometry cannot be compared with the viewport directly.
                const QRect inList(part->mapTo(scroll->widget(), QPoint(0, 0)), part->size());
                EXPECT_LE(inList.right(), scroll->viewport()->width()) << name;
                EXPECT_LE(inList.right(), row->geometry().right()) << name;
            }
            // The name keeps room for its first words; its category chip
            // shows whole or not at all, never as a sliver.
            EXPECT_GE(lineName->width(), 90);
            if (lineName->text() == QStringLiteral("Cargador 20W")) {
                EXPECT_FALSE(lineName->isElided()) << lineName->shownText().toStdString();
            }
            auto* chip = row->findChild<QLabel*>(QStringLiteral("lineCategory"));
            // A hidden chip is a valid outcome for a crowded row, so its width is checked only
            // when it is on show. Then it must have at least its size hint.
            if (chip->isVisible()) {
                EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
            }
            for (const char* name : {"qtyMinus", "qtyPlus", "lineRemove"}) {
                auto* button = row->findChild<QWidget*>(QString::fromLatin1(name));
                EXPECT_GE(button->width(), 32) << name;
                EXPECT_GE(button->height(), 32) << name;
            }
            const int x = row->findChild<QWidget*>(QStringLiteral("qtyMinus"))->mapTo(row, QPoint(0, 0)).x();
            if (!minusX)
                minusX = x;
            EXPECT_EQ(x, *minusX);
        }
        // Efectivo, the sale's main action, stands out from Borrador beside it,
        // and both are whole in the bar.
        auto* cash = child<QWidget>(QStringLiteral("cashButton"));
        auto* draft = child<QWidget>(QStringLiteral("draftButton"));
        EXPECT_GE(cash->height(), draft->height() + 8);
        EXPECT_GT(cash->width(), draft->width());
        EXPECT_GE(draft->height(), 32);
        // Both buttons are mapped into the bar's coordinates and must lie wholly within its
        // rectangle, so one clipped at any edge fails.
        auto* bar = child<QWidget>(QStringLiteral("payButtons"));
        for (QWidget* button : {cash, draft})
            EXPECT_TRUE(QRect(QPoint(), bar->size()).contains(QRect(button->mapTo(bar, QPoint()), button->size())));
    }
}

TEST_F(ScreenFixture, UsbStripShowsItsThreeStates)
{
    bootstrapOnline();
    openScreen();
    // Repair mode is what brings the strip up. With no exam applied yet it shows its unplugged
    // state: the hint is visible and the grade is hidden.
    pos->enterRepairMode();
    auto* strip = child<POSUSBStrip>(QStringLiteral("usbStrip"));
    ORBEL_TRY_VERIFY(!strip->isHidden());
    EXPECT_EQ(strip->title(), QStringLiteral("Sin iPhone USB"));
    EXPECT_FALSE(strip->findChild<QWidget*>(QStringLiteral("usbHint"))->isHidden());
    EXPECT_TRUE(strip->findChild<QWidget*>(QStringLiteral("usbGrade"))->isHidden());

    // A phone whose exam read no flags: three chips with the em dash.
    USBExam bare;
    bare.deviceName = QStringLiteral("iPhone de Luis");
    pos->applyUSBExam(bare, true);
    EXPECT_EQ(strip->title(), QStringLiteral("iPhone de Luis"));
    EXPECT_TRUE(strip->findChild<QLabel*>(QStringLiteral("usbGrade"))->text().startsWith(QStringLiteral("Orbel ")));
    // A widget released with deleteLater stays a child of its parent until the deferred delete is
    // delivered, and findChildren would still return it. Delivering those events now keeps chips
    // of an earlier state out of the count of three.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QLabel*> flags = strip->findChildren<QLabel*>(QStringLiteral("usbFlag"));
    ASSERT_EQ(flags.size(), 3);
    for (QLabel* flag : flags)
        EXPECT_TRUE(flag->text().endsWith(QStringLiteral("\u2014")));

    USBExam exam;
    exam.deviceName = QStringLiteral("iPhone de Ana");
    exam.model = QStringLiteral("iPhone 13");
    exam.cycles = 523;
    exam.healthPercent = 87;
    exam.colorName = QStringLiteral("Azul (3)");
    // Only two flags are read this time. "good" has to come out as OK and "damaged" as Falla, each
    // under its own label, where the bare phone above showed dashes.
    exam.autoFlags = {{QStringLiteral("wifi"), QStringLiteral("good")}, {QStringLiteral("battery"), QStringLiteral("damaged")}};
    pos->applyUSBExam(exam, true);
    EXPECT_EQ(strip->title(), QStringLiteral("iPhone de Ana · iPhone 13"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(strip->findChild<QLabel*>(QStringLiteral("usbBattery"))->text(), QStringLiteral("523 ciclos · salud 87%"));
    QStringList words;
    for (QLabel* flag : strip->findChildren<QLabel*>(QStringLiteral("usbFlag")))
        words << flag->text();
    EXPECT_TRUE(words.contains(QStringLiteral("● Wi\u2011Fi  OK")));
    EXPECT_TRUE(words.contains(QStringLiteral("● Batería  Falla")));
    // The bracketed part of the colour name is cut but the blank before it stays, so the result
    // ends in a space.
    EXPECT_EQ(POSUSBStrip::colourText(QStringLiteral("Azul (3)")), QStringLiteral("Azul "));
    // A missing health figure drops its separator as well, and with neither figure the summary is
    // empty.
    EXPECT_EQ(POSUSBStrip::batterySummary(523, std::nullopt), QStringLiteral("523 ciclos"));
    EXPECT_EQ(POSUSBStrip::batterySummary(std::nullopt, std::nullopt), QString());

    // The second argument decides whether a phone counts as connected: with false the strip
    // returns to its unplugged state even though a full exam is passed along.
    pos->applyUSBExam(exam, false);
    EXPECT_EQ(strip->title(), QStringLiteral("Sin iPhone USB"));
    EXPECT_TRUE(strip->findChild<QWidget*>(QStringLiteral("usbDetails"))->isHidden());
}

TEST_F(ScreenFixture, UsbMonitorRunsOnlyOnTheShownRepairDesk)
{
    bootstrapOnline();
    openScreen();
    EXPECT_FALSE(view->usbMonitor()->isRunning());
    pos->enterRepairMode();
    EXPECT_TRUE(view->usbMonitor()->isRunning());
    // Connected but with no exam. Going back to sale mode must clear that state as well as stop
    // the monitor, which is why usbConnected() is checked afterwards.
    pos->applyUSBExam(std::nullopt, true);
    pos->enterSaleMode();
    EXPECT_FALSE(view->usbMonitor()->isRunning());
    EXPECT_FALSE(pos->usbConnected());
    pos->enterRepairMode();
    // Hiding the view stops the monitor without leaving repair mode, so showing it again is enough
    // to restart it.
    view->hide();
    EXPECT_FALSE(view->usbMonitor()->isRunning());
    view->show();
    EXPECT_TRUE(view->usbMonitor()->isRunning());
}

// A customer whose name is longer than the search list ends in "…" with the
// whole name as its tooltip; the mobile number beside it stays whole.
TEST_F(ScreenFixture, LongCustomerNamesEndInAnEllipsis)
{
    const QString longName = QStringLiteral("Distribuidora de Repuestos y Accesorios Electrónicos del Istmo Sociedad Anónima");
    shop->contacts.append(QJsonObject{{"id", 150}, {"name", longName}, {"type", "customer"}, {"mobile", "6300-1500"}});
    bootstrapOnline();
    openScreen(1100, 700);
    auto* search = child<QLineEdit>(QStringLiteral("customerSearch"));
    pos->setCustomerQuery(QStringLiteral("Distribuidora"));
    // The search is run and awaited directly, so the list is filled at a known point and the test
    // does not depend on when the screen would search by itself.
    awaitTask(pos->searchCustomers(token));
    QStringList found;
    for (const POSCustomer& c : pos->customers())
        found << c.name;
    ASSERT_TRUE(found.contains(longName)) << found.join(u',').toStdString();
    ElidedLabel* name = nullptr;
    // The lambda runs again at each poll, because the label may not exist or be visible yet on the
    // first pass. The assignment inside the condition keeps the label that was found for the
    // checks that follow.
    ORBEL_TRY_VERIFY((name = [&]() -> ElidedLabel* {
        for (auto* l : view->findChildren<ElidedLabel*>(QStringLiteral("customerName"))) {
            if (l->isVisible() && l->text() == longName)
                return l;
        }
        return nullptr;
    }()) != nullptr);
    ORBEL_TRY_VERIFY(name->isElided());
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("…"))) << name->shownText().toStdString();
    EXPECT_GT(name->shownText().size(), 10) << "the name keeps a readable start";
    QWidget* row = name->parentWidget();
    const QRect inRow(name->mapTo(row, QPoint()), name->size());
    EXPECT_TRUE(row->rect().contains(inRow));
    // Starts false, so a row that has lost its mobile label fails just like one that cuts the
    // number short.
    bool mobileWhole = false;
    for (const QLabel* l : row->findChildren<QLabel*>()) {
        if (l->text() == QStringLiteral("6300-1500"))
            mobileWhole = l->width() >= l->sizeHint().width();
    }
    EXPECT_TRUE(mobileWhole);

    // Chosen, the name fills the search field: its start and "…" while the
    // field is not being edited, the whole name while it is.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(row), Qt::LeftButton);
    ORBEL_TRY_VERIFY(pos->selectedCustomer() && pos->selectedCustomer()->name == longName);
    auto* field = qobject_cast<ElidedLineEdit*>(search);
    ASSERT_NE(field, nullptr);
    // The shortened form is drawn only while the field lacks focus. text() must still return the
    // whole name; shownText() is what is painted.
    search->clearFocus();
    ORBEL_TRY_VERIFY(!search->hasFocus());
    EXPECT_EQ(search->text(), longName);
    const QString shown = field->shownText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_GT(shown.size(), 2);
    // chopped(1) takes off the ellipsis; what is left must be the beginning of the name, not its
    // middle or end.
    EXPECT_TRUE(longName.startsWith(shown.chopped(1))) << "the start of the name shows: " << shown.toStdString();
    // A widget reports focus only when its window is the active one, so the window is activated
    // and waited for before setFocus.
    search->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(search->window()));
    search->setFocus();
    ORBEL_TRY_VERIFY(search->hasFocus());
    EXPECT_EQ(field->shownText(), longName);
}

TEST_F(ScreenFixture, CustomerResultsShowWholeRowsAndTheArrowKeysPickOne)
{
    const QStringList names = {QStringLiteral("Marta Herrera"), QStringLiteral("Marta Batista"), QStringLiteral("Marta Ortega")};
    // The three contacts share the word "Marta", which the test types, and differ in surname, so
    // each row can be told apart by its accessible name.
    for (qsizetype i = 0; i < names.size(); ++i)
        shop->contacts.append(QJsonObject{{"id", 170 + i}, {"name", names[i]}, {"type", "customer"}, {"mobile", "6300-17"}});
    bootstrapOnline();
    openScreen(1100, 700);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* search = child<QLineEdit>(QStringLiteral("customerSearch"));
    search->setFocus();
    search->selectAll();
    QTest::keyClicks(search, QStringLiteral("Marta"));
    awaitTask(pos->searchCustomers(token));
    // Looks the rows up afresh at each call, since a new search may replace them. Hidden rows are
    // skipped, and the rest are sorted by height on the screen because findChildren does not
    // return them in visual order.
    const auto rows = [this] {
        QList<QAbstractButton*> shown;
        for (auto* row : view->findChildren<QAbstractButton*>(QStringLiteral("customerRow"))) {
            if (row->isVisible())
                shown << row;
        }
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return shown;
    };
    ORBEL_TRY_COMPARE(rows().size(), 3);
    auto* dropdown = child<QWidget>(QStringLiteral("customerDropdown"));
    QCoreApplication::processEvents();
    for (QAbstractButton* row : rows()) {
        SCOPED_TRACE(row->accessibleName().toStdString());
        // Whole: as tall as what it holds, and inside the list and the screen.
        EXPECT_GE(row->height(), row->layout()->minimumSize().height());
        const QRect inList(row->mapTo(dropdown, QPoint()), row->size());
        EXPECT_TRUE(dropdown->rect().contains(inList)) << inList.bottom() << " below " << dropdown->height();
        EXPECT_TRUE(view->rect().contains(QRect(dropdown->mapTo(view.get(), QPoint()), dropdown->size())));
    }
    // Down and Up walk the rows from the field; Return picks the one shown current.
    const QString second = rows().at(1)->accessibleName();
    // Three steps down and one up must leave the middle row, index 1, as the current one, with the
    // mark gone from the row above it.
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Up);
    EXPECT_TRUE(rows().at(1)->property("current").toBool());
    EXPECT_FALSE(rows().at(0)->property("current").toBool());
    QTest::keyClick(search, Qt::Key_Return);
    ORBEL_TRY_VERIFY(pos->selectedCustomer() && pos->selectedCustomer()->name == second);
    EXPECT_EQ(search->text(), second);
    ORBEL_TRY_VERIFY(!dropdown->isVisible());
}

TEST_F(ScreenFixture, ScanToastAndCatalogueRefreshLeaveTheFieldHeaderAndGridInSight)
{
    bootstrapOnline();
    openScreen(1100, 700);
    // Puts widgets with different parents into the view's coordinates, so that their rectangles
    // can be compared with each other.
    const auto onView = [this](QWidget* w) { return QRect(w->mapTo(view.get(), QPoint()), w->size()); };
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    pos->setInfoMessage(QStringLiteral("Agregado: Cable USB-C"));
    auto* toast = child<QWidget>(QStringLiteral("bannerLayer"));
    ORBEL_TRY_VERIFY(toast->isVisible());
    for (const char* name : {"productSearch", "catalogTitle", "catalogCount", "categoryRow"}) {
        QWidget* part = child<QWidget>(QString::fromLatin1(name));
        ASSERT_TRUE(part) << name;
        EXPECT_FALSE(onView(toast).intersects(onView(part))) << "the toast covers " << name;
    }
    EXPECT_TRUE(view->rect().contains(onView(toast)));

    // A catalogue refresh over tiles keeps the tiles in sight.
    auto* grid = child<QListView>(QStringLiteral("catalogGrid"));
    // The refresh has to begin over a filled grid; over an empty one the checks on the loading
    // card would prove nothing about covering tiles.
    ORBEL_TRY_VERIFY(grid->model()->rowCount() > 0);
    // The task is started and held, not awaited, so that the screen can be examined while the
    // catalogue is still loading. It is awaited further down, and only then must the inline sign
    // be gone.
    auto refresh = pos->searchProducts(token, false);
    ASSERT_TRUE(pos->isCatalogLoading());
    auto* card = child<QWidget>(QStringLiteral("loadingCard"));
    // The card may be hidden, or visible somewhere else; only lying over the grid's viewport is
    // refused.
    EXPECT_FALSE(card->isVisible() && onView(card).intersects(onView(grid->viewport())));
    EXPECT_TRUE(child<QWidget>(QStringLiteral("loadingInline"))->isVisible());
    awaitTask(std::move(refresh));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("loadingInline"))->isVisible());
}

// The product field's hint is whole in every language at the narrowest and
// a wide counter, and in Arabic reads in order from the right: the field's
// name, then "·", then the quantity tip with its "3*SKU" kept together.
TEST_F(ScreenFixture, ProductHintIsWholeAndReadsInOrder)
{
    bootstrapOnline();
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        // Set before openScreen, so that the view is built in the language under test.
        AppAppearance::shared().setLanguage(lang);
        for (const int width : {1100, 1400}) {
            SCOPED_TRACE(testing::Message() << int(lang) << " at " << width);
            openScreen(width, 700);
            auto* field = child<QLineEdit>(QStringLiteral("productSearch"));
            const QString hint = field->placeholderText();
            // Measured with the field's own font, and 4 points narrower than the field, so a hint
            // that only just touches the edges fails.
            EXPECT_LE(field->fontMetrics().horizontalAdvance(hint), field->width() - 4) << hint.toStdString();
            if (lang != AppLang::ar || !hint.contains(QLatin1Char('3')))
                continue;
            // Lays the hint out again in the field's font with a right-to-left base direction, to
            // learn where each character lands. The order in the string alone says nothing about
            // the order on screen when Arabic and Latin text are mixed.
            QTextLayout layout(hint, field->font());
            QTextOption option;
            option.setTextDirection(Qt::RightToLeft);
            layout.setTextOption(option);
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            // cursorToX gives the edge before a character and the edge after it. Their average is
            // the middle of the character whichever way its run goes, so left-to-right and
            // right-to-left parts can be compared.
            const auto centre = [&](qsizetype at) { return (line.cursorToX(int(at)) + line.cursorToX(int(at) + 1)) / 2; };
            const qsizetype name = hint.indexOf(QStringLiteral("SKU"));
            const qsizetype dot = hint.indexOf(QStringLiteral("·"));
            const qsizetype tip = hint.indexOf(QStringLiteral("3*SKU"));
            // The quantity tip contains "SKU" too. Requiring name, dot and tip in that order
            // ensures the first match is the one in the field's name and not the one inside
            // "3*SKU".
            ASSERT_TRUE(name >= 0 && dot > name && tip > dot) << hint.toStdString();
            // Read from the right, what comes first has the larger x.
            EXPECT_GT(centre(name), centre(dot)) << "the field's name reads before the dot";
            EXPECT_GT(centre(dot), centre(tip)) << "the dot reads before the quantity tip";
            // "3*SKU" stays as written, its 3 on the left.
            EXPECT_LT(centre(tip), centre(tip + 2));
        }
    }
    // The language is shared by the whole process and outlives this test, so it is set back to
    // Spanish for the tests that run after it.
    AppAppearance::shared().setLanguage(AppLang::es);
}

// At the narrowest window the counter's top row keeps every picker inside
// the pane, side by side or on a second line, each showing its whole title,
// in Spanish and in Arabic; hidden pickers that show later find their place.
TEST_F(ScreenFixture, PickersRowFitsTheNarrowestWindow)
{
    bootstrapOnline();
    for (const AppLang lang : {AppLang::es, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        AppAppearance::shared().setLanguage(lang);
        openScreen(1100, 700);
        auto* row = child<QWidget>(QStringLiteral("pickersRow"));
        ASSERT_NE(row, nullptr);
        // Gathers the visible selects and the desk switch, at least as many as asked for, then
        // checks each one against the row's bounds and each pair for overlap. Every pair is
        // visited once, since the inner loop starts after the outer index.
        const auto check = [row](int atLeast) {
            QList<QWidget*> shown;
            for (QWidget* w : row->findChildren<QWidget*>()) {
                if (w->isVisible() && (qobject_cast<OrbelSelect*>(w) || w->objectName() == QStringLiteral("deskSwitch")))
                    shown.append(w);
            }
            EXPECT_GE(shown.size(), atLeast);
            for (qsizetype i = 0; i < shown.size(); ++i) {
                const QRect box(shown[i]->mapTo(row, QPoint()), shown[i]->size());
                EXPECT_TRUE(row->rect().contains(box)) << qPrintable(shown[i]->objectName());
                if (auto* select = qobject_cast<OrbelSelect*>(shown[i])) {
                    // A select limited by its maximum width is not expected to reach its size
                    // hint: the smaller of the two is the width it must have.
                    EXPECT_GE(select->width(), std::min(select->sizeHint().width(), select->maximumWidth()))
                        << qPrintable(select->displayText()) << " is cut";
                }
                for (qsizetype j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                        << qPrintable(shown[i]->objectName()) << " over " << qPrintable(shown[j]->objectName());
            }
        };
        ORBEL_TRY_VERIFY(child<OrbelSelect>(QStringLiteral("tosPicker"))->isVisible());
        check(3);
        // All four pickers at once: they share the second line, narrower.
        for (auto* select : row->findChildren<OrbelSelect*>())
            select->show();
        // Placed again when the pane changes width.
        view->resize(1180, 700);
        QCoreApplication::processEvents();
        view->resize(1100, 700);
        QCoreApplication::processEvents();
        // Only staying inside the row is checked here. With every picker showing they may be
        // narrower than their titles ask for, so the width rule used by check() does not apply.
        for (QWidget* w : row->findChildren<QWidget*>()) {
            if (w->isVisible() && qobject_cast<OrbelSelect*>(w)) {
                const QRect box(w->mapTo(row, QPoint()), w->size());
                EXPECT_TRUE(row->rect().contains(box)) << qPrintable(w->objectName());
            }
        }
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}
