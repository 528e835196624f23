/*
 * Answers the sheet's questions by reading the issuer's active document and the sync engine's
 * online flag at the moment of the call; it stores no texts or flags of its own. Signals from both
 * sources are folded into `changed`, after which the sheet reads the getters again. The button
 * slots go the other way: they pass the request on to the issuer, whose signals then bring the new
 * state back.
 */
#include "FiscalWaitSheetController.h"

#include "core/DisplayFormat.h"

#include "FiscalIssuer.h"
#include "FiscalQueueModel.h"
#include "sync/SyncEngine.h"

#include <QSettings>

FiscalWaitSheetController::FiscalWaitSheetController(FiscalIssuer* issuer, QObject* parent)
    : QObject(parent)
    , m_issuer(issuer)
    , m_queueBlock(new FiscalQueueModel(issuer, true, 5, this))
{
    // A getter that reads a further source needs its own connection here, or the sheet keeps
    // drawing the old value.
    connect(issuer, &FiscalIssuer::activeChanged, this, &FiscalWaitSheetController::changed);
    connect(issuer, &FiscalIssuer::queueChanged, this, &FiscalWaitSheetController::changed);
    connect(issuer, &FiscalIssuer::messageChanged, this, &FiscalWaitSheetController::changed);
    connect(&SyncEngine::shared(), &SyncEngine::isOnlineChanged, this, &FiscalWaitSheetController::changed);
}

FiscalWaitSheetController::~FiscalWaitSheetController() = default;

QString FiscalWaitSheetController::title() const
{
    const QString name = QSettings().value(QStringLiteral("orbelpos_active_tax_name")).toString();
    return name.isEmpty() ? QStringLiteral("Facturación electrónica") : name;
}

int FiscalWaitSheetController::badgeCount() const
{
    return m_issuer ? m_issuer->openCount() : 0;
}

bool FiscalWaitSheetController::isOffline() const
{
    return !SyncEngine::shared().isOnline();
}

QString FiscalWaitSheetController::activeStatus() const
{
    // An empty status stands for both a destroyed issuer and no active document, so phase() and
    // canRetry() need no null check for the status.
    if (!m_issuer || !m_issuer->active())
        return QString();
    return m_issuer->active()->status;
}

FiscalPhase FiscalWaitSheetController::phase() const
{
    const QString status = activeStatus();
    return FiscalPhases::of(status, FiscalPhases::isWaitingStatus(status));
}

QString FiscalWaitSheetController::message() const
{
    return m_issuer ? m_issuer->message() : QString();
}

QString FiscalWaitSheetController::invoiceLine() const
{
    return (m_issuer && m_issuer->active()) ? m_issuer->active()->invoiceNo : QString();
}

QString FiscalWaitSheetController::contactLine() const
{
    return (m_issuer && m_issuer->active()) ? m_issuer->active()->contactName : QString();
}

bool FiscalWaitSheetController::hasDetails() const
{
    return m_issuer && m_issuer->active().has_value();
}

QList<FiscalWaitSheetController::DetailRow> FiscalWaitSheetController::detailRows() const
{
    QList<DetailRow> rows;
    if (!hasDetails())
        return rows;
    const auto& row = *m_issuer->active();
    // The raw status code stands in when the row has no label, so this line is not left blank.
    rows.append({QStringLiteral("Estado"), row.statusLabel.isEmpty() ? row.status : row.statusLabel});
    if (!row.documentNumber.isEmpty())
        rows.append({QStringLiteral("Número fiscal"), row.documentNumber});
    if (!row.cufe.isEmpty())
        rows.append({QStringLiteral("CUFE"), row.cufe});
    if (!row.lastError.isEmpty())
        rows.append({QStringLiteral("Detalle"), row.lastError});
    rows.append({QStringLiteral("Total"), DisplayFormat::money(row.total), true});
    return rows;
}

bool FiscalWaitSheetController::canRetry() const
{
    // A refused sale rules out a retry before the status is looked at, even if that status alone
    // would allow one.
    if (m_issuer && m_issuer->active() && m_issuer->active()->saleRefused())
        return false;
    return FiscalPhases::isRetryableStatus(activeStatus());
}

QString FiscalWaitSheetController::closeTitle() const
{
    return closeIsDone() ? QStringLiteral("Listo") : QStringLiteral("Ocultar");
}

QString FiscalWaitSheetController::closeSymbol() const
{
    return closeIsDone() ? QStringLiteral("checkmark") : QStringLiteral("eye.slash");
}

void FiscalWaitSheetController::shown()
{
    if (m_issuer)
        m_issuer->startPolling();
}

void FiscalWaitSheetController::close()
{
    // The issuer lets go first, so whoever handles closeRequested() finds the wait already
    // dismissed.
    if (m_issuer)
        m_issuer->dismissWait();
    Q_EMIT closeRequested();
}

void FiscalWaitSheetController::retry()
{
    if (m_issuer)
        m_issuer->retryActive();
}
