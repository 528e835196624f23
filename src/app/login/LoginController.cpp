/*
 * Drives the sign-in screen. An access code, pasted or read from a QR image, is parsed into a
 * server and perhaps credentials, and leads to a pairing, a direct login or the credentials form.
 * The code's server is stored provisionally: a snapshot of the earlier link is put back on failure
 * and dropped on success. The network flows are coroutines started without being awaited, so after
 * a wait they check a QPointer and, for pairing, a generation number before touching the
 * controller. Password and pairing logins save the sign-in under the server's origin for later
 * use.
 */
#include "LoginController.h"

#include "QRAccessDecoder.h"

#include "backend/AccessPayloadParser.h"
#include "backend/AuthError.h"
#include "backend/AuthService.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/NetworkError.h"
#include "backend/POSConnection.h"
#include "backend/ReplyFormatError.h"
#include "platform/Biometrics.h"
#include "platform/SecretStore.h"

#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <chrono>

namespace {

// The first two keys are the ones storePendingLink reads into the snapshot and restorePendingLink
// writes back; the third is only read, as a fallback username in appear.
const QString kBaseURLKey = QStringLiteral("orbelpos_connection_base_url");
const QString kLastUsernameKey = QStringLiteral("orbelpos_connection_last_username");
const QString kSessionUsernameKey = QStringLiteral("orbelpos_username");

const QString kEnterCode = QStringLiteral("Introduzca el código de acceso.");
const QString kInvalidCode = QStringLiteral("Código no válido. En Zuradudir use «Copiar código de acceso».");
const QString kPlainServer = QStringLiteral(
    "Código no válido: el servidor %1 usa http sin cifrar, y la contraseña y la sesión viajarían a la vista. "
    "Use su dirección https.");
const QString kLinkedIncomplete = QStringLiteral("Acceso vinculado. Complete usuario y contraseña API si faltan.");
const QString kRegistering = QStringLiteral("Registrando en el sistema…");
const QString kRejected = QStringLiteral("Rechazado en el sistema.");
const QString kExpired = QStringLiteral("Emparejamiento expirado. Pegue el código de nuevo.");
const QString kStartCancelled = QStringLiteral("Registro cancelado. Pegue el código de nuevo para volver a intentarlo.");
const QString kLinkFirst = QStringLiteral("Primero vincule el acceso con el código API.");
const QString kSignedIn = QStringLiteral("Sesión iniciada.");
const QString kImageUnreadable = QStringLiteral("No se pudo abrir la imagen.");
const QString kNoQR = QStringLiteral("No se encontró un QR válido en la imagen.");
const QString kBiometricReason = QStringLiteral("Iniciar sesión en OrbelPos");

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// Used for display only: the pairing request sends m_pairingCode as it stands.
QString digitsOf(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isNumber())
            out.append(c);
    }
    return out;
}

// Origins are compared as text, so both sides of a comparison must come from here to be encoded
// alike.
QString originText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

const QString LoginController::bioUsernameItem = QStringLiteral("bio_username");
const QString LoginController::bioPasswordItem = QStringLiteral("bio_password");
const QString LoginController::bioOriginItem = QStringLiteral("bio_origin");

LoginController::LoginController(AuthSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_biometrics(&platform::Biometrics::shared())
{
    m_isLinked = POSConnection::hasStoredServer();
    // Both signals are passed on because sessionError and canSubmitCredentials read the session
    // directly and their results change with it.
    connect(&m_session, &AuthSession::authErrorChanged, this, &LoginController::changed);
    connect(&m_session, &AuthSession::isLoadingChanged, this, &LoginController::changed);
}

LoginController::~LoginController()
{
    // A screen that goes away stops its poll; the server is not told.
    m_pollGeneration++;
}

QString LoginController::rawValue(Step step)
{
    switch (step) {
    case Step::connect:
        return QStringLiteral("connect");
    case Step::pairing:
        return QStringLiteral("pairing");
    case Step::credentials:
        return QStringLiteral("credentials");
    }
    return {};
}

// ---- state ----------------------------------------------------------------

QString LoginController::sessionError() const
{
    // Set when an access code is applied, so the error of an earlier login does not stand beside
    // the new code. Cleared when a password or biometric login starts.
    if (m_hideSessionError)
        return {};
    return m_session.authErrorText();
}

QString LoginController::formattedPairingDigits() const
{
    // Separators are dropped before grouping: "123-456" becomes 123456 and is shown as 123, two
    // spaces, 456. Any other count of digits is shown ungrouped.
    const QString digits = digitsOf(m_pairingCode);
    if (digits.size() == 6)
        return digits.left(3) + QStringLiteral("  ") + digits.mid(3);
    return digits;
}

QString LoginController::serverHost() const
{
    if (const std::optional<POSConnection> stored = POSConnection::loadStored())
        return stored->baseURL.host();
    if (m_pendingOrigin)
        return QUrl(*m_pendingOrigin).host();
    return {};
}

// A pending origin counts as a server because it outlives restorePendingLink: after a failed first
// attempt nothing is stored, yet the user can correct the password and try again.
bool LoginController::hasServer() const
{
    return POSConnection::hasStoredServer() || m_pendingOrigin.has_value();
}

bool LoginController::canSubmitCredentials() const
{
    return !m_username.isEmpty() && !m_password.isEmpty() && hasServer() && !m_session.isLoading();
}

bool LoginController::canSubmitAccessCode() const
{
    return !m_accessCode.trimmed().isEmpty();
}

void LoginController::setUsername(const QString& username)
{
    if (m_username == username)
        return;
    m_username = username;
    Q_EMIT changed();
}

void LoginController::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    m_password = password;
    Q_EMIT changed();
}

