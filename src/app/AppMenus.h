#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QAction;
class QMainWindow;
class QMenu;
enum class AppLang;

// The menu bar of the main window: About, Help and the web site, the
// appearance menu (language and theme) and the sync menu. Every title
// follows the interface language; Command shortcuts become Ctrl.
class AppMenus : public QObject
{
    Q_OBJECT
public:
    explicit AppMenus(QMainWindow& window);
    ~AppMenus() override;

    // "Idioma: <name>", the names in their own language.
    static QString languageItemTitle();
    // "Tema: <mode>", the prefix Spanish in every language.
    static QString themeItemTitle();
    // system → es → en → ar → system.
    static AppLang nextLanguage(AppLang current);
    static void cycleLanguage();
    static void syncNow();
    static void openSite();

    QAction* action(const QString& objectName) const;

private:
    void retitle();

    QMenu* m_appMenu = nullptr;
    QMenu* m_appearanceMenu = nullptr;
    QMenu* m_syncMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_about = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_help = nullptr;
    QAction* m_site = nullptr;
    QAction* m_language = nullptr;
    QAction* m_theme = nullptr;
    QAction* m_syncNow = nullptr;
};
