/*
 * Builds the main window's menu bar and keeps its texts and check marks in step with the language
 * and theme. The constructor creates menus and actions without text but with fixed object names,
 * then retitle() writes the texts and ends in syncChecks(). A choice in a menu only changes the
 * shared appearance settings; their signals lead back to retitle(), so a change made in the
 * account panel updates the menus in the same way.
 */
#include "AppMenus.h"

#include "AboutOrbelWindow.h"
#include "HelpOrbelWindow.h"
#include "MakerSite.h"
#include "StoreGoneBanner.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/L10n.h"
#include "ui/RawValue.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// Languages are named in their own words, so those names do not change with the interface
// language; only the entry that follows the system is translated.
QString languageName(AppLang language)
{
    switch (language) {
    case AppLang::system: return L10n::t(QStringLiteral("lang.system"));
    case AppLang::es: return QStringLiteral("Español");
    case AppLang::en: return QStringLiteral("English");
    case AppLang::ar: return QStringLiteral("العربية");
    }
    return {};
}

QString themeName(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::system: return L10n::t(QStringLiteral("theme.system"));
    case AppThemeMode::light: return L10n::t(QStringLiteral("theme.light"));
    case AppThemeMode::dark: return L10n::t(QStringLiteral("theme.dark"));
    }
    return {};
}

// Menu items are tied to their values by position alone. The constructor adds one action per entry
// in this order, and retitle() and syncChecks() use the same index to find the value again.
const AppLang kLanguages[] = {AppLang::system, AppLang::es, AppLang::en, AppLang::ar};
const AppThemeMode kThemes[] = {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};

} // namespace

// The window is the parent, so it deletes this object, and action() later gets back to the menu
// bar through parent().
AppMenus::AppMenus(QMainWindow& window)
    : QObject(&window)
{
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));

    // The program menu: Quit. There is no item that opens a second main window.
    m_appMenu = bar->addMenu(QString());
    m_appMenu->setObjectName(QStringLiteral("menuProgram"));
    // The window is also the context of the connection, so the captured reference is not used
    // after the window is gone. When mayQuit() says no, the program simply goes on running.
    m_quit = m_appMenu->addAction(QString(), &window, [&window] {
        // Nothing open is left behind without a word (a data folder removed).
        if (StoreGoneBanner::mayQuit(&window))
            QApplication::quit();
    });
    m_quit->setObjectName(QStringLiteral("actionQuit"));
    m_quit->setShortcut(QKeySequence::Quit);
    // An explicit role makes Qt place the item by what it does on macOS, where it would otherwise
    // judge by the text, which changes with the language.
    m_quit->setMenuRole(QAction::QuitRole);

    m_appearanceMenu = bar->addMenu(QString());
    m_appearanceMenu->setObjectName(QStringLiteral("menuAppearance"));
    m_languageMenu = m_appearanceMenu->addMenu(QString());
    m_languageMenu->setObjectName(QStringLiteral("menuLanguage"));
    m_languageMenu->menuAction()->setObjectName(QStringLiteral("actionLanguage"));
    m_languages = new QActionGroup(this);
    m_languages->setExclusive(true);
    for (const AppLang language : kLanguages) {
        QAction* choice = m_languageMenu->addAction(QString());
        choice->setObjectName(QStringLiteral("actionLanguage_") + rawValue(language));
        choice->setCheckable(true);
        m_languages->addAction(choice);
        // triggered is sent for a user's choice but not by setChecked(), so syncChecks() can move
        // the check mark without calling setLanguage() again.
        connect(choice, &QAction::triggered, this, [language] { AppAppearance::shared().setLanguage(language); });
    }
    m_themeMenu = m_appearanceMenu->addMenu(QString());
    m_themeMenu->setObjectName(QStringLiteral("menuTheme"));
    m_themes = new QActionGroup(this);
    m_themes->setExclusive(true);
    for (const AppThemeMode mode : kThemes) {
        QAction* choice = m_themeMenu->addAction(QString());
        choice->setObjectName(QStringLiteral("actionTheme_") + rawValue(mode));
        choice->setCheckable(true);
        // Only actions made from the table join the group. The item that steps to the next theme
        // is added to the menu later and stays out, or the positions would no longer match
        // kThemes.
        m_themes->addAction(choice);
        connect(choice, &QAction::triggered, this, [mode] { AppAppearance::shared().setMode(mode); });
    }
    m_themeMenu->addSeparator();
    // Ctrl+Alt+T opens a terminal on the common Linux desktops and never
    // reaches the program; Ctrl+Shift+T is free on all of them.
    m_theme = m_themeMenu->addAction(QString(), this, [] { AppAppearance::shared().cycle(); });
    m_theme->setObjectName(QStringLiteral("actionTheme"));
    m_theme->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));

    m_syncMenu = bar->addMenu(QString());
    m_syncMenu->setObjectName(QStringLiteral("menuSync"));
    m_syncNow = m_syncMenu->addAction(QString(), this, [] { syncNow(); });
    m_syncNow->setObjectName(QStringLiteral("actionSyncNow"));
    m_syncNow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));

    m_helpMenu = bar->addMenu(QString());
    m_helpMenu->setObjectName(QStringLiteral("menuHelp"));
    m_help = m_helpMenu->addAction(QString(), this, [] { HelpOrbelWindow::open(QString()); });
    m_help->setObjectName(QStringLiteral("actionHelp"));
    m_help->setShortcuts({QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash)});
    m_site = m_helpMenu->addAction(QString(), this, [] { openSite(); });
    m_site->setObjectName(QStringLiteral("actionSite"));
    m_helpMenu->addSeparator();
    m_about = m_helpMenu->addAction(QString(), this, [] { AboutOrbelWindow::open(); });
    m_about->setObjectName(QStringLiteral("actionAbout"));
    m_about->setMenuRole(QAction::AboutRole);

    // Shortcuts work while the menu bar is hidden or the focus is anywhere
    // in the window.
    for (QAction* action : {m_theme, m_syncNow, m_help, m_quit})
        action->setShortcutContext(Qt::ApplicationShortcut);

    AppAppearance& appearance = AppAppearance::shared();
    connect(&appearance, &AppAppearance::languageChanged, this, &AppMenus::retitle);
    // The theme submenu shows the current mode in its own title, so a mode change needs new texts
    // and not just a moved check mark.
    connect(&appearance, &AppAppearance::modeChanged, this, &AppMenus::retitle);
    retitle();
}

