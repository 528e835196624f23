#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QJsonObject;
class QObject;

// The calls a computer makes before it holds a bearer token (pairing and
// sign-in, under "mobile/") and the sign-out call. Stateless: any instance
// makes any call. Failures are AuthError; transport failures NetworkError;
// replies that are not the expected JSON ReplyFormatError.
class AuthService
{
public:
    enum class PairingPhase { pending, awaitingWeb, approved, rejected, expired };

    struct PairingStartResult
    {
        QString pairingId;
        QString confirmCode;  // digits only
        QString status;       // the server's text, "pending" when absent
        std::optional<QString> message;
    };

    struct PairingStatusResult
    {
        PairingPhase status = PairingPhase::pending;
        std::optional<QString> accessToken;
        std::optional<QString> message;
        std::optional<QString> confirmCode;
    };

    struct OAuthTokenResponse
    {
        std::optional<QString> tokenType;
        std::optional<qint64> expiresIn;
        std::optional<QString> accessToken;
        std::optional<QString> refreshToken;
    };

    static constexpr int pairingTimeoutMs = 15000;
    static constexpr int pairingStatusTimeoutMs = 12000;
    static constexpr int logoutTimeoutMs = 8000;

    // Destroying `cancelWith` aborts the start request still under way.
    QCoro::Task<PairingStartResult> pairingStart(QString username, QString apiPassword, QString confirmCode,
                                                 const QObject* cancelWith = nullptr) const;
    // Destroying `cancelWith` aborts a status request still under way.
    QCoro::Task<PairingStatusResult> pairingStatus(QString pairingId, const QObject* cancelWith = nullptr) const;
    // Never fails: every error is swallowed.
    QCoro::Task<> pairingCancel(QString pairingId) const;
    QCoro::Task<OAuthTokenResponse> login(QString username, QString password) const;
    // Never fails: the reply and any error are ignored.
    QCoro::Task<> logout(QString token) const;

    static QString rawValue(PairingPhase phase);
    // The computer's name as the server lists it: its host name, "Linux" when
    // none is known.
    static QString deviceName();
    static QString deviceName(const QString& hostName);
    static QString appId();

private:
    // The body of an accepted status, handed over unread; any other
    // status throws its error, its words read beside the window.
    QCoro::Task<QByteArray> postJSON(QUrl url, QJsonObject body, QList<int> acceptStatuses,
                                     const QObject* cancelWith = nullptr) const;
    // The server's words in a body, cut to what a screen holds. The readers
    // below run on the reply pool (ReplyReading): a body may be megabytes.
    static std::optional<QString> message(const QByteArray& body);
    // message() of `body`, read on the reply pool.
    static QCoro::Task<std::optional<QString>> wordsAside(QByteArray body);
    static PairingStartResult parsePairingStart(const QByteArray& data, const QString& confirmCode);
    static PairingStatusResult parsePairingStatus(const QByteArray& data);
    static OAuthTokenResponse parseLogin(const QByteArray& data);
};
