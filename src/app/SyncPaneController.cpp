/*
 * Stands between the sync page and the engine, the database and the fiscal issuer. The engine's
 * phase is turned into texts, colours and the state of the button at each call, so no copy of it
 * can grow stale; the changed signal is the cue to ask again. The two lists are the exception:
 * they hold what the last reload() read from the database. Retry and discard find the item in
 * those lists and pass it on to the queue it belongs to.
 */
#include "SyncPaneController.h"

#include "PendingSyncModel.h"
#include "fiscal/FiscalIssuer.h"
#include "platform/SecretStore.h"
#include "store/AppDatabase.h"
#include "sync/PhotoUploader.h"
#include "sync/SyncEngine.h"
#include "ui/OrbelSurface.h"
#include "ui/L10n.h"

#include <QFile>
#include <QTimer>


namespace {

const QColor kBlue(0, 122, 255);
const QColor kRed(255, 59, 48);
const QColor kGray(142, 142, 147);
const QColor kOrange(255, 149, 0);
const QColor kGreen(52, 199, 89);

} // namespace

// A check that was set from outside takes precedence. Without one, the answer is whether the
// secret store has fallen to its file backend instead of a system keyring.
bool SyncPaneController::keyBesideTheData() const
{
    if (m_keyBesideTheData)
        return m_keyBesideTheData();
    return platform::SecretStore::shared().backend() == platform::SecretStore::Backend::File;
}

// An empty function brings back the check of the backend. The signal makes the page ask again at
// once.
void SyncPaneController::setKeyBesideTheDataCheck(std::function<bool()> check)
{
    m_keyBesideTheData = std::move(check);
    Q_EMIT changed();
}

SyncPaneController::SyncPaneController(QObject* parent)
    : QObject(parent)
    , m_server(new PendingSyncModel(AppDatabase::PendingSyncItem::Bucket::server, this))
    , m_fiscal(new PendingSyncModel(AppDatabase::PendingSyncItem::Bucket::fiscal, this))
{
    SyncEngine& sync = SyncEngine::shared();
    // The list follows the engine: a new count, new catalogue data or a new
    // phase may mean other pending documents.
    connect(&sync, &SyncEngine::pendingOutboxChanged, this, &SyncPaneController::reload);
    connect(&sync, &SyncEngine::catalogTickChanged, this, &SyncPaneController::reload);
    connect(&sync, &SyncEngine::phaseChanged, this, &SyncPaneController::reload);
    // These change numbers and texts but not the list of documents, so they skip the database read
    // that reload() does.
    connect(&sync, &SyncEngine::countsChanged, this, &SyncPaneController::changed);
    connect(&sync, &SyncEngine::progressChanged, this, &SyncPaneController::changed);
    connect(&sync, &SyncEngine::isOnlineChanged, this, &SyncPaneController::changed);
    connect(&sync, &SyncEngine::lastSyncAtChanged, this, &SyncPaneController::changed);
    // While a try waits, its seconds count down in the hint.
    auto* countdown = new QTimer(this);
    // The timer does not run yet; it ticks once a second only while a next try is scheduled, and
    // each tick makes the page read the remaining time again.
    countdown->setInterval(1000);
    connect(countdown, &QTimer::timeout, this, &SyncPaneController::changed);
    connect(&sync, &SyncEngine::retryChanged, this, [this, countdown] {
        if (SyncEngine::shared().nextTryAt())
            countdown->start();
        else
            countdown->stop();
        // Also sent when the timer stops, so that the hint drops its waiting line without delay.
        Q_EMIT changed();
    });
}

SyncPaneController::~SyncPaneController() = default;

// Counts both lists as of the last reload, not the current content of the database.
int SyncPaneController::itemCount() const
{
    return m_server->rowCount() + m_fiscal->rowCount();
}

// One read serves both lists, so they show the same moment; each model was created for its own
// bucket. The signal comes after both are filled, because the status and the dot depend on the sum
// of the two.
void SyncPaneController::reload()
{
    const QList<AppDatabase::PendingSyncItem> all = AppDatabase::shared().pendingSyncItems();
    m_server->setItems(all);
    m_fiscal->setItems(all);
    Q_EMIT changed();
}

