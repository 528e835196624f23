/*
 * Keeps the state of one signed-in account and tells listeners when a part of it changes. Sign-in
 * opens the account's data scope first, then records the token and name, and then starts the
 * profile and business loads, which settle the business id, permissions and Yappy flag. Saved
 * values in QSettings and the secret store seed the next start, while a process-wide live token
 * takes precedence over the stored one. Every change of scope awaits AccountScope's
 * prepareForSwitch() before activate(). The coroutines hold a QPointer to the session and check it
 * after a wait before touching members, since the session may be destroyed meanwhile.
 */
#include "AuthSession.h"

#include "APIConfig.h"
#include "AccountScope.h"
#include "AppSection.h"
#include "AuthError.h"
#include "AuthService.h"
#include "BackendLogging.h"
#include "core/JSONValue.h"
#include "KeychainHelper.h"
#include "NetworkAccess.h"
#include "NetworkError.h"
#include "POSAccess.h"
#include "POSConnection.h"
#include "ReplyReading.h"
#include "SessionNotifier.h"
#include "StoreOpeningDeferral.h"
#include "core/FreshStart.h"
#include "core/TextLimit.h"
#include "platform/SecretStore.h"


#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <cmath>

namespace {
// Names ending in Item are entries of the secret store; those ending in Key are entries of
// QSettings.
const QString kTokenItem = QStringLiteral("orbelpos_access_token");
const QString kUsernameKey = QStringLiteral("orbelpos_username");
// The name signed in with, which the account's store is keyed on: the
// profile may call the user otherwise, the store stays the same.
const QString kStoreUsernameKey = QStringLiteral("orbelpos_store_username");
const QString kIsAdminKey = QStringLiteral("orbelpos_is_admin");
const QString kBusinessIdKey = QStringLiteral("orbelpos_business_id");
const QString kPermissionsKey = QStringLiteral("orbelpos_permissions");
const QString kYappyKey = QStringLiteral("orbelpos_yappy_enabled");
// Read by logout() as a fallback name when the settings hold no username.
const QString kBioUsernameItem = QStringLiteral("bio_username");

// Keeps a missing key apart from an empty text: the first gives nullopt, the second an empty
// string. QSettings::value() followed by toString() alone would give an empty string for both.
std::optional<QString> settingsText(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

// The name the account's store is opened under: the one signed in with.
// Settings of older versions lack it: the connection kept that name too.
QString storeUsername(const QString& fallback)
{
    const QSettings settings;
    if (const std::optional<QString> name = settingsText(settings, kStoreUsernameKey); name && !name->isEmpty())
        return *name;
    if (const std::optional<POSConnection> connection = POSConnection::loadStored();
        connection && connection->username && !connection->username->isEmpty())
        return *connection->username;
    return fallback;
}

// Goes through text because a settings file may hand a number back as a string. "42" gives 42,
// while "42x", an empty text or a number beyond 64 bits gives nullopt rather than 0.
std::optional<qint64> settingsInteger(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

QNetworkRequest sessionRequest(const QString& path, const QString& token)
{
    QNetworkRequest request(APIConfig::shared().api(path));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

// JSON has a single number type, so the fraction decides: 1 and 1.0 pass, 0.5 does not. Booleans
// and numeric texts are not numbers here and fail.
bool isWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number;
}

// Not the opposite of yappyTrue(): a null, a 0.5 or a text such as "abc" is neither false nor
// true. businessEnablesYappy() relies on that third outcome to look closer at the value.
bool yappyFalse(const QJsonValue& value)
{
    if (value.isBool())
        return !value.toBool();
    if (isWholeNumber(value))
        return value.toDouble() == 0;
    if (value.isString()) {
        const QString lower = value.toString().toLower();
        return lower == QLatin1String("0") || lower == QLatin1String("false") || lower == QLatin1String("no")
            || lower == QLatin1String("off");
    }
    return false;
}

bool yappyTrue(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (isWholeNumber(value))
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString lower = value.toString().toLower();
        return lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes");
    }
    return false;
}

// Accepts the settings either as a nested object or as a text holding the JSON of one. Text that
// does not parse, or that holds an array, gives nullopt, so the caller just leaves it out.
std::optional<QJsonObject> settingsObject(const QJsonValue& value)
{
    if (value.isObject())
        return value.toObject();
    if (const std::optional<QString> text = JSONValue::toString(value)) {
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
        if (document.isObject())
            return document.object();
    }
    return std::nullopt;
}
} // namespace

namespace {

// What the running program's session last held: its token once signed in,
// none once signed out. It comes before the secret store, which may not
// have kept it: a locked keyring or an unwritable secrets file refuses the
// write, and a download that asked the store would wait for a token that
// never comes.
struct LiveToken {
    // Guards both fields below; they are read and written together so that no thread sees a new
    // `known` with an old token.
    QMutex mutex;
    // Tells "signed out in this run" (true with no token) from "nothing decided yet" (false),
    // where the secret store must be asked.
    bool known = false;
    std::optional<QString> token;
};

// One instance for the process, built on first use and deliberately not deleted, so it stays valid
// for code that runs during static destruction. The reset hook is registered inside the
// initializer and therefore only once.
LiveToken& liveToken()
{
    static LiveToken* live = [] {
        auto* built = new LiveToken;
        FreshStart::add([built] {
            const QMutexLocker lock(&built->mutex);
            built->known = false;
            built->token.reset();
        });
        return built;
    }();
    return *live;
}

} // namespace

// Restores the last session from settings and the secret store without any network call. Members
// are set directly instead of through the setters, so no change signals are sent while
// constructing.
AuthSession::AuthSession(QObject* parent)
    : QObject(parent)
{
    QSettings settings;
    m_yappyEnabled = settings.value(kYappyKey).toBool();
    {
        // A session starts from what the store kept, as a program starting
        // does; it holds its own token from its first sign-in or sign-out.
        LiveToken& live = liveToken();
        const QMutexLocker lock(&live.mutex);
        live.known = false;
        live.token.reset();
    }
    // Must follow the reset above: storedToken() answers from the live token whenever that is
    // known, and would otherwise return what an earlier session held instead of what was stored.
    m_accessToken = storedToken();
    // The store is asked about damage only when no token came out, to tell an unreadable entry
    // from one that was never there.
    if (!m_accessToken)
        m_tokenStoreDamaged = platform::SecretStore::shared().read(kTokenItem).damaged();
    m_username = settingsText(settings, kUsernameKey);
    m_isAdmin = settings.value(kIsAdminKey).toBool();
    m_businessID = settingsInteger(settings, kBusinessIdKey);

    const bool deferred = StoreOpeningDeferral::take();
    if (m_username) {
        // Without a stored connection there is no server address to key the scope on, so none is
        // activated and the scope id keeps its default.
        if (const std::optional<POSConnection> connection = POSConnection::loadStored()) {
            if (deferred) {
                StoreOpeningDeferral::leaveForLater(this);
            } else {
                AccountScope::shared().activate(connection->baseURL, storeUsername(*m_username), m_businessID);
                m_dataScopeID = AccountScope::shared().activeScopeID();
            }
        }
    }
    // Nothing has to be waited for when signed out, or when the business id was saved. A token
    // without a business id leaves this false until the session data has been loaded.
    m_isBusinessContextReady = !m_accessToken || m_businessID.has_value();

    // Queued: the notice may come from any thread, mid-request.
    connect(SessionNotifier::shared(), &SessionNotifier::sessionInvalid, this, &AuthSession::handleInvalidSession,
            Qt::QueuedConnection);
}

AuthSession::~AuthSession() = default;


// The live token wins, even when it is "none": after a sign-out a token the store failed to delete
// must not come back. The lock is released before the secret store is read, so a slow keyring does
// not hold up other threads. An empty stored token counts as none.
std::optional<QString> AuthSession::storedToken()
{
    LiveToken& live = liveToken();
    {
        const QMutexLocker lock(&live.mutex);
        if (live.known)
            return live.token;
    }
    std::optional<QString> token = KeychainHelper::read(kTokenItem);
    if (token && token->isEmpty())
        return std::nullopt;
    return token;
}

QString AuthSession::displayName() const
{
    if (m_userProfile)
        return m_userProfile->displayName();
    return m_username.value_or(QString());
}

// ---- setters that announce changes ----------------------------------------

void AuthSession::setAccessToken(const std::optional<QString>& token)
{
    {
        LiveToken& live = liveToken();
        const QMutexLocker lock(&live.mutex);
        // Recorded before the comparison below. Signing out when m_accessToken is already empty
        // changes no member and sends no signal, yet must still mark the live token as known, or
        // storedToken() would go back to the store.
        live.known = true;
        live.token = token && !token->isEmpty() ? token : std::nullopt;
    }
    if (m_accessToken == token)
        return;
    m_accessToken = token;
    Q_EMIT accessTokenChanged();
}

void AuthSession::setUsername(const std::optional<QString>& username)
{
    // Like the other setters, returns silently on an equal value, so listeners hear only real
    // changes and callers may set the same value again freely.
    if (m_username == username)
        return;
    m_username = username;
    Q_EMIT usernameChanged();
}

void AuthSession::setIsAdmin(bool isAdmin)
{
    if (m_isAdmin == isAdmin)
        return;
    m_isAdmin = isAdmin;
    Q_EMIT isAdminChanged();
    // canAny() lets an admin through whatever the list says, so a change of this flag changes the
    // answer to every permission question.
    Q_EMIT permissionsChanged();
}

void AuthSession::setUserProfile(const std::optional<UserProfile>& profile)
{
    if (m_userProfile == profile)
        return;
    m_userProfile = profile;
    Q_EMIT userProfileChanged();
    // permissionSet() and canAny() read the profile, so their answers may differ as soon as it is
    // replaced or cleared.
    Q_EMIT permissionsChanged();
}

void AuthSession::setBusinessName(const QString& name)
{
    if (m_businessName == name)
        return;
    m_businessName = name;
    Q_EMIT businessNameChanged();
}

void AuthSession::setBusinessLogoURL(const std::optional<QString>& url)
{
    if (m_businessLogoURL == url)
        return;
    m_businessLogoURL = url;
    Q_EMIT businessLogoURLChanged();
}

void AuthSession::setYappyEnabled(bool enabled)
{
    if (m_yappyEnabled == enabled)
        return;
    m_yappyEnabled = enabled;
    Q_EMIT yappyEnabledChanged();
}

void AuthSession::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void AuthSession::setAuthError(const std::optional<QString>& error)
{
    if (m_authError == error)
        return;
    m_authError = error;
    Q_EMIT authErrorChanged();
}

void AuthSession::setBusinessContextReady(bool ready)
{
    if (m_isBusinessContextReady == ready)
        return;
    m_isBusinessContextReady = ready;
    Q_EMIT isBusinessContextReadyChanged();
}

void AuthSession::setDataScopeID(const QString& scopeID)
{
    if (m_dataScopeID == scopeID)
        return;
    m_dataScopeID = scopeID;
    Q_EMIT dataScopeIDChanged();
}

void AuthSession::setBusinessID(const std::optional<qint64>& businessID)
{
    if (m_businessID == businessID)
        return;
    m_businessID = businessID;
    Q_EMIT businessIDChanged();
}

// ---- session operations ------------------------------------------------------

QCoro::Task<> AuthSession::validateStoredSession()
{
    if (!m_accessToken)
        co_return;
    QPointer<AuthSession> self(this);
    int status = 0;
    try {
        // The session passes itself so that its reads end with it.
        const NetworkAccess::HttpReply reply =
            co_await NetworkAccess::send(sessionRequest(QStringLiteral("user/loggedin"), *m_accessToken), "GET",
                                         QByteArray(), validateTimeoutMs, this);
        status = reply.status;
    } catch (const std::exception& error) {
        // Offline at start: the stored session stays.
        qCInfo(lcBackend) << "stored session not checked:" << error.what();
        co_return;
    }
    if (!self)
        co_return;
    // Only these two replies end the session; a server error such as 500 leaves it alone. The
    // sign-out is local because the server has just refused this token.
    if (status == 401 || status == 403)
        logout(false);
}

QCoro::Task<> AuthSession::refreshSessionData()
{
    if (!m_accessToken)
        co_return;
    QPointer<AuthSession> self(this);
    // QCoro tasks start running when called, so both requests are under way before the first is
    // awaited. Awaiting each call directly would load them one after the other.
    QCoro::Task<> profile = loadUserProfile();
    QCoro::Task<> business = loadBusinessSettings();
    co_await profile;
    co_await business;
    if (!self)
        co_return;
    // Published after both loads, since either one may have switched the business and with it the
    // scope.
    setDataScopeID(AccountScope::shared().activeScopeID());
    // Set even when a load failed, so that the program is not held up by a bad connection.
    // sessionDataMissing() still reports the gap, and reloadMissingSessionData() can fill it
    // later.
    setBusinessContextReady(true);
}

bool AuthSession::sessionDataMissing() const
{
    // Each flag turns true only at the very end of its load, so a request that failed or a reply
    // that could not be read counts as missing.
    return m_accessToken && (!m_profileLoaded || !m_businessLoaded);
}

QCoro::Task<> AuthSession::reloadMissingSessionData()
{
    // The flag keeps a second call from sending the same requests while the first is still
    // waiting.
    if (!sessionDataMissing() || m_reloading)
        co_return;
    QPointer<AuthSession> self(this);
    m_reloading = true;
    if (!m_profileLoaded)
        co_await loadUserProfile();
    // Runs after the profile load rather than beside it, and checks the session first because that
    // load may have outlived it.
    if (self && !m_businessLoaded)
        co_await loadBusinessSettings();
    if (!self)
        co_return;
    m_reloading = false;
    // Checked again because a load reports no failure to its caller. Here the context becomes
    // ready only when both parts have arrived, unlike in refreshSessionData().
    if (!sessionDataMissing()) {
        setDataScopeID(AccountScope::shared().activeScopeID());
        setBusinessContextReady(true);
    }
}

// Makes `username` the current account: scope first, then the members of the previous account
// cleared, then token and name announced, and last everything saved for the next start. An empty
// token is treated as no token and removes the stored one.
QCoro::Task<> AuthSession::applyToken(std::optional<QString> token, QString username)
{
    QPointer<AuthSession> self(this);
    // No sync may write into a database while the scope changes.
    co_await AccountScope::shared().prepareForSwitch();
    if (!self)
        co_return;
    if (token && token->isEmpty())
        token.reset();
    m_profileLoaded = false;
    m_businessLoaded = false;

    // Opened without a business, because the id is known only once the profile or business reply
    // arrives; switchBusinessContext() then activates the scope again with it.
    AccountScope::shared().activate(APIConfig::shared().baseURL(), username, std::nullopt);
    AccountScope::shared().accountDidChange();

    setBusinessID(std::nullopt);
    setBusinessContextReady(false);
    setYappyEnabled(false);
    // applyYappyAvailability() falls back on this payload when given none, so leaving it would
    // judge the new account by the previous one's business.
    m_lastBusinessPayload = QJsonObject();
    QSettings settings;
    settings.remove(kYappyKey);

    // Comes after the scope change and the clearing above, so that listeners to the token signal
    // already find the new account's state.
    setAccessToken(token);
    setUsername(username);

    if (token)
        KeychainHelper::save(*token, kTokenItem);
    else
        KeychainHelper::remove(kTokenItem);
    settings.setValue(kUsernameKey, username);
    // Written only here. applyProfileObject() may later overwrite the other username entry with
    // the name the profile gives, while this one keeps naming the store.
    settings.setValue(kStoreUsernameKey, username);
    POSConnection::save(APIConfig::shared().baseURL(), username);
}

QString AuthSession::storeError() const
{
    if (!m_username)
        return QString();
    return AccountScope::shared().scopeError();
}

QCoro::Task<> AuthSession::reopenDataScope()
{
    if (!m_username)
        co_return;
    QPointer<AuthSession> self(this);
    co_await AccountScope::shared().prepareForSwitch();
    // The name is checked a second time because it may have been cleared during the wait, and it
    // is dereferenced below.
    if (!self || !m_username)
        co_return;
    // A keyring that did not answer at start (locked, not yet running) is
    // asked again, as a restart would ask it.
    platform::SecretStore::shared().readBackendAgain();
    // A token unread at start (a keyring locked then) is read again, as a restart would.
    if (const std::optional<QString> token = m_accessToken ? std::nullopt : storedToken()) {
        // Set before the token so that listeners to the token signal see the right readiness: true
        // when the business id was saved, false when it still has to be loaded.
        setBusinessContextReady(m_businessID.has_value());
        setAccessToken(token);
    }
    AccountScope::shared().activate(APIConfig::shared().baseURL(), storeUsername(*m_username), m_businessID);
    AccountScope::shared().accountDidChange();
    setDataScopeID(AccountScope::shared().activeScopeID());
    // The scope id may be unchanged while the store opened: say so anyway.
    Q_EMIT dataScopeIDChanged();
}

// Prepares the scope for the typed name, asks for a token, then either reports the failure or
// hands over to applyToken(). Any exception from the request becomes a text for the sign-in
// screen, so callers read authError instead of catching.
QCoro::Task<> AuthSession::login(QString username, QString password)
{
    QPointer<AuthSession> self(this);
    setIsLoading(true);
    setAuthError(std::nullopt);

    co_await AccountScope::shared().prepareForSwitch();
    if (!self)
        co_return;
    AccountScope::shared().activate(APIConfig::shared().baseURL(), username, std::nullopt);
    AccountScope::shared().accountDidChange();
    setBusinessContextReady(false);

    // The outcome is collected in locals, so no member is touched until the single check of `self`
    // after the try block.
    std::optional<QString> token;
    std::optional<QString> failure;
    bool refused = false;
    try {
        const AuthService::OAuthTokenResponse response = co_await AuthService().login(username, password);
        token = response.accessToken;
    } catch (const AuthError& error) {
        failure = error.errorDescription();
        refused = error.kind() == AuthError::Kind::invalidCredentials;
    } catch (const NetworkError& error) {
        qCInfo(lcBackend) << "sign-in failed:" << error.what() << error.detail();
        // A reply too slow or too large is the server's doing: saying so
        // spares the user checking a connection that works.
        const bool serverAtFault = error.kind() == NetworkError::Kind::deadlinePassed
                                   || error.kind() == NetworkError::Kind::replyTooLarge;
        failure = serverAtFault ? error.message() : AuthError::network().errorDescription();
    } catch (const std::exception& error) {
        qCInfo(lcBackend) << "sign-in failed:" << error.what();
        failure = AuthError::network().errorDescription();
    }
    if (!self)
        co_return;

    if (failure) {
        setAuthError(failure);
        // Only refused credentials discard the token. After a network failure the old one is kept,
        // since nothing was learned about whether it still works.
        if (refused) {
            setAccessToken(std::nullopt);
            KeychainHelper::remove(kTokenItem);
        }
        setIsLoading(false);
        co_return;
    }

    co_await applyToken(token, username);
    if (!self)
        co_return;
    // Not awaited: the login screen moves on while the profile loads.
    refreshSessionData();
    setIsLoading(false);
}

void AuthSession::logout(bool remote)
{
    // Copied before it is cleared, because the server can only be told of the sign-out with the
    // token itself.
    const std::optional<QString> token = m_accessToken;
    setAccessToken(std::nullopt);

    QSettings settings;
    // The name survives a sign-out, so the sign-in can offer it again; only the token and the
    // rights are dropped.
    std::optional<QString> username = settingsText(settings, kUsernameKey);
    if (!username)
        username = KeychainHelper::read(kBioUsernameItem);
    setUsername(username);

    setIsAdmin(false);
    setUserProfile(std::nullopt);
    m_profileLoaded = false;
    m_businessLoaded = false;
    settings.remove(kPermissionsKey);
    // Sent explicitly: the setters above stay silent when their values were already clear, and
    // they ran before the stored permissions were removed, so a listener that asked then could
    // still have got the old list.
    Q_EMIT permissionsChanged();

    setBusinessLogoURL(std::nullopt);
    setYappyEnabled(false);
    settings.remove(kYappyKey);
    setBusinessContextReady(false);

    KeychainHelper::remove(kTokenItem);
    settings.remove(kIsAdminKey);

    if (remote && token) {
        // Its outcome is ignored; only a program that ends waits for it
        // (waitForSignOut).
        tellServerSignedOut(*token);
    }
}

QCoro::Task<> AuthSession::tellServerSignedOut(QString token)
{
    QPointer<AuthSession> self(this);
    // Counted before the first wait. As the task starts running at the call, waitForSignOut()
    // called right after logout() already sees it.
    ++m_signOutsUnderWay;
    const AuthService service;
    co_await service.logout(token);
    if (!self)
        co_return;
    // Reached after a failed request too, because AuthService::logout() swallows its errors;
    // otherwise the count would stay up and waitForSignOut() would run to its limit.
    --m_signOutsUnderWay;
}

bool AuthSession::waitForSignOut(int timeoutMs)
{
    // Events are processed here rather than in a nested event loop: at the
    // end of the program a quit may still be queued, and it would end such
    // a loop at once.
    const QDeadlineTimer deadline(timeoutMs);
    // Processing events below blocks until one arrives. This timer supplies one at the time limit,
    // so the loop gets to check its deadline even when the network stays silent.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    while (m_signOutsUnderWay > 0 && !deadline.hasExpired()) {
        // The program is ending: its window takes no input meanwhile.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    }
    // True also when no sign-out was under way at all; false means the time ran out first.
    return m_signOutsUnderWay == 0;
}

QString AuthSession::sessionEndedText()
{
    return QStringLiteral("La sesión terminó en el servidor. Vuelva a iniciar sesión.");
}

void AuthSession::handleInvalidSession()
{
    // Several requests may report the same ended session. The first notice clears the token
    // through logout(), and the later ones stop here.
    if (!m_accessToken)
        return;
    // Nothing was typed: the server ended the session (expired, revoked, or
    // the server started afresh), so the sign-in says that, not that a
    // password was wrong.
    setAuthError(sessionEndedText());
    // Local only, as the server no longer accepts the token. logout() leaves the error text alone,
    // so the message set above remains to be shown.
    logout(false);
}

QCoro::Task<> AuthSession::switchBusinessContext(qint64 businessID)
{
    if (businessID <= 0)
        co_return;
    // For business 7 the marker is "|business:7". The id alone is not enough to skip the switch:
    // it may have come from the settings while the active scope was opened without it or not
    // opened yet.
    const QString marker = QStringLiteral("|business:%1").arg(businessID);
    if (m_businessID == businessID && AccountScope::shared().activeScopeID().contains(marker))
        co_return;

    QPointer<AuthSession> self(this);
    co_await AccountScope::shared().prepareForSwitch();
    if (!self)
        co_return;

    QSettings settings;
    // Only a fallback: storeUsername() prefers the name saved at sign-in, so a different name in
    // the profile does not lead to another store.
    const QString username = m_username.value_or(settingsText(settings, kUsernameKey).value_or(QString()));
    AccountScope::shared().activate(APIConfig::shared().baseURL(), storeUsername(username), businessID);
    setBusinessID(businessID);
    settings.setValue(kBusinessIdKey, businessID);
    setDataScopeID(AccountScope::shared().activeScopeID());
    AccountScope::shared().accountDidChange();
}

// ---- profile and business settings -----------------------------------------

QCoro::Task<> AuthSession::loadUserProfile()
{
    if (!m_accessToken)
        co_return;
    QPointer<AuthSession> self(this);
    NetworkAccess::HttpReply reply;
    try {
        reply = co_await NetworkAccess::send(sessionRequest(QStringLiteral("user/loggedin"), *m_accessToken), "GET",
                                             QByteArray(), profileTimeoutMs, this);
    } catch (const std::exception& error) {
        qCInfo(lcBackend) << "profile not loaded:" << error.what();
        co_return;
    }
    if (!self)
        co_return;
    // A 401 means the token no longer counts, so the session ends locally and nothing of the reply
    // is applied.
    if (reply.status == 401) {
        logout(false);
        co_return;
    }
    const QByteArray profileBody = reply.body;
    // Lets go of the reply's own reference to the body, leaving `profileBody` as the holder while
    // the reading is awaited.
    reply = NetworkAccess::HttpReply();
    const std::optional<QJsonObject> object = co_await ReplyReading::sessionDataBeside(profileBody);
    if (!self || !object)
        co_return;

    // The flat field wins: {"business_id": 7, "business": {"id": 9}} gives 7. The nested id is
    // used only when the first is missing or not readable as an integer, and with neither the
    // business stays as it was.
    std::optional<std::int64_t> businessID = JSONValue::toInt(object->value(QLatin1String("business_id")));
    if (!businessID) {
        const QJsonValue business = object->value(QLatin1String("business"));
        if (business.isObject())
            businessID = JSONValue::toInt(business.toObject().value(QLatin1String("id")));
    }
    if (businessID) {
        // The scope is switched before the profile is applied, so listeners to the profile signals
        // already work on the right business.
        co_await switchBusinessContext(*businessID);
        if (!self)
            co_return;
    }
    applyProfileObject(*object);
    m_profileLoaded = true;
}

// Applies a full profile when the object parses as one, otherwise just the name and admin flag it
// may carry. Either way the resulting name and flag are saved, so the next start shows them before
// any reply arrives.
void AuthSession::applyProfileObject(const QJsonObject& object)
{
    const std::optional<UserProfile> profile = UserProfile::parse(object);
    if (profile) {
        setUserProfile(profile);
        setUsername(profile->username);
        setIsAdmin(profile->isAdmin);
        // Saved before the signal below. With an empty list in the profile, permissionSet() turns
        // to the stored one, which must by then be this same empty list and not an earlier one.
        storePermissions(profile->permissions);
        Q_EMIT permissionsChanged();
    } else {
        const QJsonValue username = object.value(QLatin1String("username"));
        if (username.isString())
            setUsername(TextLimit::cut(username.toString()));
        // A reply without the field leaves the flag as it was; casting a missing value would
        // decide it on no evidence.
        if (object.contains(QLatin1String("is_admin")))
            setIsAdmin(UserProfile::castToBool(object.value(QLatin1String("is_admin"))));
    }
    QSettings settings;
    if (m_username)
        settings.setValue(kUsernameKey, *m_username);
    else
        settings.remove(kUsernameKey);
    settings.setValue(kIsAdminKey, m_isAdmin);
}

QCoro::Task<> AuthSession::loadBusinessSettings()
{
    if (!m_accessToken)
        co_return;
    QPointer<AuthSession> self(this);
    NetworkAccess::HttpReply reply;
    try {
        reply = co_await NetworkAccess::send(sessionRequest(QStringLiteral("business-details"), *m_accessToken), "GET",
                                             QByteArray(), businessTimeoutMs, this);
    } catch (const std::exception& error) {
        qCInfo(lcBackend) << "business settings not loaded:" << error.what();
        co_return;
    }
    if (!self)
        co_return;
    const QByteArray businessBody = reply.body;
    reply = NetworkAccess::HttpReply();
    const std::optional<QJsonObject> business = co_await ReplyReading::sessionDataBeside(businessBody);
    if (!self || !business)
        co_return;

    // Here the object is the business itself, so its own "id" comes first and "business_id"
    // second, the reverse of the care needed with a user profile, whose "id" is not consulted.
    std::optional<std::int64_t> businessID = JSONValue::toInt(business->value(QLatin1String("id")));
    if (!businessID)
        businessID = JSONValue::toInt(business->value(QLatin1String("business_id")));
    if (businessID) {
        co_await switchBusinessContext(*businessID);
        if (!self)
            co_return;
    }

    const QJsonValue name = business->value(QLatin1String("name"));
    setBusinessName(name.isString() ? TextLimit::cut(name.toString()) : QStringLiteral("OrbelPos"));
    const QJsonValue logo = business->value(QLatin1String("logo"));
    setBusinessLogoURL(logo.isString() ? std::optional<QString>(logo.toString()) : std::nullopt);
    applyYappyAvailability(*business);
    m_businessLoaded = true;
}

// With a business, remembers it and judges it; with nullopt, judges the last one again. The result
// is saved so that the constructor can start from it before the business is loaded.
void AuthSession::applyYappyAvailability(const std::optional<QJsonObject>& business)
{
    if (business)
        m_lastBusinessPayload = *business;
    const bool enabled = businessEnablesYappy(m_lastBusinessPayload);
    setYappyEnabled(enabled);
    QSettings().setValue(kYappyKey, enabled);
}

// Looks for any sign that Yappy is on, in the business itself, its two settings blocks and its
// "yappy" object. In each, the known flag names are tried first and then every key containing
// "yappy". The first positive sign decides; a false flag only moves the search on, so
// {"enable_yappy": 0, "pos_settings": {"use_yappy": 1}} gives true.
bool AuthSession::businessEnablesYappy(const QJsonObject& business)
{
    QList<QJsonObject> objects{business};
    for (const char* key : {"pos_settings", "common_settings"}) {
        if (const auto object = settingsObject(business.value(QLatin1String(key))))
            objects.append(*object);
    }
    const QJsonValue yappy = business.value(QLatin1String("yappy"));
    if (yappy.isObject())
        objects.append(yappy.toObject());

    static const char* const namedFlags[] = {"enable_yappy", "yappy_enabled", "enable_bg_yappy", "bg_yappy",
                                             "yappy_active", "use_yappy",     "yappy_module"};
    for (const QJsonObject& object : objects) {
        for (const char* key : namedFlags) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isUndefined() || yappyFalse(value))
                continue;
            if (yappyTrue(value))
                return true;
        }
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!it.key().toLower().contains(QLatin1String("yappy")))
                continue;
            const QJsonValue value = it.value();
            if (yappyFalse(value))
                continue;
            if (yappyTrue(value))
                return true;
            // A value that is neither on nor off may be a filled-in setting, which counts as
            // enabled. A key "yappy_alias" with " shop1 " is trimmed to five characters and gives
            // true, while "abc" is too short. Nulls, arrays and objects are passed over.
            QString text;
            if (value.isString())
                text = value.toString();
            else if (value.isDouble() && !isWholeNumber(value))
                text = JSONValue::toString(value).value_or(QString());
            else
                continue;
            text = text.trimmed();
            const QString lower = text.toLower();
            if (text.size() >= 4 && lower != QLatin1String("off") && lower != QLatin1String("none")
                && lower != QLatin1String("null"))
                return true;
        }
    }
    return false;
}

