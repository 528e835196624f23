// Renders every shared control in light and dark, Spanish and Arabic, to PNG
// files (build folder, screenshots/ui) and asserts what each picture must
// hold: its texts, nothing cut, and rows that read from the right in Arabic.
#include "ui/AppAppearance.h"
#include "ui/CoolGlass.h"
#include "ui/DocumentFilterSheet.h"
#include "ui/L10n.h"
#include "ui/DocumentFilters.h"
#include "ui/FilterLaunchButton.h"
#include "ui/FilterSummaryStrip.h"
#include "ui/OrbelCalendarCard.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectPopup.h"
#include "ui/OrbelSheet.h"
#include "ui/OrbelSurface.h"
#include "ui/PaymentMethodArt.h"
#include "ui/ProductHeroImage.h"
#include "ui/RemoteImage.h"
#include "ui/RepairLargeImage.h"
#include "ui/RepairPhotoLightbox.h"

#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One combination of theme and language that a test runs under. It picks the picture's file name
// and the horizontal order the controls must have.
struct Look
{
    bool dark;
    AppLang lang;
};

// Spanish adds no suffix: "select-popup" becomes "select-popup-light" in light Spanish and
// "select-popup-dark-ar" in dark Arabic, so the four looks of one picture never share a name.
QString shotName(const QString& name, const Look& look)
{
    return QStringLiteral("%1-%2%3").arg(name, look.dark ? "dark" : "light", look.lang == AppLang::ar ? "-ar" : "");
}

// Keeps the picture and checks it: every text it must show is there, and no
// text is cut.
void save(QWidget* w, const QString& name, const Look& look, const QStringList& texts = {})
{
    // Many tests call this helper, so the trace tells which picture a failure belongs to.
    SCOPED_TRACE(name.toStdString());
    // Delivers pending layout and repaint events first, so a change made just before the call,
    // such as a new selection, is in the picture.
    QApplication::processEvents();
    const QPixmap shot = w->grab();
    // A fatal failure here returns from this helper only; the calling test carries on with its
    // next step.
    ASSERT_FALSE(shot.isNull());
    // The file is written before the texts are checked, so there is a picture to look at when one
    // of those checks fails.
    EXPECT_FALSE(orbel::test::saveScreenshot(shot.toImage(), QStringLiteral(ORBEL_UI_SCREENSHOT_DIR), shotName(name, look))
                     .isEmpty());
    const QStringList shown = orbel::test::visibleTexts(w);
    // The list lookup compares whole strings: "15" needs an entry that is exactly "15", and a
    // longer text containing it does not count.
    for (const QString& text : texts)
        EXPECT_TRUE(shown.contains(text)) << "missing \"" << text.toStdString() << "\"";
    // Runs even when the caller names no texts, so each saved picture is checked for cut ones.
    const auto cut = orbel::test::clippedTexts(w);
    EXPECT_TRUE(cut.isEmpty()) << "cut:" << orbel::test::describe(cut);
}

// `first` comes before `second` in reading order: left of it, or right of it
// in Arabic.
void expectReadingOrder(const QWidget* first, const QWidget* second, const Look& look)
{
    // Callers pass `findChild` results straight in; a child that was not found fails here instead
    // of being dereferenced below.
    ASSERT_TRUE(first && second);
    // Global coordinates make the centres comparable even when the two widgets have different
    // parents.
    const int a = first->mapToGlobal(first->rect().center()).x();
    const int b = second->mapToGlobal(second->rect().center()).x();
    // With equal centres `a > b` is false, which the next check would accept as correct Spanish
    // order.
    EXPECT_NE(a, b);
    // Centres at 40 and 200 give false for `a > b`, which passes in Spanish and fails in Arabic.
    EXPECT_EQ(a > b, look.lang == AppLang::ar) << first->objectName().toStdString() << " at " << a << ", "
                                               << second->objectName().toStdString() << " at " << b;
}

// A plain window in the theme's background holding `content`.
std::unique_ptr<QWidget> frame(QWidget* content, QSize size)
{
    // The layout makes `content` a child of this window, so the returned pointer owns both.
    // Callers must hold it for as long as they use the content and must not delete the content
    // themselves.
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    // The stretch takes the spare height, leaving the content at the top instead of spread down
    // the window.
    layout->addStretch();
    window->resize(size);
    window->show();
    return window;
}