void LoginController::setAccessCode(const QString& accessCode)
{
    if (m_accessCode == accessCode)
        return;
    m_accessCode = accessCode;
    Q_EMIT changed();
}

// Null turns biometric sign-in off. The availability flag is not recomputed here, so
// checkBiometrics has to run afterwards.
void LoginController::setBiometrics(platform::Biometrics* biometrics)
{
    m_biometrics = biometrics;
}

// Gates three things together: writing the password, reading it back and offering biometrics. A
// callback, when set, decides alone; otherwise only the SecretService backend qualifies.
bool LoginController::passwordStorageAllowed() const
{
    if (m_passwordStorageAllowed)
        return m_passwordStorageAllowed();
    return platform::SecretStore::shared().backend() == platform::SecretStore::Backend::SecretService;
}

void LoginController::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT changed();
}

void LoginController::setStatusMessage(const std::optional<QString>& message)
{
    m_statusMessage = message;
    Q_EMIT changed();
}

// ---- the server link of an access code -------------------------------------

void LoginController::storePendingLink(const QUrl& baseURL, const std::optional<QString>& username)
{
    // The snapshot is taken before save overwrites the settings, and only once per attempt. With
    // server A stored, a code for B followed by a code for C still leaves A as the link to return
    // to.
    if (!m_snapshot) {
        QSettings settings;
        m_snapshot = Snapshot{settings.value(kBaseURLKey), settings.value(kLastUsernameKey)};
    }
    POSConnection::save(baseURL, username);
    m_pendingOrigin = originText(baseURL);
    m_pendingUsername = username;
    refreshLinked();
}

// Does nothing without a snapshot, so any failure path may call it. The pending origin and
// username are kept on purpose: performLogin needs them to store the link again for a retry.
void LoginController::restorePendingLink()
{
    if (!m_snapshot)
        return;
    QSettings settings;
    const auto put = [&settings](const QString& key, const QVariant& value) {
        // An invalid value means the key did not exist when the snapshot was taken, so it is
        // removed rather than written as an empty entry.
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
    };
    put(kBaseURLKey, m_snapshot->baseURL);
    put(kLastUsernameKey, m_snapshot->username);
    m_snapshot.reset();
    refreshLinked();
}

// Dropping the snapshot makes the stored server permanent, since restorePendingLink then has
// nothing to put back. No signal is sent; the callers emit changed themselves.
void LoginController::commitPendingLink()
{
    m_snapshot.reset();
    m_pendingOrigin.reset();
    m_pendingUsername.reset();
}

void LoginController::refreshLinked()
{
    const bool linked = hasServer();
    if (m_isLinked != linked) {
        m_isLinked = linked;
    }
    Q_EMIT changed();
}

// ---- saved sign-in ----------------------------------------------------------

QString LoginController::storedOrigin() const
{
    if (const std::optional<POSConnection> stored = POSConnection::loadStored())
        return originText(stored->baseURL);
    return {};
}

