#pragma once

#include "UserProfile.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

enum class AppSection;

// The signed-in session: bearer token, user, business and flags, kept across
// launches (the token in the Secret Store, the rest in the settings store).
// It signs in and out, takes over the token of an approved pairing, checks a
// stored token at start, refreshes the profile and the business settings,
// and moves the local store to the account's and business's database. It
// signs out locally when the REST client reports HTTP 401.
//
// One instance, owned by the application, on the main thread. No operation
// throws; sign-in failures are published in authError.
class AuthSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString accessToken READ accessTokenText NOTIFY accessTokenChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY accessTokenChanged)
    Q_PROPERTY(QString username READ usernameText NOTIFY usernameChanged)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY isAdminChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY userProfileChanged)
    Q_PROPERTY(QString businessName READ businessName NOTIFY businessNameChanged)
    Q_PROPERTY(QString businessLogoURL READ businessLogoURLText NOTIFY businessLogoURLChanged)
    Q_PROPERTY(bool yappyEnabled READ yappyEnabled NOTIFY yappyEnabledChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString authError READ authErrorText NOTIFY authErrorChanged)
    Q_PROPERTY(bool isBusinessContextReady READ isBusinessContextReady NOTIFY isBusinessContextReadyChanged)
    Q_PROPERTY(QString dataScopeID READ dataScopeID NOTIFY dataScopeIDChanged)
    Q_PROPERTY(qint64 businessID READ businessIDValue NOTIFY businessIDChanged)