// ---- permissions -----------------------------------------------------------

QStringList AuthSession::permissionVariants(const QString& name)
{
    // Spells one permission in the ways it may be written, so that lists using dots, underscores
    // or swapped parts still match. "Sell.View" gives sell.view, sell_view and view_sell;
    // "view_sell" gives view_sell, view.sell and sell.view. A blank name gives none.
    const QString base = name.trimmed().toLower();
    if (base.isEmpty())
        return {};
    QStringList variants{base, QString(base).replace(QLatin1Char('_'), QLatin1Char('.')),
                         QString(base).replace(QLatin1Char('.'), QLatin1Char('_'))};
    // Parts are swapped only when there are exactly two. A name such as "a.b.c" just has its
    // separators exchanged, giving a.b.c and a_b_c.
    const QStringList dotted = base.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (dotted.size() == 2) {
        variants.append(dotted.at(1) + QLatin1Char('_') + dotted.at(0));
        variants.append(dotted.at(0) + QLatin1Char('_') + dotted.at(1));
    }
    const QStringList underscored = base.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (underscored.size() == 2) {
        variants.append(underscored.at(0) + QLatin1Char('.') + underscored.at(1));
        variants.append(underscored.at(1) + QLatin1Char('.') + underscored.at(0));
    }
    variants.removeDuplicates();
    return variants;
}