void LoginController::saveSignIn(const QString& username, const QString& password)
{
    const QString origin = storedOrigin();
    if (origin.isEmpty())
        return;
    // The old password goes first: should a later write fail, no password of
    // one server may end up filed under another server's origin.
    KeychainHelper::remove(bioPasswordItem);
    KeychainHelper::save(origin, bioOriginItem);
    KeychainHelper::save(username, bioUsernameItem);
    // Where password storage is not allowed, the origin and username are still kept, and the
    // removal above has cleared any older password.
    if (passwordStorageAllowed())
        KeychainHelper::save(password, bioPasswordItem);
}

// Returns the saved values only if they were filed under the server stored now: a sign-in saved
// for server A yields nothing while B is stored. The username can come back without a password, so
// callers must test each.
std::pair<std::optional<QString>, std::optional<QString>> LoginController::savedSignIn() const
{
    const QString origin = storedOrigin();
    if (origin.isEmpty() || KeychainHelper::read(bioOriginItem) != origin)
        return {std::nullopt, std::nullopt};
    std::optional<QString> password;
    if (passwordStorageAllowed())
        password = nonEmpty(KeychainHelper::read(bioPasswordItem));
    return {nonEmpty(KeychainHelper::read(bioUsernameItem)), password};
}

// ---- flows -----------------------------------------------------------------

void LoginController::checkBiometrics()
{
    m_biometricAvailable = passwordStorageAllowed() && m_biometrics && m_biometrics->canEvaluate();
    Q_EMIT changed();
}

void LoginController::appear()
{
    checkBiometrics();
    m_isLinked = hasServer();
    Q_EMIT changed();
    if (!POSConnection::hasStoredServer())
        return;

    // The username is looked up in order: the saved sign-in for this server, the last session's
    // name, then the name stored with the connection. If none is found, a name already in the
    // field stays.
    const auto [savedUser, savedPassword] = savedSignIn();
    std::optional<QString> user = savedUser;
    if (!user)
        user = nonEmpty(QSettings().value(kSessionUsernameKey).toString());
    if (!user) {
        if (const std::optional<POSConnection> stored = POSConnection::loadStored())
            user = nonEmpty(stored->username);
    }
    if (user)
        m_username = *user;
    if (savedPassword)
        m_password = *savedPassword;
    if (!m_username.isEmpty())
        m_step = Step::credentials;
    Q_EMIT changed();
}

void LoginController::disappear()
{
    stopPoll();
}

void LoginController::applyAccessPayload(const QString& text)
{
    m_statusMessage.reset();
    m_hideSessionError = true;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        setStatusMessage(kEnterCode);
        return;
    }
    // Filled by the parser when it refuses a code over its plain http server, which selects the
    // message that names the host.
    std::optional<QUrl> plainServer;
    const std::optional<AccessPayloadParser::Result> result = AccessPayloadParser::parse(trimmed, &plainServer);
    if (!result) {
        setStatusMessage(plainServer ? kPlainServer.arg(plainServer->host()) : kInvalidCode);
        return;
    }

    // A password filled in for another server never travels to this one.
    if (originText(result->baseURL) != storedOrigin())
        m_password.clear();
    storePendingLink(result->baseURL, result->username);
    m_isLinked = true;
    if (result->username)
        m_username = *result->username;
    if (result->apiPassword)
        m_password = *result->apiPassword;

    // Only the payload counts here, not what was typed before. Username, password and a code of
    // six characters start a pairing; both credentials without such a code log in at once; if
    // either is missing, the form opens with a hint.
    const bool complete = result->username && result->apiPassword;
    if (result->confirmCode && result->confirmCode->size() == 6 && complete) {
        m_pairingCode = *result->confirmCode;
        // Emptied so that a cancel before the start reply arrives does not send the id of an
        // earlier pairing.
        m_pairingId.clear();
        m_pairingInfo = kRegistering;
        m_step = Step::pairing;
        Q_EMIT changed();
        startServerPairing();
        return;
    }

    m_step = Step::credentials;
    Q_EMIT changed();
    if (!complete) {
        setStatusMessage(kLinkedIncomplete);
        return;
    }
    performLogin();
}

