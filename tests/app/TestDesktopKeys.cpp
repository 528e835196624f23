#include "AppTestSupport.h"

#include "app/AboutOrbelWindow.h"
#include "app/AppMenus.h"
#include "app/HelpOrbelWindow.h"
#include "app/MainShellController.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "app/ShellHeader.h"
#include "app/login/LoginController.h"
#include "app/login/LoginTextArea.h"
#include "app/login/LoginView.h"
#include "backend/AuthSession.h"
#include "platform/SecretStore.h"
#include "ui/AppAppearance.h"
#include "ui/Contrast.h"
#include "ui/FocusRing.h"
#include "ui/L10n.h"

#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "sync/SyncEngine.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;

namespace {

// Every action of the window's menu bar, submenus included.
QList<QAction*> allActions(QMenuBar* bar)
{
    QList<QAction*> found;
    QList<QMenu*> menus;
    for (QAction* top : bar->actions()) {
        if (top->menu())
            menus.append(top->menu());
    }
    while (!menus.isEmpty()) {
        QMenu* menu = menus.takeFirst();
        for (QAction* action : menu->actions()) {
            found.append(action);
            if (action->menu())
                menus.append(action->menu());
        }
    }
    return found;
}

QChar mnemonicOf(const QString& title)
{
    for (qsizetype i = 0; i + 1 < title.size(); ++i) {
        if (title.at(i) == u'&') {
            if (title.at(i + 1) == u'&') {
                ++i;
                continue;
            }
            return title.at(i + 1).toLower();
        }
    }
    return {};
}

class DesktopTest : public apptest::ProgramTest
{
protected:
    void SetUp() override
    {
        platform::SecretStore::setForceFileStore(true);
        QSettings().clear();
        apptest::keepUpdatesLocal(server);
        AppAppearance::shared().setLanguage(AppLang::es);
        AppAppearance::shared().setMode(AppThemeMode::light);
    }
    void TearDown() override
    {
        AppAppearance::shared().setLanguage(AppLang::es);
        AppAppearance::shared().setMode(AppThemeMode::system);
        for (QWidget* panel : {AboutOrbelWindow::window(), HelpOrbelWindow::window()}) {
            if (panel)
                panel->close();
        }
        ProgramTest::TearDown();
    }
    FakeBackend server;
};

TEST_F(DesktopTest, MenusFollowTheLanguageWithMnemonicsAndRadioChoices)
{
    OrbelPosApp app;
    MainWindow& window = app.window();
    AppMenus* menus = window.menus();
    QMenuBar* bar = window.menuBar();
    AppAppearance& appearance = AppAppearance::shared();

    const QStringList spanishOnly = {QStringLiteral("Ayuda"), QStringLiteral("Salir de OrbelPos"),
                                     QStringLiteral("Visualización"), QStringLiteral("Tema: Claro"),
                                     QStringLiteral("Sincronizar ahora")};
    for (const AppLang language : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        appearance.setLanguage(language);
        // Every menu title has its own Alt letter; Arabic titles have none,
        // as Arabic desktop programs show them (an underline cuts through the
        // joined letters).
        QString letters;
        for (QAction* top : bar->actions()) {
            const QChar letter = mnemonicOf(top->text());
            if (language == AppLang::ar) {
                EXPECT_TRUE(letter.isNull()) << top->text().toStdString();
                continue;
            }
            EXPECT_FALSE(letter.isNull()) << top->text().toStdString();
            EXPECT_FALSE(letters.contains(letter)) << top->text().toStdString();
            letters.append(letter);
        }
        ASSERT_EQ(bar->actions().size(), 4);
        // Titles and items come from the translation table.
        EXPECT_EQ(menus->menu("menuHelp")->title().remove(u'&'), L10n::t("menu.helpMenu"));
        // The first menu is the file menu, not one named after the program.
        EXPECT_EQ(bar->actions().first()->text().remove(u'&'),
                  language == AppLang::es ? "Archivo" : language == AppLang::en ? "File" : "ملف");
        EXPECT_EQ(menus->action("actionQuit")->text(), L10n::t("menu.quit"));
        EXPECT_EQ(menus->menu("menuTheme")->title(), L10n::t("theme.label") + ": " + L10n::t("theme.light"));
        if (language != AppLang::es) {
            for (QAction* action : allActions(bar) + bar->actions()) {
                const QString text = action->text().remove(u'&');
                EXPECT_FALSE(spanishOnly.contains(text)) << text.toStdString();
            }
        }
    }
    appearance.setLanguage(AppLang::es);

    // About sits in the Help menu; Help answers F1.
    EXPECT_TRUE(menus->menu("menuHelp")->actions().contains(menus->action("actionAbout")));
    EXPECT_TRUE(menus->action("actionHelp")->shortcuts().contains(QKeySequence(Qt::Key_F1)));

    // Language and theme are exclusive radio choices that show the setting.
    QAction* english = menus->action("actionLanguage_en");
    QAction* dark = menus->action("actionTheme_dark");
    ASSERT_TRUE(english && dark);
    EXPECT_TRUE(english->isCheckable() && english->actionGroup() && english->actionGroup()->isExclusive());
    EXPECT_TRUE(menus->action("actionLanguage_es")->isChecked());
    english->trigger();
    EXPECT_EQ(appearance.language(), AppLang::en);
    EXPECT_TRUE(menus->action("actionLanguage_en")->isChecked());
    EXPECT_FALSE(menus->action("actionLanguage_es")->isChecked());
    dark->trigger();
    EXPECT_EQ(appearance.mode(), AppThemeMode::dark);
    EXPECT_TRUE(menus->action("actionTheme_dark")->isChecked());
    appearance.setMode(AppThemeMode::system);
    EXPECT_TRUE(menus->action("actionTheme_system")->isChecked());
    EXPECT_FALSE(menus->action("actionTheme_dark")->isChecked());

    // No shortcut of the program is one that the desktops keep (Ctrl+Alt+T
    // opens a terminal); the theme step is on Ctrl+Shift+T.
    const QKeySequence terminal(Qt::CTRL | Qt::ALT | Qt::Key_T);
    QList<QKeySequence> seen;
    for (QAction* action : allActions(bar)) {
        for (const QKeySequence& key : action->shortcuts()) {
            EXPECT_NE(key, terminal) << action->objectName().toStdString();
            EXPECT_FALSE(seen.contains(key)) << key.toString().toStdString();
            seen.append(key);
        }
    }
    EXPECT_EQ(menus->action("actionTheme")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
}

TEST_F(DesktopTest, KeysOpenAndEscapeClosesTheShellsWindows)
{
    OrbelPosApp app;
    MainWindow& window = app.window();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    AppAppearance& appearance = AppAppearance::shared();

    // Ctrl+Shift+T steps the theme, three presses come back.
    appearance.setMode(AppThemeMode::system);
    QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(appearance.mode(), AppThemeMode::light);
    QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(appearance.mode(), AppThemeMode::system);

    // F1 opens Help; Escape closes it.
    QTest::keyClick(&window, Qt::Key_F1);
    ORBEL_TRY_VERIFY(HelpOrbelWindow::window() && HelpOrbelWindow::window()->isVisible());
    QWidget* help = HelpOrbelWindow::window();
    auto* search = help->findChild<QWidget*>("helpSearch");
    ASSERT_TRUE(search);
    QTest::keyClick(search, Qt::Key_Escape);
    ORBEL_TRY_VERIFY(!help->isVisible());

    // About, from the Help menu, closes on Escape too.
    window.menus()->action("actionAbout")->trigger();
    ORBEL_TRY_VERIFY(AboutOrbelWindow::window() && AboutOrbelWindow::window()->isVisible());
    QWidget* about = AboutOrbelWindow::window();
    QTest::keyClick(about, Qt::Key_Escape);
    ORBEL_TRY_VERIFY(!about->isVisible());
}

TEST_F(DesktopTest, TheWindowComesBackWithItsSizePlaceAndMaximisedState)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect normal;
    {
        OrbelPosApp app;
        MainWindow& window = app.window();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(QRect(screen.topLeft() + QPoint(0, 0), QSize(1180, 760)));
        QApplication::processEvents();
        normal = window.geometry();
        window.close();
    }
    ASSERT_FALSE(QSettings().value(MainWindow::geometryKey()).toByteArray().isEmpty());
    {
        OrbelPosApp app;
        MainWindow& window = app.window();
        EXPECT_EQ(window.size(), normal.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The same size, at the same place give or take the frame.
        EXPECT_EQ(window.size(), normal.size());
        EXPECT_LE((window.pos() - normal.topLeft()).manhattanLength(), 40);
        // Maximised is remembered as such.
        window.showMaximized();
        ORBEL_TRY_VERIFY(window.isMaximized());
        window.close();
    }
    {
        OrbelPosApp app;
        MainWindow& window = app.window();
        window.show();
        ORBEL_TRY_VERIFY(window.isMaximized());
        window.showNormal();
        ORBEL_TRY_VERIFY(!window.isMaximized());
        // Left on a screen that is gone (far to the right of every screen).
        window.move(screen.right() + 4000, screen.top() + 3000);
        QApplication::processEvents();
        window.saveWindowGeometry();
    }
    {
        OrbelPosApp app;
        MainWindow& window = app.window();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        bool onAScreen = false;
        for (const QScreen* s : QGuiApplication::screens())
            onAScreen = onAScreen || s->availableGeometry().contains(window.frameGeometry().center());
        EXPECT_TRUE(onAScreen) << window.frameGeometry().x() << "," << window.frameGeometry().y();
        EXPECT_GE(window.width(), MainWindow::kMinimumSize.width());
    }
}

// The first size is the screen's free area taken as the inner size: a title
// bar then pushes the bottom (the pay row) off the screen. Fitted, the whole
// frame lies in the free area, on the screens a shop has.
TEST_F(DesktopTest, AWindowWithItsTitleBarFitsTheFreeArea)
{
    const struct {
        QSize screen;
        QMargins frame;
    } cases[] = {
        {{1100, 700}, {0, 22, 0, 0}},
        {{1024, 690}, {0, 22, 0, 0}},
        {{1366, 768}, {1, 30, 1, 1}},
        {{1920, 1050}, {4, 28, 4, 4}},
        {{1100, 700}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.width() * 10000 + c.screen.height());
        const QRect area(QPoint(0, 27), c.screen); // below a top panel
        // Where a first start puts it: the inner size from the free area, at its corner.
        const QRect inner(area.topLeft() + QPoint(c.frame.left(), c.frame.top()), MainWindow::firstSize(area.size()));
        const QRect frame = inner.marginsAdded(c.frame);
        // As it was placed, a frame runs off the free area.
        if (!c.frame.isNull() && inner.height() == area.height()) {
            EXPECT_FALSE(area.contains(frame));
        }
        const QRect fitted = MainWindow::fittedInner(frame, inner, area, MainWindow::kMinimumSize);
        const QRect fittedFrame = fitted.marginsAdded(c.frame);
        EXPECT_TRUE(area.contains(fittedFrame)) << fittedFrame.x() << "," << fittedFrame.y() << " " << fittedFrame.width()
                                                << "x" << fittedFrame.height();
        EXPECT_GE(fitted.width(), std::min(inner.width(), area.width() - c.frame.left() - c.frame.right()));
        // Left where it was when it already fits.
        const QRect small(area.topLeft() + QPoint(50 + c.frame.left(), 20 + c.frame.top()), MainWindow::kMinimumSize);
        if (area.contains(small.marginsAdded(c.frame))) {
            EXPECT_EQ(MainWindow::fittedInner(small.marginsAdded(c.frame), small, area, MainWindow::kMinimumSize), small);
        }
    }
}

// A first start takes the screen's free area up to 1280 by 800, never less
// than the smallest window, and the smallest window fits a 1024 by 768 till
// with its title bar and a panel.
TEST_F(DesktopTest, FirstStartSizesTheWindowToTheScreen)
{
    EXPECT_LE(MainWindow::kMinimumSize.width(), 1024);
    EXPECT_LE(MainWindow::kMinimumSize.height() + 30 + 40, 768);
    const struct {
        QSize available;
        QSize expected;
    } cases[] = {
        {{1920, 1050}, {1280, 800}},
        {{1366, 738}, {1280, 738}},
        {{1100, 700}, {1100, 700}},
        {{1024, 738}, {1024, 738}},
        {{800, 600}, MainWindow::kMinimumSize},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::firstSize(c.available), c.expected) << c.available.width() << "x" << c.available.height();

    QSettings().remove(QLatin1String(MainWindow::geometryKey()));
    OrbelPosApp app;
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(app.window().size(), MainWindow::firstSize(available));
}

class SignInTest : public apptest::ProgramTest
{
protected:
    void SetUp() override
    {
        platform::SecretStore::setForceFileStore(true);
        QSettings().clear();
        AppAppearance::installOnApplication();
    }
    FakeBackend server;
    AuthSession session;
};

QColor pixelAt(QWidget* widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}

TEST_F(SignInTest, AccessCodeBoxIsDrawnAndTheKeyboardDrivesTheForm)
{
    LoginView view(session);
    view.resize(1100, 700);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* area = view.findChild<LoginTextArea*>("accessCodeArea");
    auto* connectContinue = view.findChild<QPushButton*>("connectContinue");
    ASSERT_TRUE(area && connectContinue);

    // The box keeps its fill and its blue border under its screen name.
    const QColor fill = pixelAt(area, QPoint(area->width() / 2, area->height() - 6));
    EXPECT_EQ(fill, QColor(46, 48, 55));
    const QColor border = pixelAt(area, QPoint(area->width() / 2, 0));
    EXPECT_GT(border.blue(), 150) << border.name().toStdString();
    EXPECT_GT(Contrast::ratio(border, fill), 2.0);

    // A disabled Continuar looks it: a faded fill and label.
    EXPECT_FALSE(connectContinue->isEnabled());
    const QPoint middle(connectContinue->width() / 2, 4);
    const QColor disabledFill = pixelAt(connectContinue, middle);
    area->editor()->setFocus();
    QTest::keyClicks(area->editor(), QStringLiteral("codigo"));
    ASSERT_TRUE(connectContinue->isEnabled());
    const QColor enabledFill = pixelAt(connectContinue, middle);
    EXPECT_GT(Contrast::ratio(enabledFill, disabledFill), 1.3)
        << enabledFill.name().toStdString() << " vs " << disabledFill.name().toStdString();

    // Shift+Return keeps a line break; Return and keypad Enter press Continuar.
    QSignalSpy pressed(connectContinue, &QPushButton::clicked);
    QTest::keyClick(area->editor(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(area->text(), QStringLiteral("codigo\n"));
    EXPECT_EQ(pressed.count(), 0);
    QTest::keyClick(area->editor(), Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(area->text(), QStringLiteral("codigo\n")) << "Return adds no line";
    QTest::keyClick(area->editor(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(pressed.count(), 2);

    // Tab leaves the box for the next control instead of typing a tab.
    area->editor()->setFocus();
    QTest::keyClick(area->editor(), Qt::Key_Tab);
    EXPECT_FALSE(area->editor()->hasFocus());
    EXPECT_FALSE(area->text().contains(u'\t'));
    EXPECT_TRUE(connectContinue->hasFocus() || view.focusWidget() != area->editor());
}

TEST_F(SignInTest, ThePlaceholderStartsOnTheReadingSide)
{
    AppAppearance::shared().setLanguage(AppLang::ar);
    {
        LoginView view(session);
        view.resize(1100, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* area = view.findChild<LoginTextArea*>("accessCodeArea");
        EXPECT_EQ(area->layoutDirection(), Qt::RightToLeft);
        const QRect placeholder = area->placeholderLabel()->geometry();
        EXPECT_EQ(placeholder.right(), area->width() - 16 - 1);
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}

// A signed-in administrator, so that every section has its tab.
void serveAdmin(FakeBackend& server)
{
    server.setFallback(FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
    const QJsonObject profile{{"id", 3},       {"username", "caja1"}, {"first_name", "Ana María"},
                              {"last_name", "Ruiz Villalobos"},    {"email", "ana@tienda.test"},
                              {"is_admin", true}, {"permissions", QJsonArray{}}, {"business_id", 7}};
    server.on("GET", "user/loggedin", FakeBackend::Reply::json(QJsonObject{{"data", profile}}));
    server.on("GET", "business-details",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 7}, {"name", "Tienda Centro"}}}}));
    apptest::keepUpdatesLocal(server);
}

MainShellView* shellOf(MainWindow& window)
{
    return qobject_cast<MainShellView*>(window.rootView()->content());
}

TEST_F(DesktopTest, AtTheMinimumWidthEveryTabFitsAndTheAccountPopoverStaysInside)
{
    apptest::storeSession(server, QStringLiteral("tok-desk"));
    serveAdmin(server);
    OrbelPosApp app;
    MainWindow& window = app.window();
    window.resize(1100, 700);
    window.show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(shellOf(window) != nullptr, 30000);

    // Each change of language builds the shell anew.
    for (const AppLang language : {AppLang::en, AppLang::ar, AppLang::es}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        const QPointer<MainShellView> before = shellOf(window);
        AppAppearance::shared().setLanguage(language);
        ORBEL_TRY_VERIFY(before.isNull() && shellOf(window) != nullptr);
        MainShellView* shell = shellOf(window);
        auto* header = shell->findChild<ShellHeader*>();
        ASSERT_TRUE(header);
        ORBEL_TRY_COMPARE(header->tabButtons().size(), 8);
        // Wait for the tabs to be laid out side by side.
        ORBEL_TRY_VERIFY(header->tabButtons().last()->x() != header->tabButtons().first()->x());
        // ... and for the bar to settle around them, clear of the user chip.
        const auto stripBox = [header] {
            QWidget* strip = header->findChild<QWidget*>("tabStrip");
            return QRect(strip->mapTo(header, QPoint(0, 0)), strip->size());
        };
        const auto chipBox = [header] {
            return QRect(header->userChip()->mapTo(header, QPoint(0, 0)), header->userChip()->size());
        };
        ORBEL_TRY_VERIFY(!stripBox().intersects(chipBox()) && header->rect().contains(stripBox()));
        QRect used;
        for (QToolButton* tab : header->tabButtons()) {
            SCOPED_TRACE(tab->text().toStdString());
            // The whole name fits: the button is as wide as the unelided label
            // needs, and it lies inside the header, clear of the chips.
            EXPECT_GE(tab->width(), tab->sizeHint().width());
            const QRect box(tab->mapTo(header, QPoint(0, 0)), tab->size());
            EXPECT_TRUE(header->rect().contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " in " << header->width() << "x" << header->height() << " density " << header->density();
            EXPECT_FALSE(box.intersects(QRect(header->userChip()->mapTo(header, QPoint(0, 0)), header->userChip()->size())));
            used = used.united(box);
        }

        // The account popover opens inside the window in both directions.
        shell->controller()->setShowAccount(true);
        QWidget* popover = nullptr;
        ORBEL_TRY_VERIFY((popover = shell->findChild<QWidget*>("accountPopover")) && popover->isVisible());
        const QRect inWindow(window.mapToGlobal(QPoint(0, 0)), window.size());
        EXPECT_TRUE(inWindow.contains(popover->geometry()))
            << popover->geometry().x() << " in " << inWindow.x() << ".." << inWindow.right();
        shell->controller()->setShowAccount(false);
        ORBEL_TRY_VERIFY(shell->findChild<QWidget*>("accountPopover") == nullptr || !popover->isVisible());
    }
}

TEST_F(DesktopTest, OpeningAPageLeavesTheHeaderChipsUnfocusedAndRingless)
{
    apptest::storeSession(server, QStringLiteral("tok-desk"));
    serveAdmin(server);
    OrbelPosApp app;
    MainWindow& window = app.window();
    window.resize(1100, 700);
    window.show();
    window.activateWindow();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(shellOf(window) != nullptr, 30000);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ShellHeader* header = shellOf(window)->findChild<ShellHeader*>();
    ASSERT_TRUE(header);
    const QList<QWidget*> chips = {header->userChip(), header->locationChip()};
    // Each page in turn, with the focus in one of its fields as a cashier
    // leaves it: the next page opens without a chip taking the focus.
    for (const AppSection section : {AppSection::pos, AppSection::sales, AppSection::contacts, AppSection::pos}) {
        SCOPED_TRACE(rawValue(section).toStdString());
        app.nav().setSection(section);
        QLineEdit* field = nullptr;
        ORBEL_TRY_VERIFY([&] {
            for (QLineEdit* edit : shellOf(window)->findChildren<QLineEdit*>()) {
                if (edit->isVisible() && edit->isEnabled() && !header->isAncestorOf(edit))
                    return (field = edit) != nullptr;
            }
            return false;
        }());
        field->setFocus(Qt::MouseFocusReason);
        ORBEL_TRY_VERIFY(field->hasFocus());
    }
    app.nav().setSection(AppSection::sales);
    QTest::qWait(50);
    EXPECT_FALSE(chips.contains(QApplication::focusWidget()));
    EXPECT_EQ(FocusRing::visibleRing(), nullptr);
}

} // namespace

namespace {

// A label's whole text shows: on one line within its width, or wrapped at
// words into a height that holds every line; and the label lies inside the
// window.
void expectWholeText(QLabel* label, QWidget* window)
{
    ASSERT_TRUE(label);
    SCOPED_TRACE(label->objectName().toStdString() + " \"" + label->text().toStdString() + "\"");
    const QRect box = label->contentsRect();
    const QFontMetrics metrics(label->font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, box.width(), 10000), Qt::TextWordWrap | Qt::AlignLeading, label->text());
    EXPECT_LE(needed.width(), box.width());
    if (metrics.horizontalAdvance(label->text()) > box.width()) {
        EXPECT_TRUE(label->wordWrap()) << "one line cut at " << box.width();
        EXPECT_GE(box.height() + metrics.lineSpacing() / 2, needed.height()) << "lines cut";
    }
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    EXPECT_TRUE(window->rect().contains(inWindow))
        << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height();
}

// Text drawn against the edge where the label's lines end (the left one in
// Arabic): a line cut there.
bool inkOnAnEdge(QLabel* label)
{
    const QImage drawn = label->grab().toImage();
    const QColor back = orbel::test::pageColour(drawn);
    for (const int x : {label->isRightToLeft() ? 0 : drawn.width() - 1}) {
        for (int y = 0; y < drawn.height(); ++y) {
            const QColor c = drawn.pixelColor(x, y);
            if (std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) + std::abs(c.blue() - back.blue()) > 90)
                return true;
        }
    }
    return false;
}

// In Arabic at the smallest window sizes: the sign-in's lead text shows
// whole, the account popover's status line wraps at words, and its language
// list opens inside the window.
TEST_F(DesktopTest, InArabicTheSignInLeadAndTheAccountPopoverStayWholeInsideTheWindow)
{
    AppAppearance::shared().setLanguage(AppLang::ar);
    const QList<QSize> sizes{QSize(1100, 700), QSize(1024, 690)};
    for (const QSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        {
            // Signed out: the sign-in.
            OrbelPosApp app;
            MainWindow& window = app.window();
            window.resize(size);
            window.show();
            LoginView* login = nullptr;
            ORBEL_TRY_VERIFY_WITH_TIMEOUT((login = window.findChild<LoginView*>()) != nullptr && login->isVisible(), 30000);
            QLabel* lead = nullptr;
            ORBEL_TRY_VERIFY((lead = login->findChild<QLabel*>(QStringLiteral("connectLead"))) != nullptr && lead->isVisible());
            QTest::qWait(50);
            expectWholeText(lead, &window);
            EXPECT_FALSE(inkOnAnEdge(lead)) << lead->text().toStdString();
        }
        apptest::endProgramWork();
    }
    for (const QSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        {
            apptest::storeSession(server, QStringLiteral("tok-ar"));
            serveAdmin(server);
            OrbelPosApp app;
            MainWindow& window = app.window();
            window.resize(size);
            window.show();
            window.activateWindow();
            ORBEL_TRY_VERIFY_WITH_TIMEOUT(shellOf(window) != nullptr, 30000);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            MainShellView* shell = shellOf(window);
            // The popover is built again on every change of the sync's state.
            ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().lastSyncAt().has_value() && !SyncEngine::shared().isRunning(),
                                          30000);
            shell->controller()->setShowAccount(true);
            QWidget* popover = nullptr;
            ORBEL_TRY_VERIFY((popover = shell->findChild<QWidget*>("accountPopover")) && popover->isVisible());
            auto* status = popover->findChild<QLabel*>(QStringLiteral("accountSyncStatus"));
            ASSERT_TRUE(status);
            // A status as long as a download's step reads in Arabic.
            status->setText(QStringLiteral("جارٍ تنزيل الكتالوج والعملاء وسجل المبيعات لهذا الفرع: ١٢٠٠ من ٥٠٠٠ منتج"));
            popover->adjustSize();
            expectWholeText(status, popover);
            EXPECT_FALSE(inkOnAnEdge(status)) << status->text().toStdString();
            auto* picker = popover->findChild<QWidget*>(QStringLiteral("languagePicker"));
            ASSERT_TRUE(picker);
            QTest::mouseClick(picker, Qt::LeftButton);
            QWidget* list = nullptr;
            ORBEL_TRY_VERIFY((list = QApplication::activePopupWidget()) != nullptr && list != popover && list->isVisible());
            const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
            EXPECT_TRUE(inside.contains(list->geometry()))
                << list->geometry().x() << ".." << list->geometry().right() << " in " << inside.x() << ".." << inside.right();
            QTest::keyClick(list, Qt::Key_Escape);
            ORBEL_TRY_VERIFY(QApplication::activePopupWidget() != list);
            shell->controller()->setShowAccount(false);
            ORBEL_TRY_VERIFY(shell->findChild<QWidget*>("accountPopover") == nullptr);
        }
        apptest::endProgramWork();
    }
}

} // namespace
