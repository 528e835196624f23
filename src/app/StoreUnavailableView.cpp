/*
 * Shows why the account's database did not open and offers ways out. The failure kind read from
 * AppDatabase selects the explanation and whether the copy may be set aside; the detailed reason
 * comes from the root controller. Setting aside takes two steps, a warning about unsent work and
 * then a confirmation, whereas a retry starts at once. Both actions run asynchronously through the
 * root, and their continuations either find the page gone or bring its texts and buttons up to
 * date.
 */
#include "StoreUnavailableView.h"

#include "RootController.h"

#include "platform/SecretStore.h"
#include "store/AppDatabase.h"
#include "ui/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

StoreUnavailableView::StoreUnavailableView(RootController& root, QWidget* parent)
    : QWidget(parent)
    , m_root(root)
{
    setObjectName(QStringLiteral("storeUnavailableView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->addStretch(1);

    auto* title = new QLabel(QStringLiteral("No se puede abrir la base de datos de esta cuenta"), this);
    title->setObjectName(QStringLiteral("storeUnavailableTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);

    m_explanation = new QLabel(this);
    m_explanation->setObjectName(QStringLiteral("storeExplanationLabel"));
    m_explanation->setAlignment(Qt::AlignCenter);
    m_explanation->setWordWrap(true);
    layout->addWidget(m_explanation);

    m_reason = new QLabel(root.storeError(), this);
    m_reason->setObjectName(QStringLiteral("storeErrorLabel"));
    m_reason->setAlignment(Qt::AlignCenter);
    m_reason->setWordWrap(true);
    // Selectable, so the user can copy the exact reason elsewhere.
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_reason);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_retry = new QPushButton(QStringLiteral("Reintentar"), this);
    m_retry->setObjectName(QStringLiteral("retryStoreButton"));
    m_retry->setDefault(true);
    buttons->addWidget(m_retry);
    m_setAside = new QPushButton(L10n::t(QStringLiteral("store.setAside")), this);
    m_setAside->setObjectName(QStringLiteral("setAsideStoreButton"));
    buttons->addWidget(m_setAside);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Setting the copy aside is asked on the page itself: what stays behind
    // in it is said before anything moves.
    m_confirm = new QWidget(this);
    m_confirm->setObjectName(QStringLiteral("setAsideConfirm"));
    auto* confirmLayout = new QVBoxLayout(m_confirm);
    m_confirmText = new QLabel(m_confirm);
    m_confirmText->setObjectName(QStringLiteral("setAsideUnsentLabel"));
    m_confirmText->setAlignment(Qt::AlignCenter);
    m_confirmText->setWordWrap(true);
    confirmLayout->addWidget(m_confirmText);
    auto* confirmButtons = new QHBoxLayout;
    confirmButtons->addStretch(1);
    auto* cancel = new QPushButton(L10n::t(QStringLiteral("common.cancel")), m_confirm);
    cancel->setObjectName(QStringLiteral("cancelSetAsideButton"));
    confirmButtons->addWidget(cancel);
    m_confirmButton = new QPushButton(L10n::t(QStringLiteral("store.confirmSetAside")), m_confirm);
    m_confirmButton->setObjectName(QStringLiteral("confirmSetAsideButton"));
    confirmButtons->addWidget(m_confirmButton);
    confirmButtons->addStretch(1);
    confirmLayout->addLayout(confirmButtons);
    m_confirm->hide();
    layout->addWidget(m_confirm);
    layout->addStretch(2);

    connect(m_retry, &QPushButton::clicked, this, &StoreUnavailableView::retry);
    connect(m_setAside, &QPushButton::clicked, this, &StoreUnavailableView::askToSetAside);
    connect(cancel, &QPushButton::clicked, m_confirm, &QWidget::hide);
    connect(m_confirmButton, &QPushButton::clicked, this, &StoreUnavailableView::setAside);
    // Comes last because it shows or hides the explanation, the button and the panel, which must
    // exist by then.
    refreshExplanation();
}

// Runs again after an attempt that leaves the page in place, as the new failure can be of another
// kind.
void StoreUnavailableView::refreshExplanation()
{
    QString what;
    // The copy itself is at fault: it can be set aside for a fresh start.
    bool copyAtFault = false;
    switch (AppDatabase::shared().scopeFailure()) {
    case AppDatabase::ScopeFailure::keyMissing:
        what = L10n::t(QStringLiteral("store.keyMissing"));
        copyAtFault = true;
        break;
    case AppDatabase::ScopeFailure::copyUnreadable:
        what = L10n::t(QStringLiteral("store.copyUnreadable"));
        copyAtFault = true;
        break;
    // Not counted as the copy's fault, so setting it aside is not offered here.
    case AppDatabase::ScopeFailure::keyringUnavailable:
        // A keyring locked at this start holds back what the file lacks:
        // unlocking it is what the user can do.
        what = L10n::t(platform::SecretStore::shared().backend() == platform::SecretStore::Backend::File
                               && !platform::SecretStore::keyringLockedAtStart()
                           ? QStringLiteral("store.secretsFileUnavailable")
                           : QStringLiteral("store.keyringUnavailable"));
        break;
    // These leave the text empty, so the explanation is hidden and the reason label speaks alone.
    case AppDatabase::ScopeFailure::none:
    case AppDatabase::ScopeFailure::other: break;
    }
    m_explanation->setText(copyAtFault ? what + QStringLiteral("\n\n") + L10n::t(QStringLiteral("store.meaning")) : what);
    m_explanation->setVisible(!what.isEmpty());
    m_setAside->setVisible(copyAtFault);
    // A panel left open from an earlier failure must not confirm what the page no longer offers.
    // It is not opened here; askToSetAside() does that.
    if (!copyAtFault)
        m_confirm->hide();
}

void StoreUnavailableView::askToSetAside()
{
    // An empty optional means the count could not be had, which must not read as zero: unknown, 0
    // and, say, 3 unsent entries each get their own text.
    const std::optional<qint64> unsent = AppDatabase::shared().failedScopeUnsentCount();
    QString text;
    if (!unsent)
        text = L10n::t(QStringLiteral("store.unsentUnknown"));
    else if (*unsent == 0)
        text = L10n::t(QStringLiteral("store.unsentNone"));
    else
        text = L10n::count(QStringLiteral("store.unsentKnown"), *unsent);
    // Replaces the message of an earlier failed attempt, so the panel opens with the current
    // count.
    m_confirmText->setText(text);
    m_confirmButton->setEnabled(true);
    m_confirm->show();
}

void StoreUnavailableView::setAside()
{
    m_confirmButton->setEnabled(false);
    // Retry is disabled as well, since it would work on the same database.
    m_retry->setEnabled(false);
    // The page can be deleted before the attempt ends, and this pointer then turns null; the
    // continuation therefore captures it instead of the bare page.
    QPointer<StoreUnavailableView> self(this);
    // The root replaces this page once the fresh database opens.
    m_root.setAsideStoreAndStartAfresh().then([self](const QString& error) {
        if (!self)
            return;
        self->m_retry->setEnabled(true);
        self->m_confirmButton->setEnabled(true);
        // The error takes the place of the unsent count in the panel, above the button that can
        // try again.
        if (!error.isEmpty())
            self->m_confirmText->setText(L10n::t(QStringLiteral("store.setAsideFailed")).arg(error));
        self->m_reason->setText(self->m_root.storeError());
        self->refreshExplanation();
    });
}

void StoreUnavailableView::retry()
{
    // Disabled at once, so a double click starts a single attempt.
    m_retry->setEnabled(false);
    m_retry->setText(QStringLiteral("Abriendo…"));
    QPointer<StoreUnavailableView> self(this);
    // The root replaces this page once the database opens; otherwise the
    // page stays with the new reason.
    m_root.retryStore().then([self] {
        // Nothing is passed in to tell success from failure: a page that is gone needs no update,
        // and one still here reads the root's current error.
        if (!self)
            return;
        self->m_reason->setText(self->m_root.storeError());
        self->m_retry->setText(QStringLiteral("Reintentar"));
        self->m_retry->setEnabled(true);
        // Makes the set-aside button appear if this attempt found the copy at fault, or go if it
        // no longer is.
        self->refreshExplanation();
    });
}