QCoro::Task<> LoginController::startServerPairing()
{
    QPointer<LoginController> self(this);
    m_pairingBusy = true;
    m_statusMessage.reset();
    // The number marks this start as the current one. cancelPairing raises it, so a reply that
    // still arrives is recognised below as outdated.
    const int generation = ++m_startGeneration;
    // Owner object for the request: cancelPairing destroys it to drop a start that is still
    // running.
    m_startRequest = std::make_unique<QObject>();
    const QObject* owner = m_startRequest.get();
    Q_EMIT changed();

    std::optional<AuthService::PairingStartResult> started;
    QString failure;
    try {
        started = co_await AuthService().pairingStart(m_username, m_password, m_pairingCode, owner);
    } catch (const AuthError& error) {
        failure = error.errorDescription();
    } catch (const NetworkError& error) {
        failure = error.message();
    } catch (const ReplyFormatError& error) {
        failure = error.message();
    } catch (const std::exception&) {
        failure = AuthError::unknown().errorDescription();
    }
    // Cancelled meanwhile (or the screen went): the screen has moved on.
    if (!self || self->m_startGeneration != generation)
        co_return;
    m_startRequest.reset();

    if (started) {
        m_pairingId = started->pairingId;
        // A six-character code from the server replaces the one in the access code; with any other
        // length the earlier one stays on screen.
        if (started->confirmCode.size() == 6)
            m_pairingCode = started->confirmCode;
        // The instruction stands above the code already; the status line
        // only says that the program waits.
        m_pairingInfo = std::nullopt;
        startPairingPoll();
    } else {
        m_statusMessage = failure;
        m_pairingInfo.reset();
        m_step = Step::connect;
        restorePendingLink();
    }
    m_pairingBusy = false;
    Q_EMIT changed();
    // Sent after a failed start too. A cancelled start has returned above, and cancelPairing sends
    // the signal in its place.
    Q_EMIT pairingStarted();
}

void LoginController::stopPoll()
{
    // Raised even when no poll runs. A loop that is asleep cannot be interrupted, but it finds the
    // changed number when it wakes and ends itself.
    m_pollGeneration++;
    m_pollRequests.reset();
    if (m_pollRunning) {
        m_pollRunning = false;
        Q_EMIT changed();
    }
}

void LoginController::startPairingPoll()
{
    stopPoll();
    if (m_pairingId.isEmpty())
        return;
    m_pollRunning = true;
    m_pollRequests = std::make_unique<QObject>();
    Q_EMIT changed();
    // The generation is read after stopPoll has raised it: from 4 it goes to 5, the new loop runs
    // as 5, and a loop started as 4 ends at its next check.
    pollLoop(m_pollGeneration, m_pairingId);
}

// Both arguments are taken by value, so they stay valid in the coroutine while m_pairingId is
// cleared or the controller goes away.
QCoro::Task<> LoginController::pollLoop(int generation, QString pairingId)
{
    QPointer<LoginController> self(this);
    // Has to be asked after every wait, before any member is used: the controller may be gone or
    // another poll may have taken over.
    const auto alive = [&] { return self && self->m_pollGeneration == generation; };
    while (true) {
        if (!alive())
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_pollIntervalMs));
        if (!alive())
            co_return;
        std::optional<AuthService::PairingStatusResult> status;
        try {
            const QObject* owner = self->m_pollRequests.get();
            status = co_await AuthService().pairingStatus(pairingId, owner);
        } catch (const std::exception&) {
            // A lost request is asked again at the next tick.
        }
        if (!alive())
            co_return;
        if (!status)
            continue;

        switch (status->status) {
        case AuthService::PairingPhase::pending:
        case AuthService::PairingPhase::awaitingWeb:
            m_pairingInfo = std::nullopt;
            Q_EMIT changed();
            continue;
        case AuthService::PairingPhase::approved:
            // An approval without a token cannot finish the login, so the loop asks again at the
            // next tick.
            if (!status->accessToken)
                continue;
            // finishLoginWithToken stops the poll and the controller may be gone when it returns,
            // so nothing is touched after it.
            co_await finishLoginWithToken(*status->accessToken);
            co_return;
        case AuthService::PairingPhase::rejected:
            // The server's own message is preferred; a missing or empty one falls back to the
            // fixed text. The step is left alone, so the rejection is shown on the pairing screen,
            // while an expired pairing goes back to the code entry.
            m_statusMessage = nonEmpty(status->message).value_or(kRejected);
            stopPoll();
            // The pairing is over on the server: there is nothing left to
            // cancel, and the server it ran on is forgotten.
            m_pairingId.clear();
            restorePendingLink();
            Q_EMIT changed();
            co_return;
        case AuthService::PairingPhase::expired:
            m_statusMessage = kExpired;
            stopPoll();
            m_step = Step::connect;
            restorePendingLink();
            Q_EMIT changed();
            co_return;
        }
    }
}

