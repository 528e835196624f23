#pragma once

#include "ApplicationCopier.h"
#include "InstallerTexts.h"

#include <QObject>
#include <QStringList>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace orbel::installer {

// The installer's one window: an assistant of a welcome page, a confirmation
// page, the installation in progress and a success page. The copy itself
// runs on a worker thread (ApplicationCopier).
class InstallerApp : public QObject
{
    Q_OBJECT

public:
    // `preferredLanguages`: the user's, first one first (the program passes
    // QLocale::system().uiLanguages()).
    InstallerApp(ApplicationCopier copier, QStringList preferredLanguages, QObject* parent = nullptr);
    ~InstallerApp() override;

    // Builds the window and shows the welcome page.
    void applicationDidFinishLaunching();

    QWidget* window() const;
    int page() const { return m_page; }
    bool isInstalling() const { return m_installing; }

public Q_SLOTS:
    void showWelcome();
    void showConfirmation();
    void install();
    void openOrbelPos();
    void cancel();

Q_SIGNALS:
    // The program should end (Cancel, Close, Open, or the window closed).
    void quitRequested();
    // An installation ended; the page and status line are already updated.
    void installationFinished(bool installed);

private:
    using Action = void (InstallerApp::*)();

    InstallerLanguage language() const;
    QString text(InstallerText text) const;
    QWidget* row(const QString& symbol, const QString& text);
    void resetContent();
    void addTitle(InstallerText text, int pixelSize);
    void addBody(InstallerText text);
    void setPrimary(InstallerText title, Action action);
    void setSecondary(InstallerText title, Action action);
    void finishInstall(const std::optional<QString>& failure);
    Qt::Alignment textAlignment() const;

    ApplicationCopier m_copier;
    QStringList m_preferredLanguages;
    QWidget* m_window = nullptr;
    QWidget* m_pageArea = nullptr;
    QVBoxLayout* m_content = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_secondary = nullptr;
    Action m_primaryAction = nullptr;
    Action m_secondaryAction = &InstallerApp::cancel;
    int m_page = 0;
    bool m_installing = false;
};

} // namespace orbel::installer
