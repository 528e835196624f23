#include "RootController.h"

#include "backend/AuthSession.h"
#include "backend/SessionStartup.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"

#include <QPointer>

RootController::RootController(AuthSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    SyncEngine& sync = SyncEngine::shared();
    m_bootstrapReady = sync.bootstrapReady();
    m_isOnline = sync.isOnline();
    connect(&sync, &SyncEngine::bootstrapReadyChanged, this, [this] {
        m_bootstrapReady = SyncEngine::shared().bootstrapReady();
        Q_EMIT changed();
    });
    connect(&sync, &SyncEngine::isOnlineChanged, this, [this] {
        m_isOnline = SyncEngine::shared().isOnline();
        Q_EMIT changed();
    });
    // A start while the server was out of reach left the profile (the user's
    // name, the permissions the counter's options follow) or the business
    // settings unread: a sync that reaches the server reads them again.
    connect(&sync, &SyncEngine::runEnded, this, [this] {
        const SyncEngine& engine = SyncEngine::shared();
        if (engine.isOnline() && engine.phase() != SyncEngine::Phase::failed && m_session.sessionDataMissing())
            m_session.reloadMissingSessionData();
    });
    connect(&m_session, &AuthSession::accessTokenChanged, this, &RootController::changed);
    connect(&m_session, &AuthSession::isBusinessContextReadyChanged, this, &RootController::changed);
    connect(&m_session, &AuthSession::dataScopeIDChanged, this, &RootController::changed);
}

RootController::~RootController() = default;

RootController::Row RootController::row() const
{
    const bool signedIn = m_session.accessToken().has_value();
    if (m_checking)
        return Row::verify;
    // Nothing may be sold or downloaded into a database that is not open. A
    // keyring that cannot be read kept the token from the session too: the
    // page says so rather than a sign-in that could not open the data either.
    // So does a damaged secret store, which lost the token with the key.
    if (!m_session.storeError().isEmpty()
        && (signedIn || m_session.tokenStoreDamaged()
            || AppDatabase::shared().scopeFailure() == AppDatabase::ScopeFailure::keyringUnavailable))
        return Row::storeUnavailable;
    if (signedIn && !m_session.isBusinessContextReady())
        return Row::prepare;
    if (signedIn && !m_bootstrapReady)
        return Row::bootstrap;
    if (!signedIn)
        return Row::login;
    return Row::shell;
}

QString RootController::splashStatus() const
{
    switch (row()) {
    case Row::verify: return L10n::t(QStringLiteral("splash.verify"));
    case Row::prepare: return L10n::t(QStringLiteral("splash.prepare"));
    case Row::bootstrap:
        return m_isOnline ? SyncEngine::shared().phaseLabel() : L10n::t(QStringLiteral("splash.needNet"));
    case Row::login:
    case Row::storeUnavailable:
    case Row::shell: return QString();
    }
    return QString();
}

QString RootController::shellIdentity() const
{
    // A refresh applies to the scope it was made for; a later change of
    // scope (another account) makes its own identity.
    if (!m_scopeOverride.isEmpty() && m_scopeOverrideBase == m_session.dataScopeID())
        return m_scopeOverride;
    return m_session.dataScopeID();
}

void RootController::refreshShellScope(const QString& scope)
{
    m_scopeOverrideBase = m_session.dataScopeID();
    m_scopeOverride = scope;
    Q_EMIT changed();
}

void RootController::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    Q_EMIT changed();
}

QCoro::Task<> RootController::start()
{
    QPointer<RootController> self(this);
    AuthSession* session = &m_session;
    // The account's database opens while the server checks the session; the
    // refresh below may move to another scope, so it waits for both.
    QCoro::Task<> opening = SessionStartup::openStoredScope(*session);
    co_await session->validateStoredSession();
    co_await opening;
    if (!self)
        co_return;
    if (session->accessToken())
        co_await session->refreshSessionData();
    if (self)
        self->setChecking(false);
}

QCoro::Task<> RootController::runBootstrap()
{
    if (m_isOnline)
        co_await SyncEngine::shared().syncNow(QStringLiteral("bootstrap"));
}

QString RootController::storeError() const
{
    return m_session.storeError();
}

QCoro::Task<> RootController::retryStore()
{
    QPointer<RootController> self(this);
    co_await m_session.reopenDataScope();
    if (self)
        Q_EMIT self->changed();
}

QCoro::Task<QString> RootController::setAsideStoreAndStartAfresh()
{
    QString error;
    if (AppDatabase::shared().setAsideUnreadableCopy(&error).isEmpty())
        co_return error;
    // A fresh database has not had its first download: the splash runs it.
    QPointer<RootController> self(this);
    co_await m_session.reopenDataScope();
    if (self)
        Q_EMIT self->changed();
    co_return QString();
}