QCoro::Task<> LoginController::cancelPairing()
{
    QPointer<LoginController> self(this);
    // Stopped before the cancel request, so no status reply can change the screen while that
    // request is under way.
    stopPoll();
    if (m_pairingBusy) {
        // The start request is dropped; a pairing the server may have
        // opened for it expires there unused.
        ++m_startGeneration;
        m_startRequest.reset();
        m_pairingBusy = false;
        m_statusMessage = kStartCancelled;
        Q_EMIT pairingStarted();
    }
    // The id is set only once a start has succeeded; before that there is no pairing to name to
    // the server.
    if (!m_pairingId.isEmpty())
        co_await AuthService().pairingCancel(m_pairingId);
    if (!self)
        co_return;
    m_pairingId.clear();
    m_pairingCode.clear();
    m_pairingInfo.reset();
    m_password.clear();
    m_step = Step::connect;
    restorePendingLink();
    Q_EMIT changed();
}

void LoginController::performLogin()
{
    if (!hasServer()) {
        m_statusMessage = kLinkFirst;
        m_step = Step::connect;
        Q_EMIT changed();
        return;
    }
    const QString username = m_username.trimmed();
    const QString password = m_password.trimmed();
    if (username.isEmpty() || password.isEmpty())
        return;
    m_statusMessage.reset();
    // The access code's server, put back after a failed attempt, is stored
    // again for this one.
    if (m_pendingOrigin && !m_snapshot)
        storePendingLink(QUrl(*m_pendingOrigin), m_pendingUsername);
    Q_EMIT changed();
    runLogin(username, password);
}

QCoro::Task<> LoginController::runLogin(QString username, QString password)
{
    QPointer<LoginController> self(this);
    m_hideSessionError = false;
    AuthSession& session = m_session;
    co_await session.login(username, password);
    if (!self)
        co_return;
    // The login's outcome is read from the session, as the awaited call hands back no result here.
    // On success the code's server stays; on failure the earlier link returns.
    if (session.isSignedIn()) {
        commitPendingLink();
        saveSignIn(username, password);
    } else {
        restorePendingLink();
    }
    Q_EMIT changed();
    Q_EMIT loginFinished();
}

QCoro::Task<> LoginController::finishLoginWithToken(QString token)
{
    QPointer<LoginController> self(this);
    stopPoll();
    // A local reference, because the refresh at the end runs even if this controller was destroyed
    // during the wait. The username and password are copied before the wait for the same reason.
    AuthSession& session = m_session;
    const QString username = m_username;
    const QString password = m_password;

    // The session readies the account switch itself (no sync writes while
    // the store changes scope).
    co_await session.applyToken(token, username);
    // The root replaces this screen once the token is set; the saved sign-in
    // and the profile refresh happen whether or not it is still here.
    if (self) {
        commitPendingLink();
        saveSignIn(username, password);
        m_pairingInfo = kSignedIn;
        Q_EMIT changed();
    }
    session.refreshSessionData();
}

QCoro::Task<> LoginController::authenticateWithBiometrics()
{
    if (!passwordStorageAllowed() || !m_biometrics)
        co_return;
    QPointer<LoginController> self(this);
    const bool matched = co_await m_biometrics->evaluate(kBiometricReason);
    if (!self || !matched)
        co_return;
    // The saved sign-in is read only after the user has been recognised. savedSignIn also makes
    // sure that it belongs to the stored server, so no link has to be stored or put back here.
    const auto [user, password] = savedSignIn();
    if (!user || !password)
        co_return;
    m_username = *user;
    m_password = *password;
    m_hideSessionError = false;
    Q_EMIT changed();
    co_await m_session.login(*user, *password);
    if (self)
        Q_EMIT loginFinished();
}

void LoginController::applyQRImageFile(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        setStatusMessage(kImageUnreadable);
        return;
    }
    const std::optional<QString> code = QRAccessDecoder::decode(image);
    if (!code) {
        setStatusMessage(kNoQR);
        return;
    }
    // The decoded text also goes into the input field and then takes the same path as a pasted
    // code. An unreadable image or one without a code leaves the field as it was.
    m_accessCode = *code;
    Q_EMIT changed();
    applyAccessPayload(*code);
}

void LoginController::useLinked()
{
    // Opens the form without checking for a server; performLogin does that and returns to the code
    // entry if there is none.
    m_statusMessage.reset();
    m_step = Step::credentials;
    Q_EMIT changed();
}

void LoginController::rebind()
{
    // Only the step changes: the stored server stays in use until a new access code replaces it.
    m_step = Step::connect;
    m_statusMessage.reset();
    Q_EMIT changed();
}