AppMenus::~AppMenus() = default;

// Finds an action by its object name, which stays the same in every language. The search goes
// through the menu bar and its submenus first, then this object's own children, and returns null
// when neither has it.
QAction* AppMenus::action(const QString& objectName) const
{
    if (QMenuBar* bar = qobject_cast<QMainWindow*>(parent())->menuBar()) {
        const auto actions = bar->findChildren<QAction*>(objectName);
        if (!actions.isEmpty())
            return actions.first();
    }
    const auto own = findChildren<QAction*>(objectName);
    return own.isEmpty() ? nullptr : own.first();
}

// Compares against the menus built by the constructor and returns null for an unknown name.
QMenu* AppMenus::menu(const QString& objectName) const
{
    for (QMenu* candidate : {m_appMenu, m_appearanceMenu, m_languageMenu, m_themeMenu, m_syncMenu, m_helpMenu}) {
        if (candidate->objectName() == objectName)
            return candidate;
    }
    return nullptr;
}

QString AppMenus::languageItemTitle()
{
    return L10n::t(QStringLiteral("lang.label")) + QStringLiteral(": ") + languageName(AppAppearance::shared().language());
}

QString AppMenus::themeItemTitle()
{
    return L10n::t(QStringLiteral("theme.label")) + QStringLiteral(": ") + themeName(AppAppearance::shared().mode());
}

// Steps from system to Spanish, English, Arabic and back to system, so four calls return to the
// start. A value outside the enumeration also starts again at system.
AppLang AppMenus::nextLanguage(AppLang current)
{
    switch (current) {
    case AppLang::system: return AppLang::es;
    case AppLang::es: return AppLang::en;
    case AppLang::en: return AppLang::ar;
    case AppLang::ar: return AppLang::system;
    }
    return AppLang::system;
}

