// The print station's customer display tab and the display window it opens,
// as real widgets offscreen on one screen, with the shared settings the
// program uses.
#include "printing/CustomerDisplayTab.h"

#include "display/CustomerDisplayHost.h"
#include "display/CustomerDisplaySettings.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "ui/AppAppearance.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Creates the missing parent folders of the name before writing. The file closes on return, so the
// path can be used at once.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

// Writes a picture that can really be decoded, for tests that need a preview. QImage takes the
// format from the name's suffix, so the name must end in a supported one.
QString pngFile(const QTemporaryDir& dir, const QString& name)
{
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

// Gives each test a shown tab over its own settings object, so tests can act through the widgets
// and check the settings, or the other way round.
class CustomerDisplayTabTest : public ::testing::Test
{
protected:
    // The ad list is emptied because the settings file outlives a test. The tab must be shown,
    // since isVisible() is false for the children of a hidden window.
    void SetUp() override
    {
        settings = std::make_unique<CustomerDisplaySettings>();
        settings->setAdPaths({});
        tab = std::make_unique<CustomerDisplayTab>(*settings);
        tab->resize(880, 640);
        tab->show();
    }

    // Collects the path held in each cell's adPath property. findChildren follows the order of the
    // children, so the result can be compared with adPaths() for order as well as content.
    QStringList cellPaths() const
    {
        QStringList out;
        for (QWidget* cell : tab->findChildren<QWidget*>(QStringLiteral("adCell")))
            out.append(cell->property("adPath").toString());
        return out;
    }

    // Declared before the tab so that it is destroyed after it; the tab is built on a reference to
    // this object.
    std::unique_ptr<CustomerDisplaySettings> settings;
    std::unique_ptr<CustomerDisplayTab> tab;
};

} // namespace

TEST_F(CustomerDisplayTabTest, PickedFilesBecomeCellsAndEachRemovesOnlyItsOwnCopy)
{
    QTemporaryDir dir;
    // Widgets are found by object name, so renaming one in the tab makes the lookup return null
    // and stops the test at the assertion below.
    auto* empty = tab->findChild<QWidget*>(QStringLiteral("adsEmpty"));
    auto* grid = tab->findChild<QWidget*>(QStringLiteral("adsGrid"));
    ASSERT_TRUE(empty && grid);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(grid->isVisible());

    // A cancelled picker changes nothing.
    CustomerDisplayTab::setNextPick({});
    // The click takes the files handed to setNextPick instead of opening a dialog, which would
    // block the test.
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("addAdsButton")), Qt::LeftButton);
    EXPECT_TRUE(settings->adPaths().isEmpty());

    const QString picture = pngFile(dir, QStringLiteral("promo.png"));
    // The upper-case ending makes this a video while its bytes hold no frame, so the cell and its
    // badge cannot depend on a preview being decoded.
    const QString movie = writeFile(dir, QStringLiteral("CLIP.MOV"), "no frames here");
    CustomerDisplayTab::setNextPick({picture, movie, picture});
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("addAdsButton")), Qt::LeftButton);
    // Copying runs on after the click returns, so the list is polled until all three picks have
    // arrived.
    ORBEL_TRY_COMPARE(settings->adPaths().size(), 3);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(cellPaths(), settings->adPaths());
    // Only the movie carries the badge.
    const auto badges = tab->findChildren<QLabel*>(QStringLiteral("videoBadge"));
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges.first()->text(), QStringLiteral("VIDEO"));
    // The badge sits two levels below its cell, which carries the path. The movie was picked
    // second, hence index 1.
    EXPECT_EQ(badges.first()->parentWidget()->parentWidget()->property("adPath").toString(), settings->adPaths().at(1));

    // The same picture twice: two copies; removing one deletes only that one.
    const QString first = settings->adPaths().at(0);
    const QString third = settings->adPaths().at(2);
    EXPECT_NE(first, third);
    QPushButton* remove = nullptr;
    // The button is chosen by the path it carries and not by its position, so the test knows which
    // copy is about to go.
    for (QPushButton* button : tab->findChildren<QPushButton*>(QStringLiteral("removeAdButton"))) {
        if (button->property("adPath").toString() == first)
            remove = button;
    }
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Quitar"));
    QTest::mouseClick(remove, Qt::LeftButton);
    // Removal is finished when the click returns, unlike adding, so no wait is needed here.
    EXPECT_EQ(settings->adPaths().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(third));
    // The picked source file must survive, because removing an ad deletes the copy in the ads
    // folder and not the user's own file.
    EXPECT_TRUE(QFileInfo::exists(picture));
    EXPECT_EQ(cellPaths(), settings->adPaths());
}

