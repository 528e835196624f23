/*
 * Pairs the program with the server and signs it in and out over HTTP. pairingStart() yields a
 * pairing id, pairingStatus() is then asked with that id until the phase is settled and a token
 * arrives, and pairingCancel() gives the id up; login() gets a token in a single request. JSON
 * bodies go out through postJSON(), which turns refused statuses into AuthError, while replies are
 * parsed on the reply pool through readAside(). These methods store nothing between calls, so the
 * caller keeps the pairing id and the token.
 */
#include "AuthService.h"

#include "APIConfig.h"
#include "AuthError.h"
#include "BackendLogging.h"
#include "NetworkAccess.h"
#include "ReplyFormatError.h"
#include "ReplyReading.h"
#include "core/TextLimit.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSysInfo>

namespace {

QJsonDocument parseOrThrow(const QByteArray& body)
{
    NetworkAccess::noteBodyWork(body.size());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Only malformed JSON fails here. A valid array passes, so each caller checks isObject() and
    // chooses its own error.
    if (error.error != QJsonParseError::NoError)
        throw ReplyFormatError(error.errorString());
    return document;
}

std::optional<QString> stringAt(const QJsonObject& object, const char* key)
{
    // A text the server sent 15 MB long is cut where it is read.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return TextLimit::cut(value.toString());
    return std::nullopt;
}

QString digitsOnly(const QString& text)
{
    // Drops separators, so "123-456" becomes "123456"; the length is not checked.
    QString digits;
    for (const QChar c : text) {
        if (c.isNumber())
            digits.append(c);
    }
    return digits;
}

// A field of the sign-in reply: absent and null are fine, another type is a
// decoding failure.
std::optional<QString> decodedString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // QJsonObject::value() gives an undefined value for a missing key, which is why absent and
    // null need two tests.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw ReplyFormatError(QStringLiteral("\"%1\" no es un texto").arg(QLatin1String(key)));
    return value.toString();
}

// What every pairing and sign-in body says about this program.
QJsonObject clientIdentity()
{
    return QJsonObject{
        {QStringLiteral("device_name"), AuthService::deviceName()},
        {QStringLiteral("platform"), QStringLiteral("macos")},
        {QStringLiteral("app_name"), QStringLiteral("OrbelPos")},
        {QStringLiteral("app_id"), AuthService::appId()},
    };
}

// What a reader on the reply pool came to: its result, or what it threw.
template<typename T>
struct ReadAside
{
    // Exactly one of the two is set once the reader has run. T may itself be optional: a reader
    // that found nothing then leaves a set value holding an empty one.
    std::optional<T> value;
    std::exception_ptr failure;
};

// `read` run on the reply pool; its result, or what it threw, here.
template<typename T, typename Read>
QCoro::Task<T> readAside(Read read)
{
    // The exception is caught on the pool and carried back as data, then thrown again in the
    // awaiting coroutine with its original type, so callers can still tell AuthError from
    // ReplyFormatError.
    QFuture<ReadAside<T>> reading = ReplyReading::run([read = std::move(read)] {
        ReadAside<T> out;
        try {
            out.value = read();
        } catch (...) {
            out.failure = std::current_exception();
        }
        return out;
    });
    const ReadAside<T> out = co_await reading;
    if (out.failure)
        std::rethrow_exception(out.failure);
    // Without a failure the reader has returned, so the value is present.
    co_return *out.value;
}

} // namespace

QString AuthService::rawValue(PairingPhase phase)
{
    // The codes are the same words that parsePairingStatus() recognises.
    switch (phase) {
    case PairingPhase::pending: return QStringLiteral("pending");
    case PairingPhase::awaitingWeb: return QStringLiteral("awaiting_web");
    case PairingPhase::approved: return QStringLiteral("approved");
    case PairingPhase::rejected: return QStringLiteral("rejected");
    case PairingPhase::expired: return QStringLiteral("expired");
    }
    return QStringLiteral("pending");
}

QString AuthService::deviceName()
{
    return deviceName(QSysInfo::machineHostName());
}

