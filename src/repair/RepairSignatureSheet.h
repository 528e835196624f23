#pragma once

#include "repair/RepairSignatureController.h"

#include "ui/OrbelSheet.h"

#include <QJsonObject>

#include <functional>

class AuthSession;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class RepairPayButton;
class SignatureCanvas;

// The customer's signature of a repair job sheet: drawn here on the pad, or
// on the customer's phone through a link shown as a QR code. Hands the job
// sheet as it stands after a stored signature to `onSigned`; it does not
// close itself after a save ("Cerrar" closes it without saving). Closing or
// hiding it cancels the phone poll.
class RepairSignatureSheet : public OrbelSheet
{
    Q_OBJECT
public:
    using OnSigned = std::function<void(const QJsonObject&)>;

    RepairSignatureSheet(const RepairJob& job, OnSigned onSigned, AuthSession& session, QWidget* parent = nullptr);
    RepairSignatureSheet(const RepairJob& job, OnSigned onSigned, RepairSignatureController::TokenProvider token,
                         QWidget* parent = nullptr);

    RepairSignatureController& controller() const { return *m_controller; }
    SignatureCanvas* canvas() const { return m_canvas; }

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refreshPad();
    void refreshPhone();
    void refreshError();
    void applyLook();

    RepairSignatureController* m_controller = nullptr;
    OnSigned m_onSigned;

    QAbstractButton* m_macMode = nullptr;
    QAbstractButton* m_qrMode = nullptr;
    QStackedWidget* m_modes = nullptr;
    SignatureCanvas* m_canvas = nullptr;
    QPushButton* m_clear = nullptr;
    RepairPayButton* m_confirm = nullptr;
    QStackedWidget* m_phoneFaces = nullptr;
    QLabel* m_qr = nullptr;
    QWidget* m_qrCard = nullptr;
    QLabel* m_link = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_error = nullptr;
    QList<QLabel*> m_secondary;
    QString m_qrFor;
};