TEST_F(CustomerDisplayTabTest, TheStepperShowsWholeSecondsWithinThreeToThirty)
{
    auto* value = tab->findChild<QLabel*>(QStringLiteral("displayIntervalValue"));
    auto* minus = tab->findChild<QToolButton*>(QStringLiteral("displayIntervalMinus"));
    auto* plus = tab->findChild<QToolButton*>(QStringLiteral("displayIntervalPlus"));
    ASSERT_TRUE(value && minus && plus);
    EXPECT_EQ(value->text(), QStringLiteral("8 s"));
    // A stored fraction is cut and not rounded for display: 7.5 shows as 7, where rounding would
    // show 8.
    settings->setInterval(7.5);
    EXPECT_EQ(value->text(), QStringLiteral("7 s"));
    // Showing it wrote nothing back.
    EXPECT_DOUBLE_EQ(settings->interval(), 7.5);
    QTest::mouseClick(minus, Qt::LeftButton);
    // The step starts from the whole number shown, so 7.5 goes to 7 - 1 = 6 and not to 6.5.
    EXPECT_DOUBLE_EQ(settings->interval(), 6);
    // Three clicks lead from 6 to 3. The limit of 10 ends the loop even if the button is never
    // disabled.
    for (int i = 0; i < 10 && minus->isEnabled(); ++i)
        QTest::mouseClick(minus, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(settings->interval(), 3);
    EXPECT_FALSE(minus->isEnabled());
    // It takes 27 clicks from 3 to 30, so 40 leaves room while still bounding the loop.
    for (int i = 0; i < 40 && plus->isEnabled(); ++i)
        QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(settings->interval(), 30);
    EXPECT_EQ(value->text(), QStringLiteral("30 s"));
    EXPECT_FALSE(plus->isEnabled());
    auto* welcome = tab->findChild<QLineEdit*>(QStringLiteral("displayWelcome"));
    ASSERT_NE(welcome, nullptr);
    welcome->selectAll();
    QTest::keyClick(welcome, Qt::Key_Backspace);
    // The edit reaches the settings with the key press. An emptied greeting is stored as empty,
    // and the default appears only as the field's placeholder.
    EXPECT_EQ(settings->welcome(), QString());
    EXPECT_EQ(welcome->placeholderText(), QStringLiteral("Bienvenido"));
}

TEST(CustomerDisplayWindow, TheTabOpensItAndClosingItTurnsTheDisplayOff)
{
    // This test uses the shared settings in place of the fixture's own, because the window of the
    // shared host follows them.
    CustomerDisplaySettings& shared = CustomerDisplaySettings::shared();
    // The setting is stored and may be on from earlier, so it is turned off to make the click
    // below a real change.
    shared.setEnabled(false);
    CustomerDisplayTab tab(shared);
    tab.show();
    auto* toggle = tab.findChild<QCheckBox*>(QStringLiteral("displayEnabled"));
    auto* showNow = tab.findChild<QPushButton*>(QStringLiteral("showDisplayButton"));
    ASSERT_TRUE(toggle && showNow);
    EXPECT_FALSE(showNow->isEnabled());

    // The click lands near the left edge, on the box itself, because the centre of a wide checkbox
    // may lie outside the area that reacts.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    EXPECT_TRUE(shared.enabled());
    EXPECT_TRUE(showNow->isEnabled());
    // The window appears only once the event loop has run. window() can be null until then, so it
    // is tested before isVisible().
    ORBEL_TRY_VERIFY(CustomerDisplayHost::shared().window() && CustomerDisplayHost::shared().window()->isVisible());
    QWidget* window = CustomerDisplayHost::shared().window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pantalla del cliente"));
    EXPECT_TRUE(window->isWindow());
    // One screen: the lower-left corner, 0.72 by 0.78 of its free area.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The caps matter on large screens: a free area of 1920 by 1080 would give 1382 by 842 and is
    // held to 1100 by 760, while 1000 by 800 gives 720 by 624.
    const QSize size(qRound(std::min(0.72 * area.width(), 1100.0)), qRound(std::min(0.78 * area.height(), 760.0)));
    // QRect::bottom() is the last row inside the area, so 1 is added to reach the true edge. With
    // 800 free rows from 0 and a height of 624, the top is 799 + 1 - 624 = 176.
    EXPECT_EQ(window->frameGeometry(), QRect(QPoint(area.left(), area.bottom() + 1 - size.height()), size));

    // The cashier's close turns the setting off and the switch follows; the
    // window is kept.
    ASSERT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(shared.enabled());
    EXPECT_FALSE(toggle->isChecked());
    // The stored dictionary is read as well, so the display also stays off for a settings object
    // loaded later.
    EXPECT_FALSE(QSettings().value(QLatin1String(CustomerDisplaySettings::settingsKey)).toMap().value("enabled").toBool());

    // Moved by hand, then shown again: the same window, placed again.
    window->move(300, 10);
    shared.setEnabled(true);
    ORBEL_TRY_VERIFY(window->isVisible());
    EXPECT_EQ(CustomerDisplayHost::shared().window(), window);
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(area.left(), area.bottom() + 1 - size.height()));
    // Two quick changes: both queued reactions read the latest value.
    shared.setEnabled(false);
    shared.setEnabled(true);
    shared.setEnabled(false);
    ORBEL_TRY_VERIFY(!window->isVisible());
    // Runs the events still waiting, so a late reaction that showed the window again would be
    // caught by the last check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(CustomerDisplayTabTest, ScreenshotsInLightAndDark)
{
    AppAppearance::installOnApplication();
    QTemporaryDir dir;
    const QString picture = pngFile(dir, QStringLiteral("promo.png"));
    // A real video is needed here, because the loop below waits for a preview of its first frame.
    const QString movie = QStringLiteral(ORBEL_DISPLAY_FIXTURES "/ad.mp4");
    CustomerDisplayTab::setNextPick({picture, movie});
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("addAdsButton")), Qt::LeftButton);
    // Both copies must be listed before the tab is rebuilt, since the new tab is expected to show
    // two previews.
    ORBEL_TRY_COMPARE(settings->adPaths().size(), 2);
    for (const auto& [mode, name] : {std::pair{AppThemeMode::light, "light"}, std::pair{AppThemeMode::dark, "dark"}}) {
        SCOPED_TRACE(name);
        AppAppearance::shared().setMode(mode);
        // Build the tab again in this palette, as the print station does when shown.
        tab = std::make_unique<CustomerDisplayTab>(*settings);
        tab->resize(880, 700);
        tab->show();
        // Both previews have arrived: the picture's and the video's first frame.
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The macro evaluates this lambda again on each poll, so the previews are looked
                // up afresh and no pointer is kept between polls.
                const auto previews = tab->findChildren<QWidget*>(QStringLiteral("adPreview"));
                for (QWidget* preview : previews) {
                    if (!preview->property("hasPreview").toBool())
                        return false;
                }
                // The count is needed too: with no preview widgets at all the loop finds nothing
                // wrong, and the wait would end too early.
                return previews.size() == 2;
            }(),
            30000);
        // One grab serves both the saved file and the contrast check, so any finding can be looked
        // up in the saved picture.
        const QImage shot = tab->grab().toImage();
        EXPECT_FALSE(orbel::test::saveScreenshot(shot, QStringLiteral(ORBEL_SCREENSHOT_DIR),
                                                 QStringLiteral("display-tab-%1").arg(QLatin1String(name)))
                         .isEmpty());
        const QStringList shown = orbel::test::visibleTexts(tab.get());
        for (const char* text : {"Activar pantalla", "Saludo", "Cambio de anuncio", "Anuncios", "Añadir foto o video",
                                 "Mostrar ahora", "Tamaño recomendado", "VIDEO", "Quitar"}) {
            EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
        }
        const auto low = orbel::test::contrastFindings(tab.get(), shot);
        EXPECT_TRUE(low.isEmpty()) << orbel::test::describe(low);
        const auto cut = orbel::test::clippedTexts(tab.get());
        EXPECT_TRUE(cut.isEmpty()) << orbel::test::describe(cut);
    }
    // The appearance is shared by the whole process, so light mode is put back for the tests that
    // run afterwards.
    AppAppearance::shared().setMode(AppThemeMode::light);
}
