#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
enum class AppLang;

// The menu bar of the main window: the program menu (Quit), the appearance
// menu (language and theme as radio choices, and the theme step), the sync
// menu and the Help menu (Help on F1, the web site, About). Every title and
// item follows the interface language; titles carry Alt mnemonics, except
// in Arabic. Command
// shortcuts become Ctrl, and none is one that Linux desktops keep for
// themselves.
class AppMenus : public QObject
{
    Q_OBJECT
public:
    explicit AppMenus(QMainWindow& window);
    ~AppMenus() override;

    // "Idioma: <name>", the names in their own language.
    static QString languageItemTitle();
    // "Tema: <mode>", in the interface language.
    static QString themeItemTitle();
    // system → es → en → ar → system.
    static AppLang nextLanguage(AppLang current);
    static void cycleLanguage();
    static void syncNow();
    static void openSite();
    // `text` with "&" before its first letter that is not in `taken` (the
    // letter is then added to it); a literal "&" is doubled.
    static QString withMnemonic(const QString& text, QString& taken);

    QAction* action(const QString& objectName) const;
    QMenu* menu(const QString& objectName) const;

private:
    void retitle();
    void syncChecks();

    QMenu* m_appMenu = nullptr;
    QMenu* m_appearanceMenu = nullptr;
    QMenu* m_languageMenu = nullptr;
    QMenu* m_themeMenu = nullptr;
    QMenu* m_syncMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_about = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_help = nullptr;
    QAction* m_site = nullptr;
    QAction* m_theme = nullptr;
    QAction* m_syncNow = nullptr;
    QActionGroup* m_languages = nullptr;
    QActionGroup* m_themes = nullptr;
};
