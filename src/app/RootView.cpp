/*
 * Keeps one content widget in the window that matches the row the root controller reports. Its
 * change signals go through scheduleUpdate, which merges a burst into one refreshContent on the
 * next event loop turn. That call rebuilds only when the row, or the identity of the shell on
 * show, differs from what was last built; otherwise it passes the new status to the splash. A
 * language change forces the rebuild by forgetting the remembered row.
 */
#include "RootView.h"

#include "ui/AppNav.h"

#include "MainShellController.h"
#include "MainShellView.h"
#include "OrbelSplashView.h"
#include "RootController.h"
#include "SplashController.h"
#include "StoreUnavailableView.h"
#include "login/LoginView.h"
#include "ui/AppAppearance.h"
#include "ui/InputGuard.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

QWidget* createLoginView(AuthSession& session, QWidget* parent)
{
    return new LoginView(session, parent);
}

RootView::RootView(AuthSession& session, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_nav(nav)
    , m_controller(new RootController(session, this))
{
    setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(m_controller, &RootController::changed, this, &RootView::scheduleUpdate);
    // A new language rebuilds every screen, whatever row is shown, once no
    // editor or sheet holds the user's typing.
    auto* relabel = new DeferredRebuild(this, [this] {
        // No row has the value -1, so the next refreshContent cannot take its early return.
        m_row = -1;
        m_relabelling = true;
        scheduleUpdate();
    });
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, relabel, &DeferredRebuild::request);
    // The first content is built directly, before the session check starts, so the window is not
    // empty while the check waits for the server.
    refreshContent();
    m_controller->start();
}

RootView::~RootView() = default;

void RootView::scheduleUpdate()
{
    // Content is replaced from the event loop, never inside the handler of a
    // widget that is about to be replaced (a sign-out button, a reset).
    if (m_updateQueued)
        return;
    // Cleared before the refresh runs, so a change raised during a rebuild queues another turn
    // instead of being lost.
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_updateQueued = false;
        refreshContent();
    });
}

void RootView::refreshContent()
{
    const auto row = m_controller->row();
    const QString identity = m_controller->shellIdentity();
    const bool sameRow = int(row) == m_row;
    // The identity counts for the shell alone: a change of data scope behind the login or a splash
    // rebuilds nothing.
    if (sameRow && (row != RootController::Row::shell || identity == m_shellIdentity)) {
        // Same place in the tree: only the splash status may have moved.
        if (auto* splash = qobject_cast<OrbelSplashView*>(m_content.data()))
            splash->setStatus(m_controller->splashStatus());
        return;
    }
    m_row = int(row);
    m_shellIdentity = identity;
    rebuild();
}

void RootView::rebuild()
{
    // Built again in a new language, the section shows what it showed.
    QVariant kept;
    // Read before the old shell is discarded, and only for a language change; a shell rebuilt for
    // another reason starts without kept state.
    if (auto* old = qobject_cast<MainShellView*>(m_content.data()); old && m_relabelling && old->currentSectionWidget())
        kept = old->currentSectionWidget()->property(kSectionKeptState);
    m_relabelling = false;
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    const auto row = m_controller->row();
    QWidget* next = nullptr;
    switch (row) {
    case RootController::Row::verify:
    case RootController::Row::prepare:
        next = new OrbelSplashView(m_controller->splashStatus(), false, this);
        break;
    case RootController::Row::bootstrap:
        next = new OrbelSplashView(m_controller->splashStatus(), true, this);
        // Not awaited: the download runs on while the splash is shown, and offline the call ends
        // without a sync.
        m_controller->runBootstrap();
        break;
    case RootController::Row::login:
        next = createLoginView(m_session, this);
        break;
    case RootController::Row::storeUnavailable:
        next = new StoreUnavailableView(*m_controller, this);
        break;
    case RootController::Row::shell: {
        auto* shell = new MainShellView(m_session, m_nav, this);
        // The controller may be deleted before the shell when this view is torn down; the guarded
        // pointer turns a late call into nothing.
        QPointer<RootController> root(m_controller);
        shell->controller()->setScopeRefresher([root](const QString& scope) {
            if (root)
                root->refreshShellScope(scope);
        });
        if (kept.isValid() && shell->currentSectionWidget())
            shell->currentSectionWidget()->setProperty(kSectionKeptState, kept);
        next = shell;
        break;
    }
    }
    m_content = next;
    layout()->addWidget(next);
    next->show();
    Q_EMIT contentReplaced();
}

bool RootView::showsDarkPage() const
{
    // Asks the widget on show, not the controller's row, which may already have moved on while an
    // update is queued.
    return qobject_cast<OrbelSplashView*>(m_content.data()) || qobject_cast<LoginView*>(m_content.data());
}