QString AuthService::deviceName(const QString& hostName)
{
    const QString name = hostName.trimmed();
    // A blank host name falls back to a fixed one, so the device name sent to the server is never
    // empty.
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString AuthService::appId()
{
    // The application identifier; the secret store's service is formed from it too.
    return QStringLiteral("com.orbelpos.OrbelPos");
}

QCoro::Task<std::optional<QString>> AuthService::wordsAside(QByteArray body)
{
    // The lambda holds its own copy of the body, since it runs on another thread; QByteArray
    // shares its data, so the copy is cheap.
    const auto read = [body] { return message(body); };
    QCoro::Task<std::optional<QString>> reading = readAside<std::optional<QString>>(read);
    co_return co_await std::move(reading);
}

std::optional<QString> AuthService::message(const QByteArray& body)
{
    NetworkAccess::noteBodyWork(body.size());
    // No error is asked for: malformed JSON gives a null document and so no message, which leaves
    // the wording to the caller's fallback.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // The first key with a non-empty string wins, so {"message": "", "error": "x"} gives "x".
    for (const char* key : {"message", "msg", "error"}) {
        const std::optional<QString> text = stringAt(object, key);
        if (text && !text->isEmpty())
            return text;
    }
    return std::nullopt;
}

// The arguments are taken by value because the coroutine outlives the call expression: a reference
// to a caller's temporary could dangle after the first suspension. Returns the raw body for an
// accepted status and throws for any other.
QCoro::Task<QByteArray> AuthService::postJSON(QUrl url, QJsonObject body, QList<int> acceptStatuses,
                                              const QObject* cancelWith) const
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    // The body holds the API password or a pairing id.
    NetworkAccess::markCarriesSecret(request);
    const NetworkAccess::HttpReply reply =
        co_await NetworkAccess::send(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), pairingTimeoutMs,
                                     cancelWith);
    // Accepted statuses are tested first, so a caller may take a 4xx as an ordinary answer, as
    // pairingCancel() does with 410 and 422.
    if (acceptStatuses.contains(reply.status))
        co_return reply.body;
    // A 401 has its own kind with fixed wording, so its body is not read.
    if (reply.status == 401)
        throw AuthError::invalidCredentials();
    const QByteArray refusal = reply.body;
    QCoro::Task<std::optional<QString>> reading = wordsAside(refusal);
    const std::optional<QString> words = co_await std::move(reading);
    // For 403 and the remaining statuses the server's own words come first. Without any, 403 gets
    // a specific sentence and a 500 gives "Error 500".
    if (reply.status == 403)
        throw AuthError::server(words.value_or(QStringLiteral("Zuradudir no habilitado para este negocio.")));
    throw AuthError::server(words.value_or(QStringLiteral("Error %1").arg(reply.status)));
}

QCoro::Task<AuthService::PairingStartResult> AuthService::pairingStart(QString username, QString apiPassword,
                                                                       QString confirmCode, const QObject* cancelWith) const
{
    QJsonObject body = clientIdentity();
    body.insert(QStringLiteral("username"), username);
    body.insert(QStringLiteral("api_password"), apiPassword);
    body.insert(QStringLiteral("confirm_code"), confirmCode);
    const QByteArray data = co_await postJSON(APIConfig::shared().api(QStringLiteral("mobile/pairing/start")), body,
                                              QList<int>() << 200, cancelWith);
    // Both values are copied into the reader, which runs on the pool; the code goes along as the
    // fallback for a reply that does not repeat it.
    const auto parse = [data, confirmCode] { return parsePairingStart(data, confirmCode); };
    QCoro::Task<PairingStartResult> reading = readAside<PairingStartResult>(parse);
    co_return co_await std::move(reading);
}

