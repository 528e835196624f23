/*
 * Turns the issuer's queue state and the sync engine's online state into the texts and flags the
 * queue sheet draws. Changes in the queue, the busy state or the connection are merged into one
 * changed signal, after which the sheet reads all the getters again. User actions go straight to
 * the issuer.
 */
#include "FiscalQueueSheetController.h"

#include "FiscalIssuer.h"
#include "FiscalQueueModel.h"
#include "sync/SyncEngine.h"

#include <QSettings>

#include <QCoroTask>

FiscalQueueSheetController::FiscalQueueSheetController(FiscalIssuer* issuer, QObject* parent)
    : QObject(parent)
    , m_issuer(issuer)
    , m_model(new FiscalQueueModel(issuer, false, 0, this))
{
    // The model connected to this signal in its own constructor, so it has refreshed its rows
    // before changed goes out.
    connect(issuer, &FiscalIssuer::queueChanged, this, &FiscalQueueSheetController::changed);
    connect(issuer, &FiscalIssuer::busyChanged, this, &FiscalQueueSheetController::changed);
    connect(&SyncEngine::shared(), &SyncEngine::isOnlineChanged, this, &FiscalQueueSheetController::changed);
}

FiscalQueueSheetController::~FiscalQueueSheetController() = default;

QString FiscalQueueSheetController::subtitle() const
{
    const QString name = QSettings().value(QStringLiteral("orbelpos_active_tax_name")).toString();
    return name.isEmpty() ? QStringLiteral("Facturación electrónica") : name;
}

bool FiscalQueueSheetController::isEmpty() const
{
    return !m_issuer || m_issuer->queue().isEmpty();
}

QString FiscalQueueSheetController::buttonTitle() const
{
    return (m_issuer && m_issuer->busy()) ? QStringLiteral("Procesando…") : QStringLiteral("Procesar cola");
}

bool FiscalQueueSheetController::buttonEnabled() const
{
    return SyncEngine::shared().isOnline() && m_issuer && !m_issuer->busy();
}

double FiscalQueueSheetController::buttonOpacity() const
{
    // Follows only the connection: during a run the button is disabled but stays at full opacity.
    return SyncEngine::shared().isOnline() ? 1.0 : 0.45;
}

void FiscalQueueSheetController::shown()
{
    if (m_issuer)
        m_issuer->reload();
}

void FiscalQueueSheetController::processQueue()
{
    if (!m_issuer || !buttonEnabled())
        return;
    // The empty callback ignores completion; busyChanged already updates the button.
    QCoro::connect(m_issuer->processQueue(), this, [] {});
}

void FiscalQueueSheetController::openRow(const QString& uuid)
{
    if (!m_issuer)
        return;
    m_issuer->reload();
    m_issuer->setActive(m_issuer->fiscalJob(uuid));
    // Set before polling starts, because the poll loop ends once this flag is down.
    m_issuer->setShowWait(true);
    m_issuer->startPolling();
}