// Only pulling and pushing count as work. The button's label, its enabled state and the progress
// bar all depend on this.
bool SyncPaneController::working() const
{
    const auto phase = SyncEngine::shared().phase();
    return phase == SyncEngine::Phase::pulling || phase == SyncEngine::Phase::pushing;
}

QColor SyncPaneController::dotColor() const
{
    switch (SyncEngine::shared().phase()) {
    case SyncEngine::Phase::pulling:
    case SyncEngine::Phase::pushing: return kBlue;
    case SyncEngine::Phase::failed: return kRed;
    case SyncEngine::Phase::idle: return kGray;
    case SyncEngine::Phase::offline: return kOrange;
    // A finished sync is green only if nothing is left in either list; one remaining document
    // already turns it orange.
    case SyncEngine::Phase::ready: return itemCount() == 0 ? kGreen : kOrange;
    }
    return kGray;
}

QString SyncPaneController::phaseHint() const
{
    const SyncEngine& sync = SyncEngine::shared();
    // A failed request or run waiting for its next try says so.
    if (const QString retry = sync.retryLine(); !retry.isEmpty()) {
        // The waiting line takes the place of the phase text: a failure reads as the failed prefix
        // plus that line, while other phases show the line alone.
        if (sync.phase() == SyncEngine::Phase::failed)
            return L10n::t(QStringLiteral("sync.hint.failed")) + retry;
        return retry;
    }
    switch (sync.phase()) {
    case SyncEngine::Phase::pulling: return L10n::t(QStringLiteral("sync.hint.pulling"));
    case SyncEngine::Phase::pushing: return L10n::t(QStringLiteral("sync.hint.pushing"));
    case SyncEngine::Phase::failed: return L10n::t(QStringLiteral("sync.hint.failed")) + sync.phaseText();
    case SyncEngine::Phase::idle: return L10n::t(QStringLiteral("sync.hint.idle"));
    case SyncEngine::Phase::offline:
        return L10n::t(QStringLiteral("sync.hint.offline"));
    case SyncEngine::Phase::ready:
        // Being ready does not mean that everything was accepted, so documents still listed change
        // the hint.
        return itemCount() > 0 ? L10n::t(QStringLiteral("sync.hint.rejected"))
                               : L10n::t(QStringLiteral("sync.hint.upToDate"));
    }
    return QString();
}

QString SyncPaneController::statusText() const
{
    return statusLine(itemCount());
}

// Puts the documents to review ahead of the engine's text only when the engine is ready and its
// outbox is empty. With 3 to review and 0 pending it says "3 documentos por revisar"; with 2 still
// pending the engine's own text stays.
QString SyncPaneController::statusLine(int toReview)
{
    const SyncEngine& sync = SyncEngine::shared();
    if (sync.phase() == SyncEngine::Phase::ready && sync.pendingOutbox() == 0 && toReview > 0)
        return toReview == 1 ? QStringLiteral("1 documento por revisar")
                             : QStringLiteral("%1 documentos por revisar").arg(toReview);
    return sync.statusText();
}

QString SyncPaneController::syncButtonLabel() const
{
    return working() ? L10n::t(QStringLiteral("sync.working")) : L10n::t(QStringLiteral("menu.syncNow"));
}

bool SyncPaneController::syncButtonEnabled() const
{
    // A failed phase does not block the button, so while online the user can start again by hand.
    return !working() && isOnline();
}

bool SyncPaneController::isOnline() const
{
    return SyncEngine::shared().isOnline();
}

qint64 SyncPaneController::productCount() const
{
    return SyncEngine::shared().productCount();
}

qint64 SyncPaneController::contactCount() const
{
    return SyncEngine::shared().contactCount();
}

qint64 SyncPaneController::pendingOutbox() const
{
    return SyncEngine::shared().pendingOutbox();
}

// Statuses are matched by their exact words. One that is not listed, "unsure" among them, gets the
// accent colour.
QColor SyncPaneController::statusTint(const QString& status)
{
    if (status == QLatin1String("rejected") || status == QLatin1String("failed"))
        return QColor::fromRgbF(0.82f, 0.22f, 0.24f);
    if (status == QLatin1String("sending") || status == QLatin1String("queued") || status == QLatin1String("pending"))
        return kOrange;
    if (status == QLatin1String("authorized"))
        return QColor::fromRgbF(0.16f, 0.62f, 0.38f);
    return OrbelSurface::accent();
}