void AppMenus::cycleLanguage()
{
    AppAppearance& appearance = AppAppearance::shared();
    appearance.setLanguage(nextLanguage(appearance.language()));
}

void AppMenus::syncNow()
{
    SyncEngine::shared().requestSync(QStringLiteral("menu"));
}

void AppMenus::openSite()
{
    // An invalid address is dropped here, so the desktop is not asked to open it.
    const QUrl url = MakerSite::address();
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

// Marks the first letter not yet used by another title as the Alt key and records it in taken.
// With "a" already taken, "Ayuda" skips its first letter and becomes "A&yuda", leaving taken as
// "ay". When no letter is free, the text comes back without a marker.
QString AppMenus::withMnemonic(const QString& text, QString& taken)
{
    QString escaped = text;
    // Doubling makes Qt show a literal ampersand. It must happen before the marker goes in, or the
    // marker would be doubled too and appear as text.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (!c.isLetter())
            continue;
        // Compared in lower case, because Alt with a letter is the same key whatever its case in
        // the title.
        const QChar key = c.toLower();
        if (taken.contains(key))
            continue;
        taken.append(key);
        return escaped.left(i) + QLatin1Char('&') + escaped.mid(i);
    }
    return escaped;
}

void AppMenus::retitle()
{
    // Starts empty on each call, since the top-level titles are all chosen anew and letters from
    // the previous language must not block the new ones.
    QString taken;
    // Arabic desktop programs show their menu titles without Alt letters: an
    // underline cuts through the joined letters and reads as a broken word.
    const bool mnemonics = resolvedLang(AppAppearance::shared().language()) != AppLang::ar;
    // taken is captured by reference and grows from one title to the next, so the order of the
    // calls below decides which menu gets first pick of a letter. Without Alt letters the
    // ampersands are still doubled, on a copy because replace() changes its string in place.
    const auto title = [&](const char* key) {
        const QString text = L10n::t(QString::fromLatin1(key));
        return mnemonics ? withMnemonic(text, taken) : QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
    };
    // A desktop program's first menu is the file menu; the program's own
    // name belongs to the Mac's menu bar.
    m_appMenu->setTitle(title("menu.file"));
    m_appearanceMenu->setTitle(title("menu.theme"));
    m_syncMenu->setTitle(title("menu.sync"));
    m_helpMenu->setTitle(title("menu.helpMenu"));

    m_quit->setText(L10n::t(QStringLiteral("menu.quit")));
    m_languageMenu->setTitle(languageItemTitle());
    // The group returns its actions in the order they were added, so item i belongs to
    // kLanguages[i].
    const auto languageItems = m_languages->actions();
    for (int i = 0; i < languageItems.size(); ++i)
        languageItems.at(i)->setText(languageName(kLanguages[i]));
    m_themeMenu->setTitle(themeItemTitle());
    const auto themeItems = m_themes->actions();
    for (int i = 0; i < themeItems.size(); ++i)
        themeItems.at(i)->setText(themeName(kThemes[i]));
    m_theme->setText(L10n::t(QStringLiteral("theme.next")));
    m_syncNow->setText(L10n::t(QStringLiteral("menu.syncNow")));
    m_help->setText(L10n::t(QStringLiteral("menu.help")));
    m_site->setText(L10n::t(QStringLiteral("menu.site")));
    m_about->setText(L10n::t(QStringLiteral("menu.about")));
    // Finishes with the check marks, so one call brings the whole menu bar up to date.
    syncChecks();
}

// Takes the state from the settings, not from the last click, so a change made outside the menus
// is shown as well. In dark mode the comparisons with kThemes give false, false, true, and only
// the third item is checked.
void AppMenus::syncChecks()
{
    const AppAppearance& appearance = AppAppearance::shared();
    const auto languageItems = m_languages->actions();
    for (int i = 0; i < languageItems.size(); ++i)
        languageItems.at(i)->setChecked(kLanguages[i] == appearance.language());
    const auto themeItems = m_themes->actions();
    for (int i = 0; i < themeItems.size(); ++i)
        themeItems.at(i)->setChecked(kThemes[i] == appearance.mode());
}