// Expands the granted names once, so each later question is a set lookup. Duplicates among the
// variants of different names merge.
QSet<QString> AuthSession::variantsOf(const QStringList& names)
{
    QSet<QString> set;
    for (const QString& name : names) {
        for (const QString& variant : permissionVariants(name))
            set.insert(variant);
    }
    return set;
}

std::optional<QStringList> AuthSession::storedPermissions()
{
    // Kept as JSON text: the settings file cannot tell an empty or a
    // one-name list from a missing value or a plain text.
    const QVariant value = QSettings().value(kPermissionsKey);
    if (!value.isValid())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!document.isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue element : document.array()) {
        // One element that is not text rejects the whole list, which then counts as unknown
        // instead of as a shortened set of rights.
        if (!element.isString())
            return std::nullopt;
        names.append(element.toString());
    }
    return names;
}

// An empty list is written as [], which storedPermissions() reads back as a known list with no
// names, not as a missing one.
void AuthSession::storePermissions(const QStringList& names)
{
    QSettings().setValue(kPermissionsKey,
                         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact)));
}

QSet<QString> AuthSession::permissionSet() const
{
    // An empty list in the profile does not count as an answer here, and the stored list is tried
    // instead.
    if (m_userProfile && !m_userProfile->permissions.isEmpty())
        return variantsOf(m_userProfile->permissions);
    if (const auto stored = storedPermissions())
        return variantsOf(*stored);
    return {};
}