AuthService::PairingStartResult AuthService::parsePairingStart(const QByteArray& data, const QString& confirmCode)
{
    const QJsonDocument document = parseOrThrow(data);
    if (!document.isObject())
        throw AuthError::server(QStringLiteral("Respuesta de emparejamiento inválida."));
    const QJsonObject object = document.object();

    const QJsonValue success = object.value(QLatin1String("success"));
    const QJsonValue id = object.value(QLatin1String("pairing_id"));
    // The id is read directly and not through stringAt(), which may cut long text: a shortened id
    // would no longer name the pairing.
    const std::optional<QString> pairingId = id.isString() ? std::optional(id.toString()) : std::nullopt;
    // "success" must be the JSON value true; a missing field, 1 or "true" is refused. So is a
    // reply without an id, since pairingStatus() could not ask about it.
    if (!(success.isBool() && success.toBool()) || !pairingId || pairingId->isEmpty())
        throw AuthError::server(message(data).value_or(QStringLiteral("No se pudo iniciar el emparejamiento.")));

    PairingStartResult result;
    result.pairingId = *pairingId;
    // The server's code takes precedence over the one sent, and either is reduced to its digits.
    result.confirmCode = digitsOnly(stringAt(object, "confirm_code").value_or(confirmCode));
    result.status = stringAt(object, "status").value_or(QStringLiteral("pending"));
    result.message = stringAt(object, "message");
    return result;
}

AuthService::PairingStatusResult AuthService::parsePairingStatus(const QByteArray& data)
{
    const QJsonDocument document = parseOrThrow(data);
    if (!document.isObject())
        throw AuthError::server(QStringLiteral("Respuesta inválida."));
    const QJsonObject object = document.object();

    PairingStatusResult result;
    // Letter case is ignored. A missing or unknown status ends up as pending, so an unfamiliar
    // word does not end the pairing.
    const QString status = stringAt(object, "status").value_or(QStringLiteral("pending")).toLower();
    if (status == QLatin1String("approved"))
        result.status = PairingPhase::approved;
    else if (status == QLatin1String("rejected"))
        result.status = PairingPhase::rejected;
    else if (status == QLatin1String("expired"))
        result.status = PairingPhase::expired;
    else if (status == QLatin1String("awaiting_web"))
        result.status = PairingPhase::awaitingWeb;
    else
        result.status = PairingPhase::pending;
    // The token is set independently of the phase, so an approved result may lack one and callers
    // must check both. An empty string counts as no token, and the token is never cut.
    const QJsonValue token = object.value(QLatin1String("access_token"));
    if (token.isString() && !token.toString().isEmpty())
        result.accessToken = token.toString();
    result.message = message(data);
    result.confirmCode = stringAt(object, "confirm_code");
    return result;
}

QCoro::Task<AuthService::PairingStatusResult> AuthService::pairingStatus(QString pairingId, const QObject* cancelWith) const
{
    QUrl url = APIConfig::shared().api(QStringLiteral("mobile/pairing/status"));
    // Encoding the id keeps its characters from being read as query syntax: "a&b" is sent as
    // "a%26b" and does not begin a second parameter.
    url.setQuery(QStringLiteral("pairing_id=") + QString::fromLatin1(QUrl::toPercentEncoding(pairingId)), QUrl::StrictMode);
    if (!url.isValid())
        throw AuthError::network();

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Whoever holds the pairing id can collect the token it is approved for.
    NetworkAccess::markCarriesSecret(request);
    const NetworkAccess::HttpReply reply =
        co_await NetworkAccess::send(request, "GET", QByteArray(), pairingStatusTimeoutMs, cancelWith);
    // 410 is returned as an expired result instead of being thrown, so a caller that polls handles
    // it like the other phases. Its body is not read.
    if (reply.status == 410) {
        PairingStatusResult expired;
        expired.status = PairingPhase::expired;
        expired.message = QStringLiteral("Emparejamiento expirado.");
        co_return expired;
    }
    const QByteArray data = reply.body;
    // Unlike postJSON(), any 2xx is accepted here, and 401 has no kind of its own: it becomes a
    // server error like the rest.
    if (reply.status < 200 || reply.status > 299) {
        QCoro::Task<std::optional<QString>> wording = wordsAside(data);
        const std::optional<QString> words = co_await std::move(wording);
        throw AuthError::server(words.value_or(QStringLiteral("Error %1").arg(reply.status)));
    }
    const auto parse = [data] { return parsePairingStatus(data); };
    QCoro::Task<PairingStatusResult> reading = readAside<PairingStatusResult>(parse);
    co_return co_await std::move(reading);
}