public:
    // What the sign-in says after the server ended the session by itself.
    static QString sessionEndedText();
    // Restores the stored session, activates the account's database and
    // starts listening for the session-invalid notice.
    explicit AuthSession(QObject* parent = nullptr);
    ~AuthSession() override;

    std::optional<QString> accessToken() const { return m_accessToken; }
    QString accessTokenText() const { return m_accessToken.value_or(QString()); }
    bool isSignedIn() const { return m_accessToken.has_value(); }
    std::optional<QString> username() const { return m_username; }
    QString usernameText() const { return m_username.value_or(QString()); }
    bool isAdmin() const { return m_isAdmin; }
    std::optional<UserProfile> userProfile() const { return m_userProfile; }
    QString displayName() const;
    QString businessName() const { return m_businessName; }
    std::optional<QString> businessLogoURL() const { return m_businessLogoURL; }
    QString businessLogoURLText() const { return m_businessLogoURL.value_or(QString()); }
    bool yappyEnabled() const { return m_yappyEnabled; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> authError() const { return m_authError; }
    QString authErrorText() const { return m_authError.value_or(QString()); }
    bool isBusinessContextReady() const { return m_isBusinessContextReady; }
    // Whether the token could not be read at start because the secret store
    // is damaged (a secrets file cut short): the vault key went with it.
    bool tokenStoreDamaged() const { return m_tokenStoreDamaged; }
    QString dataScopeID() const { return m_dataScopeID; }
    std::optional<qint64> businessID() const { return m_businessID; }
    qint64 businessIDValue() const { return m_businessID.value_or(0); }
    QJsonObject lastBusinessPayload() const { return m_lastBusinessPayload; }

    // The bearer token for code that runs without the session object (sync
    // engine, printers, images): the one this program's session last set,
    // else the one the secret store kept from an earlier run.
    static std::optional<QString> storedToken();

    // Asks the server whether the stored token is still valid; signs out
    // locally on 401 or 403, keeps the session on anything else (offline).
    QCoro::Task<> validateStoredSession();
    // Loads the profile and the business settings concurrently, then settles
    // the data scope and marks the business context ready.
    QCoro::Task<> refreshSessionData();
    // Whether the profile or the business settings of the signed-in session
    // could not be loaded (the server was out of reach at the last try).
    bool sessionDataMissing() const;
    // Loads again only what the last try could not load.
    QCoro::Task<> reloadMissingSessionData();
    // Takes over a token (from an approved pairing or a sign-in) for a user:
    // stops the sync, moves to the user's scope, stores token and user.
    QCoro::Task<> applyToken(std::optional<QString> token, QString username);
    // Signs in with the API user name and password; the outcome is published
    // in accessToken, authError and isLoading.
    QCoro::Task<> login(QString username, QString password);
    // Signs out locally; with `remote` and a token, also tells the server in
    // the background.
    void logout(bool remote);
    // For a program that ends: processes events (user input aside) until
    // the server has been told of every sign-out, or for `timeoutMs` at
    // most. True when none is left under way.
    bool waitForSignOut(int timeoutMs);
    // The reaction to the session-invalid notice.
    void handleInvalidSession();
    // Spanish reason why the signed-in account's database is not open (it
    // could not be revealed); empty while it is open.
    QString storeError() const;
    // Tries to open the signed-in account's database again; storeError()
    // and dataScopeIDChanged tell the outcome.
    QCoro::Task<> reopenDataScope();

    // GET "user/loggedin": profile, user name, admin flag, permissions.
    QCoro::Task<> loadUserProfile();
    // Keeps the business object (when given) and recomputes yappyEnabled.
    void applyYappyAvailability(const std::optional<QJsonObject>& business);
    // Whether the business settings enable Yappy payments. Pure, any thread.
    static bool businessEnablesYappy(const QJsonObject& business);

    // ---- permissions ----
    bool canAny(const QStringList& names) const;
    bool canView(AppSection section) const;
    bool permissionsKnown() const;
    // The same test from the settings store alone; any thread.
    static bool storedCanAny(const QStringList& names);
    // The forms the server may use for one name: case, "." or "_", order.
    static QStringList permissionVariants(const QString& name);

    // Time limits of the session's own requests.
    static constexpr int validateTimeoutMs = 8000;
    static constexpr int profileTimeoutMs = 20000;
    static constexpr int businessTimeoutMs = 60000;

Q_SIGNALS:
    void accessTokenChanged();
    void usernameChanged();
    void isAdminChanged();
    void userProfileChanged();
    void businessNameChanged();
    void businessLogoURLChanged();
    void yappyEnabledChanged();
    void isLoadingChanged();
    void authErrorChanged();
    void isBusinessContextReadyChanged();
    void dataScopeIDChanged();
    void businessIDChanged();
    // The stored permission names or the profile changed.
    void permissionsChanged();

private:
    QCoro::Task<> loadBusinessSettings();
    QCoro::Task<> tellServerSignedOut(QString token);
    QCoro::Task<> switchBusinessContext(qint64 businessID);
    QSet<QString> permissionSet() const;
    static std::optional<QStringList> storedPermissions();
    static void storePermissions(const QStringList& names);
    static QSet<QString> variantsOf(const QStringList& names);

    void setAccessToken(const std::optional<QString>& token);
    void setUsername(const std::optional<QString>& username);
    void setIsAdmin(bool isAdmin);
    void setUserProfile(const std::optional<UserProfile>& profile);
    void setBusinessName(const QString& name);
    void setBusinessLogoURL(const std::optional<QString>& url);
    void setYappyEnabled(bool enabled);
    void setIsLoading(bool loading);
    void setAuthError(const std::optional<QString>& error);
    void setBusinessContextReady(bool ready);
    void setDataScopeID(const QString& scopeID);
    void setBusinessID(const std::optional<qint64>& businessID);
    void applyProfileObject(const QJsonObject& object);

    std::optional<QString> m_accessToken;
    std::optional<QString> m_username;
    bool m_isAdmin = false;
    std::optional<UserProfile> m_userProfile;
    QString m_businessName = QStringLiteral("OrbelPos");
    std::optional<QString> m_businessLogoURL;
    bool m_yappyEnabled = false;
    bool m_isLoading = false;
    std::optional<QString> m_authError;
    bool m_isBusinessContextReady = false;
    bool m_tokenStoreDamaged = false;
    // The profile and the business settings of this session were read.
    bool m_profileLoaded = false;
    bool m_businessLoaded = false;
    bool m_reloading = false;
    QString m_dataScopeID = QStringLiteral("signed-out");
    std::optional<qint64> m_businessID;
    QJsonObject m_lastBusinessPayload;
    int m_signOutsUnderWay = 0;
};
