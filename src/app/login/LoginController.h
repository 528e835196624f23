#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AuthSession;
class QUrl;

namespace platform {
class Biometrics;
}

// The state and flows of the sign-in screen: reading an access code (typed,
// pasted or from a QR image), the pairing exchange with its status poll,
// the password sign-in and the fingerprint sign-in. The screen binds to it
// and never navigates by itself: success shows as a token in the session.
//
// A server address taken from an access code is stored only while its flow
// runs: a failed pairing or sign-in puts back what was stored before, so a
// refused attempt leaves no server address, token or saved sign-in behind.
// The saved sign-in belongs to the server it was saved for and is used or
// filled in for that server only.
//
// Main thread. Every task it starts checks that the controller still lives.
class LoginController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Step step READ step NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString accessCode READ accessCode WRITE setAccessCode NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY changed)
    Q_PROPERTY(bool isLinked READ isLinked NOTIFY changed)

public:
    enum class Step { connect, pairing, credentials };
    Q_ENUM(Step)

    explicit LoginController(AuthSession& session, QObject* parent = nullptr);
    ~LoginController() override;

    static QString rawValue(Step step);

    // Keychain items of the saved sign-in; the origin names the server they belong to.
    static const QString bioUsernameItem;
    static const QString bioPasswordItem;
    static const QString bioOriginItem;

    // ---- state ----
    AuthSession& session() const { return m_session; }
    Step step() const { return m_step; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    QString accessCode() const { return m_accessCode; }
    QString pairingCode() const { return m_pairingCode; }
    QString pairingId() const { return m_pairingId; }
    bool pairingBusy() const { return m_pairingBusy; }
    std::optional<QString> pairingInfo() const { return m_pairingInfo; }
    std::optional<QString> statusMessage() const { return m_statusMessage; }
    QString statusMessageText() const { return m_statusMessage.value_or(QString()); }
    bool isLinked() const { return m_isLinked; }
    bool biometricAvailable() const { return m_biometricAvailable; }
    bool pollRunning() const { return m_pollRunning; }
    // The session's sign-in error, unless a new access code dismissed it.
    QString sessionError() const;
    // The pairing code as shown: "123  456" for six digits, else the digits.
    QString formattedPairingDigits() const;
    // The host of the server this screen signs in to; empty when none.
    QString serverHost() const;
    // Whether a server is known: stored, or taken from an access code whose
    // sign-in failed and which the next attempt stores again.
    bool hasServer() const;
    // The credentials form's continue button.
    bool canSubmitCredentials() const;
    // The connect form's continue button.
    bool canSubmitAccessCode() const;

    void setUsername(const QString& username);
    void setPassword(const QString& password);
    void setAccessCode(const QString& accessCode);

    // ---- configuration (tests, platform) ----
    // Time between two pairing status requests (2 s).
    void setPollIntervalMs(int ms) { m_pollIntervalMs = ms; }
    void setBiometrics(platform::Biometrics* biometrics);
    // Whether a password may be saved for quick sign-in: only in a real
    // Secret Service, never in the file fallback store.
    void setPasswordStorageCheck(std::function<bool()> check) { m_passwordStorageAllowed = std::move(check); }
    bool passwordStorageAllowed() const;

    // ---- flows ----
    // The screen appears: fingerprint check and prefill from the stored
    // connection and the saved sign-in of that server.
    void appear();
    // The screen leaves: the poll stops, the server is not told.
    void disappear();
    void checkBiometrics();
    void applyAccessPayload(const QString& text);
    QCoro::Task<> startServerPairing();
    void startPairingPoll();
    QCoro::Task<> cancelPairing();
    void performLogin();
    QCoro::Task<> finishLoginWithToken(QString token);
    QCoro::Task<> authenticateWithBiometrics();
    // A QR image chosen by the user: read, decoded and applied as a code.
    void applyQRImageFile(const QString& path);
    // The connect form's "use the linked access" link.
    void useLinked();
    // The credentials form's "link again" link.
    void rebind();

Q_SIGNALS:
    // Any published field changed.
    void changed();
    // A password or fingerprint sign-in ended (token set or not).
    void loginFinished();
    // A pairing start request ended (accepted or not).
    void pairingStarted();

private:
    QCoro::Task<> runLogin(QString username, QString password);
    QCoro::Task<> pollLoop(int generation, QString pairingId);
    void stopPoll();
    void setStep(Step step);
    void setStatusMessage(const std::optional<QString>& message);

    // The server link an access code brought: stored while its flow runs.
    void storePendingLink(const QUrl& baseURL, const std::optional<QString>& username);
    void restorePendingLink();
    void commitPendingLink();
    void refreshLinked();

    QString storedOrigin() const;
    void saveSignIn(const QString& username, const QString& password);
    // The saved sign-in of the stored server: user and password, either may be absent.
    std::pair<std::optional<QString>, std::optional<QString>> savedSignIn() const;

    AuthSession& m_session;
    Step m_step = Step::connect;
    QString m_username;
    QString m_password;
    QString m_accessCode;
    QString m_pairingCode;
    QString m_pairingId;
    bool m_pairingBusy = false;
    // Goes when Cancelar is pressed while the pairing starts, and with it the
    // start request; a start whose generation moved on leaves the screen alone.
    std::unique_ptr<QObject> m_startRequest;
    int m_startGeneration = 0;
    std::optional<QString> m_pairingInfo;
    std::optional<QString> m_statusMessage;
    bool m_isLinked = false;
    bool m_biometricAvailable = false;
    bool m_hideSessionError = false;

    int m_pollIntervalMs = 2000;
    int m_pollGeneration = 0;
    bool m_pollRunning = false;
    // Goes when the poll stops or the controller goes, and with it the
    // status request under way.
    std::unique_ptr<QObject> m_pollRequests;

    // What the two connection entries held before an access code replaced
    // them (an invalid QVariant: the entry did not exist).
    struct Snapshot
    {
        QVariant baseURL;
        QVariant username;
    };
    std::optional<Snapshot> m_snapshot;
    std::optional<QString> m_pendingOrigin;
    std::optional<QString> m_pendingUsername;

    QPointer<platform::Biometrics> m_biometrics;
    std::function<bool()> m_passwordStorageAllowed;
};
