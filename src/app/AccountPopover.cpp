/*
 * Shows the state of the session, the sync engine and the appearance settings as one column of
 * rows, built in full each time. Change signals arrive at requestRebuild(), which calls rebuild()
 * at once or puts it off while a drop-down list in the panel is open. The controls hold no state
 * of their own: they call the controller or the shared appearance settings, and the signals those
 * send bring the new state back into the panel.
 */
#include "AccountPopover.h"

#include "MainShellController.h"
#include "PopoverContent.h"
#include "SyncPaneController.h"
#include "UserAvatar.h"
#include "backend/AuthSession.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectPopup.h"
#include "ui/OrbelSurface.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFrame* divider(QWidget* parent)
{
    return popoverDivider(parent);
}

// The style sheet removes the frame and aligns the text left. Callers that want a text colour
// append a second rule to it; replacing the sheet would bring the frame and centred text back.
QPushButton* plainButton(const QIcon& icon, const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(icon, text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 2px 0; }"));
    return button;
}

} // namespace

// As a Qt::Popup the panel closes itself on a click outside it, without the controller asking for
// it; hideEvent() passes that on. The controller is held by reference and must outlive the panel.
AccountPopover::AccountPopover(MainShellController& controller, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("accountPopover"));
    // A QWidget subclass does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(330);
    // The panel follows the engine live while it is open.
    SyncEngine& sync = SyncEngine::shared();
    // The loop can name these signals in one list only because they share a signature. A signal
    // with other parameters needs a connect() of its own.
    for (auto signal : {&SyncEngine::isOnlineChanged, &SyncEngine::serverAnswersChanged, &SyncEngine::statusTextChanged,
                        &SyncEngine::historySyncChanged})
        connect(&sync, signal, this, &AccountPopover::requestRebuild);
    AppAppearance& appearance = AppAppearance::shared();
    connect(&appearance, &AppAppearance::modeChanged, this, &AccountPopover::requestRebuild);
    connect(&appearance, &AppAppearance::languageChanged, this, &AccountPopover::requestRebuild);
    connect(&appearance, &AppAppearance::headerTintChanged, this, &AccountPopover::requestRebuild);
    // The reset row near the bottom changes its text and is disabled while a reset runs, so the
    // start and end of a reset must both reach the panel.
    connect(&m_controller, &MainShellController::resettingAccountChanged, this, &AccountPopover::requestRebuild);
    // The first build needs no detour through requestRebuild(): there is no list yet that could be
    // open.
    rebuild();
}

AccountPopover::~AccountPopover() = default;

// Runs for each way the panel can disappear, including a click outside it, so the controller's
// flag does not stay set for a panel that is no longer on screen.
void AccountPopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_controller.setShowAccount(false);
}