class Screenshots : public ::testing::TestWithParam<Look> {
protected:
    // Runs before the test body, so the widgets a test creates are built with the language and
    // theme already in place.
    void SetUp() override
    {
        AppAppearance::installOnApplication();
        AppAppearance::shared().setLanguage(GetParam().lang);
        AppAppearance::shared().setMode(GetParam().dark ? AppThemeMode::dark : AppThemeMode::light);
    }
    // The language is set on a shared object that outlives the test, so it goes back to Spanish
    // for whatever runs next in the same process.
    void TearDown() override { AppAppearance::shared().setLanguage(AppLang::es); }
    bool dark() const { return GetParam().dark; }
    const Look& look() const { return GetParam(); }
};

// Follows one select through three states: nothing chosen, an option chosen, and the list open.
// The middle option has no second text, so the popup is also drawn with a row lacking one.
TEST_P(Screenshots, Select)
{
    auto* select = new OrbelSelect("Sucursal",
                                   {{1, "Casa Matriz", QStringLiteral("Panamá Centro")},
                                    {2, "Sucursal David", std::nullopt},
                                    {3, "Bodega", QStringLiteral("Almacén norte")}},
                                   "building.2", true);
    auto window = frame(select, {320, 80});
    save(window.get(), "select-placeholder", look());
    EXPECT_EQ(select->displayText(), QStringLiteral("Sucursal"));
    // The argument is the option's id, not its position: 2 gives "Sucursal David", while position
    // 2 counted from zero would be "Bodega".
    select->setSelection(2);
    save(window.get(), "select-chosen", look());
    EXPECT_EQ(select->displayText(), QStringLiteral("Sucursal David"));
    QTest::mouseClick(select, Qt::LeftButton);
    // Waits for the popup, testing the pointer first because the lines below dereference it.
    ORBEL_TRY_VERIFY(select->popup() && select->popup()->isVisible());
    save(select->popup(), "select-popup", look());
    auto* list = select->popup()->findChild<QAbstractItemView*>(QStringLiteral("choiceList"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Casa Matriz"));
    expectReadingOrder(select->popup()->findChild<QWidget*>(QStringLiteral("searchIcon")),
                       select->popup()->findChild<QWidget*>(QStringLiteral("searchField")), look());
}

TEST_P(Screenshots, CalendarField)
{
    // A fixed date lets the test know that the opened card must show the day 15.
    auto* field = new OrbelCalendarField("Desde", QDateTime(QDate(2024, 5, 15), QTime(14, 35)), true);
    auto window = frame(field, {340, 110});
    save(window.get(), "calendar-field", look(), {QStringLiteral("Desde")});
    QTest::mouseClick(field->findChild<QAbstractButton*>("calendarButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(field->card() && field->card()->isVisible());
    save(field->card(), "calendar-card", look(), {QStringLiteral("15")});
    // The month's name depends on the language, so the title is only required not to be empty.
    EXPECT_FALSE(field->card()->findChild<QLabel*>(QStringLiteral("monthTitle"))->text().isEmpty());
    expectReadingOrder(field->card()->findChild<QWidget*>(QStringLiteral("prevMonth")),
                       field->card()->findChild<QWidget*>(QStringLiteral("nextMonth")), look());
}

TEST_P(Screenshots, FilterSheet)
{
    // The sheet is given this object's address. Declared first, it is destroyed last and so
    // outlives the sheet.
    DocumentFilters filters;
    filters.rangeIndex = 5;
    filters.paymentStatus = "paid";
    DocumentFilterSheet sheet(DocumentFilterSheet::Kind::sales, &filters, {{1, "Central"}, {2, "David"}});
    sheet.resize(680, 640);
    sheet.show();
    // The card titles in the interface's language.
    const QStringList titles = {L10n::t(QStringLiteral("pos.branch")).toUpper(), L10n::t(QStringLiteral("filter.payment")).toUpper()};
    // The expected titles come from the same lookup as the interface's texts, so a missing Arabic
    // translation that fell back to Spanish could match on both sides. This comparison catches
    // that for the branch title.
    if (look().lang == AppLang::ar) {
        EXPECT_NE(titles.first(), QStringLiteral("SUCURSAL"));
    }
    save(&sheet, "filter-sheet", look(), titles);
    expectReadingOrder(sheet.findChild<QWidget*>(QStringLiteral("sheetTitle")),
                       sheet.findChild<QWidget*>(QStringLiteral("closeButton")), look());
}

TEST_P(Screenshots, LaunchButtonAndStrip)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    // Stays at its initial count, next to a button showing 3, so one picture holds both forms.
    auto* none = new FilterLaunchButton;
    auto* three = new FilterLaunchButton;
    three->setCount(3);
    row->addWidget(none);
    row->addWidget(three);
    row->addStretch();
    column->addLayout(row);
    auto* strip = new FilterSummaryStrip;
    // The amounts agree with each other: 1200 + 320.5 = 1520.5.
    strip->setAmounts(1520.5, 1200, 320.5);
    column->addWidget(strip);
    auto window = frame(box, {420, 150});
    save(window.get(), "launch-and-strip", look());
    expectReadingOrder(none, three, look());
}

TEST_P(Screenshots, SheetChromeAndCards)
{
    OrbelSheet sheet;
    auto* header = new QHBoxLayout(sheet.header());
    header->setContentsMargins(20, 16, 20, 16);
    auto* title = new QLabel("Encabezado de hoja");
    QFont f = title->font();
    f.setBold(true);
    f.setPixelSize(16);
    title->setFont(f);
    header->addWidget(title);
    auto* body = new QVBoxLayout(sheet.body());
    body->setContentsMargins(20, 20, 20, 20);
    auto* card = new CoolGlass(14);
    card->setMinimumHeight(80);
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    // Neither this thumbnail nor the hero image below is given a source, so the picture shows how
    // they look without one.
    auto* thumb = new RemoteImage(44);
    cardLayout->addWidget(thumb);
    cardLayout->addWidget(new QLabel("Tarjeta con miniatura"));
    for (const char* art : {"PayCash", "PayCard", "PayYappy", "PayMovil"}) {
        auto* l = new QLabel;
        l->setPixmap(PaymentMethodArt::image(art, 28));
        cardLayout->addWidget(l);
    }
    body->addWidget(card);
    auto* hero = new ProductHeroImage;
    hero->setMinimumHeight(120);
    body->addWidget(hero);
    sheet.resize(520, 320);
    sheet.show();
    save(&sheet, "sheet-chrome", look(), {QStringLiteral("Encabezado de hoja"), QStringLiteral("Tarjeta con miniatura")});
    // The card also holds labels for the payment pictures, so the caption is picked by its text.
    // If none matches, the pointer stays null and `expectReadingOrder` fails.
    QLabel* caption = nullptr;
    for (QLabel* l : card->findChildren<QLabel*>()) {
        if (l->text() == QLatin1String("Tarjeta con miniatura"))
            caption = l;
    }
    expectReadingOrder(thumb, caption, look());
}

TEST_P(Screenshots, Lightbox)
{
    // Must be declared before its child `box`: locals are destroyed in reverse order, so the box
    // detaches itself before the window deletes its remaining children.
    QWidget window;
    window.resize(640, 460);
    RepairPhotoLightbox box(&window);
    box.setSources({"", "b"}, {"Frente del equipo"});
    window.show();
    box.setIndex(0);
    // The picture waits until the large image has settled in its failed state, so the caption is
    // checked together with that state.
    ORBEL_TRY_COMPARE(box.largeImage()->state(), RepairLargeImage::State::failed);
    save(&window, "lightbox", look(), {QStringLiteral("Frente del equipo")});
}

// Every scroll bar is a slim rounded handle with no arrow buttons that stands
// out from the page, and shows nothing while there is nothing to scroll;
// every check box shows its box on the page and on a card, ticked or not.
TEST_P(Screenshots, ScrollBarsAndCheckBoxes)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    // Builds a scroll area 200 high around content of the given height: 1200 overflows it, 80
    // fits. The bar is forced on so that the short list has one to inspect too.
    const auto scrollOf = [box, row](int contentHeight) {
        auto* area = new QScrollArea(box);
        area->setFixedSize(160, 200);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto* content = new QWidget;
        content->setFixedSize(120, contentHeight);
        area->setWidget(content);
        row->addWidget(area);
        return area;
    };
    QScrollArea* longList = scrollOf(1200);
    QScrollArea* shortList = scrollOf(80);
    auto* checks = new QVBoxLayout;
    auto* unticked = new QCheckBox(QStringLiteral("Imprimir al cerrar"), box);
    auto* ticked = new QCheckBox(QStringLiteral("Diálogo de impresión"), box);
    ticked->setChecked(true);
    auto* card = new QWidget(box);
    // A plain child widget does not paint its own background by default; without this the card
    // colour set below would not appear behind the check box.
    card->setAutoFillBackground(true);
    QPalette cardPalette = card->palette();
    cardPalette.setColor(QPalette::Window, OrbelSurface::sectionCardFill(dark()));
    card->setPalette(cardPalette);
    auto* onCard = new QCheckBox(QStringLiteral("Gasto recurrente"), card);
    (new QVBoxLayout(card))->addWidget(onCard);
    checks->addWidget(unticked);
    checks->addWidget(ticked);
    checks->addWidget(card);
    row->addLayout(checks);
    auto window = frame(box, {560, 260});
    save(window.get(), "scroll-and-check", look());
    const QImage picture = window->grab().toImage();
    const QColor page = window->palette().color(QPalette::Window);

    QScrollBar* bar = longList->verticalScrollBar();
    EXPECT_LE(bar->width(), 12);
    // The style works out the bar's parts from this option. `initFrom` copies only general widget
    // state, so the range, position and page step are filled in by hand; the handle's length and
    // place depend on them.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.pageStep = bar->pageStep();
    for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine})
        EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());
    // The style answers in the bar's own coordinates, while the picture is of the whole window, so
    // the rectangle is moved before pixels are read.
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
                             .translated(bar->mapTo(window.get(), QPoint(0, 0)));
    const QRect barArea(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
    // At the top of the list the handle starts at the bar's top: no button above it.
    EXPECT_LE(handle.top() - barArea.top(), 1);
    // About 200 of 1200 points are visible, so a proportional handle takes roughly a sixth of the
    // bar, well under half.
    EXPECT_LT(handle.height(), barArea.height() / 2);
    const QColor middle = picture.pixelColor(handle.center());
    EXPECT_GE(orbel::test::contrastRatio(middle, page), 3.0) << middle.name().toStdString();
    // Rounded: the handle's corner shows what lies under the bar.
    EXPECT_LT(orbel::test::contrastRatio(picture.pixelColor(handle.topLeft()), page), 1.5);
    // Nothing to scroll: the bar kept on draws nothing.
    QScrollBar* idle = shortList->verticalScrollBar();
    // Content 80 high fits the area, which makes the range empty; the colour check below relies on
    // that.
    EXPECT_EQ(idle->maximum(), 0);
    EXPECT_TRUE(orbel::test::mostlyColour(picture, QRect(idle->mapTo(window.get(), QPoint(0, 0)), idle->size()), page, 6, 1));

    EXPECT_GE(orbel::test::checkBoxOutlineContrast(picture, unticked, window.get(), page), 3.0);
    // The same outline is measured against the card's fill, since contrast with the page says
    // nothing about contrast on the card.
    EXPECT_GE(orbel::test::checkBoxOutlineContrast(picture, onCard, window.get(), OrbelSurface::sectionCardFill(dark())), 3.0);
    // Used only to locate the indicator, so the ticked state is not set here; the tick itself is
    // read from the picture.
    QStyleOptionButton tick;
    tick.initFrom(ticked);
    const QRect mark = ticked->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &tick, ticked)
                           .translated(ticked->mapTo(window.get(), QPoint(0, 0)));
    // More than a third of the indicator's pixels must be near the accent colour: an 18 by 18 box
    // would need over 108 of its 324.
    EXPECT_GT(orbel::test::colourCount(picture, mark, OrbelSurface::accent(), 12), mark.width() * mark.height() / 3);
}

INSTANTIATE_TEST_SUITE_P(Ui, Screenshots,
                         ::testing::Values(Look{false, AppLang::es}, Look{true, AppLang::es}, Look{false, AppLang::ar},
                                           Look{true, AppLang::ar}),
                         [](const auto& info) {
                             // Test name suffixes must be unique and may hold only letters, digits
                             // and underscores, hence "dark_ar" here where the file names use
                             // hyphens.
                             return std::string(info.param.dark ? "dark" : "light")
                                    + (info.param.lang == AppLang::ar ? "_ar" : "_es");
                         });

} // namespace