QCoro::Task<> AuthService::pairingCancel(QString pairingId) const
{
    QJsonObject body;
    body.insert(QStringLiteral("pairing_id"), pairingId);
    // Cancelling is best effort. 410 and 422 pass like 200, and other failures are only logged, so
    // the caller gets no sign of whether the server took the request.
    try {
        co_await postJSON(APIConfig::shared().api(QStringLiteral("mobile/pairing/cancel")), body,
                          QList<int>() << 200 << 410 << 422);
    } catch (const std::exception& error) {
        qCDebug(lcBackend) << "pairing cancel not confirmed:" << error.what();
    }
}

QCoro::Task<AuthService::OAuthTokenResponse> AuthService::login(QString username, QString password) const
{
    QJsonObject body = clientIdentity();
    body.insert(QStringLiteral("username"), username);
    body.insert(QStringLiteral("api_password"), password);
    const QByteArray data = co_await postJSON(APIConfig::shared().api(QStringLiteral("mobile/login")), body, QList<int>() << 200);
    // Parsing may throw either AuthError or ReplyFormatError, and both reach the caller of login()
    // through readAside().
    const auto parse = [data] { return parseLogin(data); };
    QCoro::Task<OAuthTokenResponse> reading = readAside<OAuthTokenResponse>(parse);
    co_return co_await std::move(reading);
}

AuthService::OAuthTokenResponse AuthService::parseLogin(const QByteArray& data)
{
    const QJsonDocument document = parseOrThrow(data);
    if (!document.isObject())
        throw ReplyFormatError(QStringLiteral("la respuesta no es un objeto"));
    const QJsonObject object = document.object();

    std::optional<bool> success;
    // Absent and null leave the flag unset, while any other type is a format error and not a
    // refused sign-in.
    const QJsonValue successValue = object.value(QLatin1String("success"));
    if (successValue.isBool())
        success = successValue.toBool();
    else if (!successValue.isUndefined() && !successValue.isNull())
        throw ReplyFormatError(QStringLiteral("\"success\" no es un booleano"));
    const std::optional<QString> tokenType = decodedString(object, "token_type");
    const std::optional<QString> accessToken = decodedString(object, "access_token");
    // The value is not used; the call is made for its type check, so a number in "expires_at"
    // fails the whole reply.
    decodedString(object, "expires_at");
    const std::optional<QString> serverMessage = decodedString(object, "message");

    // A missing "success" counts as true, so a reply with just a token signs in. An explicit false
    // refuses even when a token is present.
    if (success.value_or(true) && accessToken && !accessToken->isEmpty()) {
        OAuthTokenResponse response;
        // Only the token type is limited in length. The access token is kept whole, because a
        // shortened one would not be the token that was issued.
        response.tokenType = TextLimit::cut(tokenType.value_or(QStringLiteral("Bearer")));
        response.accessToken = accessToken;
        return response;
    }
    // Reached on a refusal and also when the token is missing or empty; the server's message, if
    // there is one, explains which.
    throw AuthError::server(TextLimit::cut(serverMessage.value_or(QStringLiteral("Token no recibido del servidor."))));
}

QCoro::Task<> AuthService::logout(QString token) const
{
    QNetworkRequest request(APIConfig::shared().api(QStringLiteral("mobile/logout")));
    request.setRawHeader("Accept", "application/json");
    // The token comes in as an argument, so signing out does not depend on what is stored at that
    // moment.
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    try {
        // The reply's status is not looked at, and a failed request is only logged, so an
        // unreachable server does not stop the caller from signing out.
        co_await NetworkAccess::send(request, "POST", QByteArray(), logoutTimeoutMs);
    } catch (const std::exception& error) {
        qCDebug(lcBackend) << "sign-out not confirmed by the server:" << error.what();
    }
}