// Safe to call as often as signals arrive, because rebuild() reads the current state and not the
// state at the time of the request. Requests that come in while a list is open are therefore
// merged into one.
void AccountPopover::requestRebuild()
{
    // Offline the engine's retries change its state every few seconds; a
    // rebuild would close the list under the user's pointer. The panel
    // catches up once the user has closed it.
    for (OrbelSelect* select : findChildren<OrbelSelect*>()) {
        if (select->isOpen()) {
            // Only the first request during an open list makes the connection. If the status
            // changes three times before the user closes the list, one rebuild follows and shows
            // the latest state.
            if (!m_rebuildPending) {
                m_rebuildPending = true;
                // Queued, so the rebuild starts after the popup has finished sending its signal,
                // not while the list that is about to be replaced is still on the call stack.
                // Single-shot, so the same popup does not trigger a second rebuild later.
                connect(select->popup(), &OrbelSelectPopup::closed, this, [this] {
                    m_rebuildPending = false;
                    rebuild();
                }, Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            }
            return;
        }
    }
    rebuild();
}

// Rows appear in the order they are added here. No widget is kept in a member, since the next
// rebuild makes new ones; whatever a row shows must be read from its source in this method.
void AccountPopover::rebuild()
{
    auto* column = resetPopoverContent(this, 16, 14);
    AuthSession& session = m_controller.session();
    SyncEngine& sync = SyncEngine::shared();

    // Identity.
    auto* identity = new QHBoxLayout();
    identity->setSpacing(11);
    identity->addWidget(new UserAvatar(session.userProfile(), session.accessToken(), this));
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    auto* name = new QLabel(m_controller.accountName(), this);
    name->setObjectName(QStringLiteral("accountName"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    names->addWidget(name);
    auto* business = new QLabel(session.businessName(), this);
    // A palette role is used in place of a fixed colour, so the dimmed text suits both the light
    // and the dark theme.
    business->setForegroundRole(QPalette::PlaceholderText);
    names->addWidget(business);
    // The row is left out entirely when there is no address, which avoids an empty line under the
    // business name.
    if (!m_controller.accountEmail().isEmpty()) {
        auto* email = new QLabel(m_controller.accountEmail(), this);
        email->setObjectName(QStringLiteral("accountEmail"));
        email->setForegroundRole(QPalette::PlaceholderText);
        names->addWidget(email);
    }
    identity->addLayout(names, 1);
    auto* dot = new QLabel(this);
    dot->setObjectName(QStringLiteral("onlineDot"));
    dot->setFixedSize(9, 9);
    // Green needs an answering server, not just a network. With a network but a silent server the
    // dot is orange and the tooltip says "Servidor sin respuesta"; with no network it is also
    // orange, but the tooltip is the offline text.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(sync.serverAnswers() ? "#34c759" : "#ff9500"));
    dot->setToolTip(sync.serverAnswers() ? L10n::t(QStringLiteral("sync.online"))
                                         : sync.isOnline() ? QStringLiteral("Servidor sin respuesta")
                                                           : L10n::t(QStringLiteral("sync.offline")));
    identity->addWidget(dot);
    column->addLayout(identity);
    column->addWidget(divider(this));

    // Sync row.
    auto* syncRow = new QHBoxLayout();
    auto* syncIcon = new QLabel(this);
    // Follows the network alone, unlike the dot above, so it can show a connection while the dot
    // is orange. The symbol is drawn in the text colour of this moment; a theme change reaches it
    // through the rebuild.
    syncIcon->setPixmap(Icons::tinted(sync.isOnline() ? QStringLiteral("network") : QStringLiteral("wifi.slash"), 14,
                                      palette().color(QPalette::WindowText), devicePixelRatioF()));
    syncRow->addWidget(syncIcon);
    // The documents the sync pane lists for review count here too.
    const auto toReview = int(AppDatabase::shared().pendingSyncItems().size());
    auto* status = new QLabel(SyncPaneController::statusLine(toReview), this);
    status->setObjectName(QStringLiteral("accountSyncStatus"));
    // A long status (Arabic above all) goes on to a second line at a word.
    status->setWordWrap(true);
    QFont semibold = status->font();
    semibold.setWeight(QFont::DemiBold);
    status->setFont(semibold);
    // The stretch factor gives the status all the width the icon and button leave, and so decides
    // where the text wraps.
    syncRow->addWidget(status, 1);
    auto* syncButton = new QToolButton(this);
    syncButton->setObjectName(QStringLiteral("accountSyncButton"));
    syncButton->setAutoRaise(true);
    syncButton->setIcon(Icons::icon(QStringLiteral("arrow.clockwise")));
    syncButton->setToolTip(L10n::t(QStringLiteral("menu.syncNow")));
    connect(syncButton, &QToolButton::clicked, &m_controller, &MainShellController::syncFromAccount);
    syncRow->addWidget(syncButton);
    column->addLayout(syncRow);

    // Background history.
    switch (sync.historySync()) {
    // Each phase other than idle adds one row of its own kind. The braces give each case its own
    // scope for the widgets it declares.
    case SyncEngine::HistoryPhase::running: {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("historyRunning"));
        box->setAttribute(Qt::WA_StyledBackground, true);
        box->setStyleSheet(QStringLiteral("#historyRunning { background: rgba(18,120,122,36); border-radius: 8px; }"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(8, 8, 8, 8);
        auto* bar = new QProgressBar(box);
        // An equal minimum and maximum of 0 turns the bar into a busy indicator, which shows
        // activity without claiming a percentage.
        bar->setRange(0, 0);
        bar->setMaximumWidth(40);
        bar->setTextVisible(false);
        row->addWidget(bar);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        texts->addWidget(new QLabel(QStringLiteral("Sincronizando historial"), box));
        auto* message = new QLabel(sync.historyText(), box);
        message->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(message);
        row->addLayout(texts, 1);
        column->addWidget(box);
        break;
    }
    // The engine's own text explains the failure. It may be long, so it wraps, and the height
    // worked out at the end of this method allows for the extra lines.
    case SyncEngine::HistoryPhase::failed: {
        auto* failed = new QLabel(sync.historyText(), this);
        failed->setObjectName(QStringLiteral("historyFailed"));
        failed->setWordWrap(true);
        failed->setStyleSheet(QStringLiteral("color: %1;").arg(popoverTextCss(QColor(255, 149, 0))));
        column->addWidget(failed);
        break;
    }
    case SyncEngine::HistoryPhase::complete: {
        auto* done = new QLabel(L10n::t(QStringLiteral("account.historyDone")), this);
        done->setObjectName(QStringLiteral("historyComplete"));
        done->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(popoverTextCss(QColor(36, 133, 92))));
        column->addWidget(done);
        break;
    }
    // With nothing to report, the column goes straight from the sync row to the theme buttons.
    case SyncEngine::HistoryPhase::idle: break;
    }

    // Theme selector.
    auto* themes = new QHBoxLayout();
    themes->setSpacing(6);
    // Pairs each mode with its translation key and symbol; the order here is the order of the
    // buttons from left to right.
    const std::pair<AppThemeMode, std::pair<const char*, const char*>> modes[] = {
        {AppThemeMode::system, {"theme.system", "circle.lefthalf.filled"}},
        {AppThemeMode::light, {"theme.light", "sun.max.fill"}},
        {AppThemeMode::dark, {"theme.dark", "moon.fill"}},
    };
    for (const auto& [mode, info] : modes) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("theme_") + rawValue(mode));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(L10n::t(QString::fromLatin1(info.first)));
        button->setIcon(Icons::icon(QString::fromLatin1(info.second)));
        button->setCheckable(true);
        // The check mark comes from the stored mode, so a change made from the menu bar also shows
        // here after the rebuild.
        button->setChecked(AppAppearance::shared().mode() == mode);
        button->setAutoRaise(true);
        button->setFixedHeight(30);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Copied to a plain variable because C++17 does not let a lambda capture a structured
        // binding.
        const AppThemeMode chosen = mode;
        connect(button, &QToolButton::clicked, this, [chosen] { AppAppearance::shared().setMode(chosen); });
        themes->addWidget(button);
    }
    column->addLayout(themes);

    // Language and header colour.
    auto* languageLabel = new QLabel(L10n::t(QStringLiteral("lang.label")), this);
    languageLabel->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(languageLabel);
    // Each language is named in its own words, so anyone finds theirs.
    const OrbelSelectChoices languages{
        {rawValue(AppLang::system), L10n::t(QStringLiteral("lang.system")), std::nullopt},
        {rawValue(AppLang::es), QStringLiteral("Español"), std::nullopt},
        {rawValue(AppLang::en), QStringLiteral("English"), std::nullopt},
        {rawValue(AppLang::ar), QStringLiteral("العربية"), std::nullopt},
    };
    auto* language = new OrbelSelect(L10n::t(QStringLiteral("lang.label")), languages, QStringLiteral("globe"), false, this);
    language->setObjectName(QStringLiteral("languagePicker"));
    // Set before the connection below is made, so showing the current language cannot be mistaken
    // for a choice by the user.
    language->setSelection(rawValue(AppAppearance::shared().language()));
    // The raw pointer is good for as long as the lambda can run, since the select is itself the
    // sender. A value that matches no language gives an empty result and leaves the setting as it
    // was. A real change comes back through languageChanged and redraws the panel in the new
    // language.
    connect(language, &OrbelSelect::chosen, this, [language] {
        if (const auto lang = fromRaw<AppLang>(language->selection().toString()))
            AppAppearance::shared().setLanguage(*lang);
    });
    column->addWidget(language);
    auto* tintLabel = new QLabel(L10n::t(QStringLiteral("account.headerColor")), this);
    tintLabel->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(tintLabel);
    auto* tints = new QHBoxLayout();
    tints->setSpacing(8);
    // Sets the order of the swatches. A tint missing from this list could still be the stored one,
    // but no swatch would then carry the check mark.
    const PopupHeaderTint allTints[] = {PopupHeaderTint::teal,   PopupHeaderTint::navy,   PopupHeaderTint::slate,
                                        PopupHeaderTint::sand,   PopupHeaderTint::rose,   PopupHeaderTint::indigo,
                                        PopupHeaderTint::forest, PopupHeaderTint::graphite};
    for (const PopupHeaderTint tint : allTints) {
        auto* swatch = new QToolButton(this);
        swatch->setObjectName(QStringLiteral("tint_") + rawValue(tint));
        swatch->setFixedSize(22, 22);
        // Named by the translation table's row of the tint's raw value.
        swatch->setToolTip(L10n::t(QStringLiteral("tint.") + rawValue(tint)));
        const bool chosen = AppAppearance::shared().headerTint() == tint;
        swatch->setText(chosen ? QStringLiteral("✓") : QString());
        // The radius of 11 is half of the 22-pixel side, which makes the button a circle. name()
        // gives the colour as #rrggbb, the form the style sheet expects.
        swatch->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid rgba(255,255,255,89);"
                                             " border-radius: 11px; color: white; font-weight: bold; font-size: 9px; }")
                                  .arg(tintColor(tint).name()));
        const PopupHeaderTint value = tint;
        connect(swatch, &QToolButton::clicked, this, [value] { AppAppearance::shared().setHeaderTint(value); });
        tints->addWidget(swatch);
    }
    // Takes the remaining width, so the swatches stay together at the start of the row.
    tints->addStretch(1);
    column->addLayout(tints);
    column->addWidget(divider(this));

    auto* print = plainButton(Icons::icon(QStringLiteral("printer")), L10n::t(QStringLiteral("account.print")),
                              QStringLiteral("accountPrint"), this);
    connect(print, &QPushButton::clicked, &m_controller, &MainShellController::openPrintSettings);
    column->addWidget(print);
    // Read once, so the text and the enabled state of the button cannot disagree. While a reset
    // runs the button is disabled and a second one cannot be requested from here.
    const bool resetting = m_controller.resettingAccount();
    auto* reset = plainButton(Icons::icon(QStringLiteral("arrow.triangle.2.circlepath")),
                              resetting ? QStringLiteral("Restableciendo…") : L10n::t(QStringLiteral("account.reset")),
                              QStringLiteral("accountReset"), this);
    // Both rules apply together: the first keeps its alignment and padding, and the second adds
    // only the colour.
    reset->setStyleSheet(reset->styleSheet()
                         + QStringLiteral(" QPushButton { color: %1; }").arg(popoverTextCss(QColor(255, 149, 0))));
    reset->setEnabled(!resetting);
    connect(reset, &QPushButton::clicked, &m_controller, &MainShellController::requestAccountReset);
    column->addWidget(reset);

    auto* bottom = new QHBoxLayout();
    auto* viewSync = plainButton(Icons::icon(QStringLiteral("arrow.triangle.2.circlepath")),
                                 L10n::t(QStringLiteral("account.viewSync")), QStringLiteral("accountViewSync"), this);
    connect(viewSync, &QPushButton::clicked, &m_controller, &MainShellController::openSyncPane);
    bottom->addWidget(viewSync);
    // Pushes sign-out to the far end, away from the button that opens the sync pane.
    bottom->addStretch(1);
    auto* signOut = plainButton(Icons::icon(QStringLiteral("rectangle.portrait.and.arrow.right")),
                                L10n::t(QStringLiteral("account.signOut")), QStringLiteral("accountSignOut"), this);
    signOut->setStyleSheet(signOut->styleSheet()
                           + QStringLiteral(" QPushButton { color: %1; }").arg(popoverTextCss(QColor(255, 59, 48))));
    connect(signOut, &QPushButton::clicked, &m_controller, &MainShellController::signOut);
    bottom->addWidget(signOut);
    column->addLayout(bottom);
    // The status wraps at the panel's own width: the height is the layout's
    // at that width, or the rows below it would be laid over one another.
    QLayout* content = layout();
    // A wrapped label is taller than its size hint suggests once the width is fixed. The height is
    // therefore asked for at the panel's 330 pixels, and the plain size hint serves only when
    // nothing in the layout depends on width.
    const int wanted = content->hasHeightForWidth() ? content->totalHeightForWidth(width())
                                                    : content->totalSizeHint().height();
    // Never goes below what the rows need at least: with a wanted height of 500 and a minimum of
    // 520 the panel becomes 520 high. Fixing the height on each rebuild lets the panel shrink
    // again when a row goes away.
    setFixedHeight(std::max(wanted, content->totalMinimumSize().height()));
}