// A create and its update share an icon. An unknown kind gets the sync arrows, so its row is never
// left without one.
QString SyncPaneController::kindIcon(const QString& kind)
{
    if (kind == QLatin1String("sell") || kind == QLatin1String("sell_update"))
        return QStringLiteral("doc.text.fill");
    if (kind == QLatin1String("expense_create") || kind == QLatin1String("expense_update"))
        return QStringLiteral("creditcard.fill");
    if (kind == QLatin1String("purchase_create"))
        return QStringLiteral("shippingbox.fill");
    if (kind == QLatin1String("repair_create") || kind == QLatin1String("repair_update")
        || kind == QLatin1String("repair_signature"))
        return QStringLiteral("wrench.and.screwdriver.fill");
    if (kind == QLatin1String("photo_upload"))
        return QStringLiteral("photo.on.rectangle.angled");
    if (kind == QLatin1String("fiscal"))
        return QStringLiteral("building.columns.fill");
    return QStringLiteral("arrow.triangle.2.circlepath");
}

// The list is read again right after the request; what the run changes later arrives through the
// engine's signals.
void SyncPaneController::syncNow()
{
    SyncEngine::shared().requestSync(QStringLiteral("manual"));
    reload();
}

// The id is looked up in both lists, and an unknown one ends here without starting a sync. Then
// the kind of item decides which queue takes it up again.
void SyncPaneController::retry(const QString& itemId)
{
    auto item = m_server->itemById(itemId);
    if (!item)
        item = m_fiscal->itemById(itemId);
    if (!item)
        return;
    // Photos are told by the prefix of their id before the bucket is looked at, because their uuid
    // field carries a number rather than an outbox key.
    if (itemId.startsWith(AppDatabase::photoItemPrefix())) {
        AppDatabase::shared().retryPhotoUpload(item->uuid.toLongLong());
        SyncEngine::shared().requestSync(QStringLiteral("retry-item"));
    } else if (item->bucket == AppDatabase::PendingSyncItem::Bucket::server) {
        AppDatabase::shared().retryOutbox(item->uuid);
        SyncEngine::shared().requestSync(QStringLiteral("retry-item"));
    } else {
        FiscalIssuer* issuer = FiscalIssuer::shared();
        // The issuer reloads its jobs before one is made active, and the queue is started last,
        // once the issuer is already showing and polling that job.
        issuer->reload();
        // By uuid however old the row is: the pane lists rows past the
        // issuer's 40-row window too.
        issuer->setActive(issuer->fiscalJob(item->uuid));
        issuer->setShowWait(true);
        issuer->startPolling();
        // Started, not awaited: the queue run reports through the issuer.
        QCoro::connect(issuer->processQueue(), issuer, [] {});
    }
    reload();
}

// Finds the item in the same way as retry() and removes it from the queue it belongs to. An id
// that is no longer listed does nothing.
void SyncPaneController::discard(const QString& itemId)
{
    auto item = m_server->itemById(itemId);
    if (!item)
        item = m_fiscal->itemById(itemId);
    if (!item)
        return;
    if (itemId.startsWith(AppDatabase::photoItemPrefix())) {
        // The upload leaves the database first, and that call hands back the path of its file, or
        // nothing if there is no file to deal with.
        const std::optional<QString> file = AppDatabase::shared().discardPhotoUpload(item->uuid.toLongLong());
        // Only the bridge's own copies are ever removed.
        if (file && PhotoUploader::isInsidePhotoFolder(*file))
            QFile::remove(*file);
    } else if (item->bucket == AppDatabase::PendingSyncItem::Bucket::server)
        AppDatabase::shared().discardOutbox(item->uuid);
    else
        AppDatabase::shared().discardFiscal(item->uuid);
    // No sync is requested here, unlike in retry(). The engine is still told, because its pending
    // count is shown next to the list.
    SyncEngine::shared().pendingRefresh();
    reload();
}
