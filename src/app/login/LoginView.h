#pragma once

#include <QWidget>

#include <functional>

class AuthSession;
class GuideThumb;
class LoginController;
class LoginTextArea;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
enum class GuideArt;

// The sign-in screen: a fixed dark guide on the left (how to get an access
// code in the business system) and the form of the current step on the
// right (access code or QR image, pairing confirmation, credentials). All
// state and flows live in its LoginController; the screen only shows them
// and never navigates: success shows as a token in the session.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginView(AuthSession& session, QWidget* parent = nullptr);
    ~LoginView() override;

    LoginController* controller() const { return m_controller; }

    // Where the QR button's file dialog comes from; tests set a fixed answer.
    void setImagePicker(std::function<QString(QWidget*)> picker) { m_imagePicker = std::move(picker); }
    // The QR button: asks for an image and hands it to the controller.
    void pickQRImage();
    // Presses Continuar of the form shown, when it is enabled.
    void submitCurrentForm();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildLeftPanel();
    QWidget* buildGuideRow(int number, const QString& title, const QString& subtitle, GuideArt art);
    QWidget* buildConnectForm();
    QWidget* buildPairingForm();
    QWidget* buildCredentialsForm();
    QLabel* messageLabel(const QString& name);
    void refresh();
    // The access code takes the keyboard when its page shows, unless the
    // user already went to another control of the screen.
    void focusAccessCode();
    void refreshThemeButton();

    LoginController* m_controller;
    std::function<QString(QWidget*)> m_imagePicker;
    QToolButton* m_themeButton = nullptr;
    QStackedWidget* m_forms = nullptr;

    LoginTextArea* m_codeArea = nullptr;
    QLabel* m_connectMessage = nullptr;
    QPushButton* m_connectContinue = nullptr;
    QWidget* m_linkedBlock = nullptr;

    QLabel* m_pairingCodeLabel = nullptr;
    QLabel* m_pairingInfoLabel = nullptr;
    QLabel* m_pairingMessage = nullptr;
    QPushButton* m_pairingCancel = nullptr;

    QWidget* m_linkedChip = nullptr;
    QLabel* m_serverLabel = nullptr;
    QLineEdit* m_usernameField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QLabel* m_credentialsMessage = nullptr;
    QLabel* m_sessionError = nullptr;
    QPushButton* m_touchIdButton = nullptr;
    QProgressBar* m_spinner = nullptr;
    QPushButton* m_credentialsContinue = nullptr;
};
