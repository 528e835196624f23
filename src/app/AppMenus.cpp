#include "AppMenus.h"

#include "AboutOrbelWindow.h"
#include "HelpOrbelWindow.h"
#include "MakerSite.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/L10n.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

AppMenus::AppMenus(QMainWindow& window)
    : QObject(&window)
{
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));

    // The program menu (the application menu of the desktop it came from):
    // About and Quit. There is no item that opens a second main window.
    m_appMenu = bar->addMenu(QStringLiteral("OrbelPos"));
    m_about = m_appMenu->addAction(QString(), this, [] { AboutOrbelWindow::open(); });
    m_about->setObjectName(QStringLiteral("actionAbout"));
    m_about->setMenuRole(QAction::AboutRole);
    m_appMenu->addSeparator();
    m_quit = m_appMenu->addAction(QString(), qApp, &QApplication::quit);
    m_quit->setObjectName(QStringLiteral("actionQuit"));
    m_quit->setShortcut(QKeySequence::Quit);
    m_quit->setMenuRole(QAction::QuitRole);

    m_appearanceMenu = bar->addMenu(QString());
    m_language = m_appearanceMenu->addAction(QString(), this, [] { cycleLanguage(); });
    m_language->setObjectName(QStringLiteral("actionLanguage"));
    m_theme = m_appearanceMenu->addAction(QString(), this, [] { AppAppearance::shared().cycle(); });
    m_theme->setObjectName(QStringLiteral("actionTheme"));
    m_theme->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));

    m_syncMenu = bar->addMenu(QString());
    m_syncNow = m_syncMenu->addAction(QString(), this, [] { syncNow(); });
    m_syncNow->setObjectName(QStringLiteral("actionSyncNow"));
    m_syncNow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));

    m_helpMenu = bar->addMenu(QString());
    m_help = m_helpMenu->addAction(QString(), this, [] { HelpOrbelWindow::open(QString()); });
    m_help->setObjectName(QStringLiteral("actionHelp"));
    m_help->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash));
    m_site = m_helpMenu->addAction(QString(), this, [] { openSite(); });
    m_site->setObjectName(QStringLiteral("actionSite"));

    // Shortcuts work while the menu bar is hidden or the focus is anywhere
    // in the window.
    for (QAction* action : {m_theme, m_syncNow, m_help, m_quit})
        action->setShortcutContext(Qt::ApplicationShortcut);

    AppAppearance& appearance = AppAppearance::shared();
    connect(&appearance, &AppAppearance::languageChanged, this, &AppMenus::retitle);
    connect(&appearance, &AppAppearance::modeChanged, this, &AppMenus::retitle);
    retitle();
}

AppMenus::~AppMenus() = default;

QAction* AppMenus::action(const QString& objectName) const
{
    for (QAction* candidate : {m_about, m_quit, m_help, m_site, m_language, m_theme, m_syncNow}) {
        if (candidate->objectName() == objectName)
            return candidate;
    }
    return nullptr;
}

QString AppMenus::languageItemTitle()
{
    QString name;
    switch (AppAppearance::shared().language()) {
    case AppLang::system: name = L10n::t(QStringLiteral("lang.system")); break;
    case AppLang::es: name = QStringLiteral("Español"); break;
    case AppLang::en: name = QStringLiteral("English"); break;
    case AppLang::ar: name = QStringLiteral("العربية"); break;
    }
    return L10n::t(QStringLiteral("lang.label")) + QStringLiteral(": ") + name;
}

QString AppMenus::themeItemTitle()
{
    QString key;
    switch (AppAppearance::shared().mode()) {
    case AppThemeMode::system: key = QStringLiteral("theme.system"); break;
    case AppThemeMode::light: key = QStringLiteral("theme.light"); break;
    case AppThemeMode::dark: key = QStringLiteral("theme.dark"); break;
    }
    return QStringLiteral("Tema: ") + L10n::t(key);
}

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
    const QUrl url = MakerSite::address();
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void AppMenus::retitle()
{
    m_about->setText(L10n::t(QStringLiteral("menu.about")));
    m_quit->setText(QStringLiteral("Salir de OrbelPos"));
    m_appearanceMenu->setTitle(L10n::t(QStringLiteral("menu.theme")));
    m_language->setText(languageItemTitle());
    m_theme->setText(themeItemTitle());
    m_syncMenu->setTitle(L10n::t(QStringLiteral("menu.sync")));
    m_syncNow->setText(L10n::t(QStringLiteral("menu.syncNow")));
    m_helpMenu->setTitle(QStringLiteral("Ayuda"));
    m_help->setText(L10n::t(QStringLiteral("menu.help")));
    m_site->setText(L10n::t(QStringLiteral("menu.site")));
}
