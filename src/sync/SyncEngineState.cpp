// The engine's published state: each setter announces a change only when
// the value changed; the catalogue tick that makes catalogue screens reload.
#include "sync/SyncEngine.h"

// ---- setters ----------------------------------------------------------------------

#define ORBEL_SYNC_SETTER(Name, Type, member, signal)                                                                 \
    void SyncEngine::Name(Type value)                                                                                  \
    {                                                                                                                  \
        if (member == value) {                                                                                         \
            return;                                                                                                    \
        }                                                                                                              \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    }

// Each setter stores the new value before it emits, so a slot that reads the property back sees
// the new one. The product and contact counts share countsChanged, so a recount that changes both
// emits it twice.
ORBEL_SYNC_SETTER(setPendingOutbox, qint64, m_pendingOutbox, pendingOutboxChanged)
ORBEL_SYNC_SETTER(setLastSyncAt, const std::optional<QDateTime>&, m_lastSyncAt, lastSyncAtChanged)
ORBEL_SYNC_SETTER(setCatalogReady, bool, m_catalogReady, catalogReadyChanged)
ORBEL_SYNC_SETTER(setOnline, bool, m_isOnline, isOnlineChanged)
ORBEL_SYNC_SETTER(setProductCount, qint64, m_productCount, countsChanged)
ORBEL_SYNC_SETTER(setContactCount, qint64, m_contactCount, countsChanged)
ORBEL_SYNC_SETTER(setFiscalLabel, const QString&, m_fiscalLabel, fiscalLabelChanged)
ORBEL_SYNC_SETTER(setFiscalCode, const QString&, m_fiscalCode, fiscalCodeChanged)
ORBEL_SYNC_SETTER(setInlineTaxEnabled, bool, m_inlineTaxEnabled, inlineTaxEnabledChanged)
ORBEL_SYNC_SETTER(setBootstrapReady, bool, m_bootstrapReady, bootstrapReadyChanged)
ORBEL_SYNC_SETTER(setProgress, double, m_progress, progressChanged)
ORBEL_SYNC_SETTER(setProgressDetail, const QString&, m_progressDetail, progressDetailChanged)

#undef ORBEL_SYNC_SETTER

void SyncEngine::setPhase(Phase phase, const QString& text, int count)
{
    // Phase, text and count are compared together: going from one pulling caption to the next is a
    // change even though the phase stays the same.
    if (m_phase == phase && m_phaseText == text && m_pushingCount == count) {
        return;
    }
    m_phase = phase;
    m_phaseText = text;
    m_pushingCount = count;
    // Emitted once, after all three fields are stored, because phaseLabel and statusText combine
    // them and would otherwise mix the new phase with the old text or count.
    Q_EMIT phaseChanged();
}

void SyncEngine::setHistorySync(HistoryPhase value, const QString& text)
{
    if (m_historySync == value && m_historyText == text) {
        return;
    }
    m_historySync = value;
    m_historyText = text;
    Q_EMIT historySyncChanged();
}

void SyncEngine::bumpCatalogTick()
{
    // Unlike the setters there is no comparison here: every call is a change, since rows can be
    // replaced while the counts stay equal.
    ++m_catalogTick;
    Q_EMIT catalogTickChanged();
}

void SyncEngine::raiseCatalogTick()
{
    bumpCatalogTick();
}

void SyncEngine::raiseCatalogTick(const QList<QJsonObject>& readBack)
{
    // The tick goes out first, then the rows; an empty list raises the tick alone.
    bumpCatalogTick();
    if (!readBack.isEmpty())
        Q_EMIT productsReadBack(readBack);
}