bool AuthSession::canAny(const QStringList& names) const
{
    // Either source of the admin flag is enough, and the list is then not looked at.
    if (m_isAdmin || (m_userProfile && m_userProfile->isAdmin))
        return true;
    const QSet<QString> set = permissionSet();
    if (set.isEmpty())
        return false;
    for (const QString& name : names) {
        // The asked name is expanded as well as the granted ones, since one side's variants need
        // not include the other's spelling: "view_sell" does not yield sell_view, but both yield
        // shared forms.
        for (const QString& variant : permissionVariants(name)) {
            if (set.contains(variant))
                return true;
        }
    }
    return false;
}

// The same question as canAny(), answered from the settings alone, so it works without a session
// object. It follows what applyProfileObject() last saved, and a missing list grants nothing.
bool AuthSession::storedCanAny(const QStringList& names)
{
    if (QSettings().value(kIsAdminKey).toBool())
        return true;
    const QSet<QString> set = variantsOf(storedPermissions().value_or(QStringList()));
    if (set.isEmpty())
        return false;
    for (const QString& name : names) {
        for (const QString& variant : permissionVariants(name)) {
            if (set.contains(variant))
                return true;
        }
    }
    return false;
}

bool AuthSession::permissionsKnown() const
{
    // A stored empty list counts as known, so canView() then hides the sections that need a
    // permission; with no list at all it shows them.
    return m_isAdmin || m_userProfile.has_value() || storedPermissions().has_value();
}

bool AuthSession::canView(AppSection section) const
{
    // Before the first profile arrives there is nothing to judge by, so every section is shown
    // rather than hiding ones the user may have.
    if (!permissionsKnown())
        return true;
    switch (section) {
    case AppSection::pos: return canAny(POSAccess::posView);
    case AppSection::sales: return canAny(POSAccess::salesView);
    case AppSection::purchases: return canAny(POSAccess::purchaseView);
    case AppSection::expenses: return canAny(POSAccess::expenseView);
    case AppSection::repair: return canAny(POSAccess::repairView);
    case AppSection::panic: return canAny(POSAccess::panicView);
    case AppSection::products: return canAny(POSAccess::productView);
    case AppSection::contacts: return canAny(POSAccess::contactView);
    case AppSection::reports: return canAny(POSAccess::reportView);
    // Open to every user, whatever the permission list holds.
    case AppSection::settings:
    case AppSection::sync:
        return true;
    }
    return true;
}
