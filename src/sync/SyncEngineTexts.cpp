// The sync engine's hooks from the program, the texts it shows (through the
// program's translation table, with Spanish of its own when none is set) and
// the date helpers of its requests.
#include "sync/SyncEngine.h"
#include "sync/FiscalSettingsDownload.h"
#include "sync/SyncSupport_p.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLocale>

// ---- configuration ------------------------------------------------------------

void SyncEngine::setFiscalHooks(SaleSyncedHook saleSynced, ProcessQueueHook processQueue)
{
    m_saleSynced = std::move(saleSynced);
    // May be left empty: run tests it before the call and then skips the fiscal queue step.
    m_processQueue = std::move(processQueue);
}

void SyncEngine::setFiscalProfileHooks(const FiscalProfileHooks& hooks)
{
    m_fiscal->setHooks(hooks);
}

void SyncEngine::setTextLookup(TextLookup lookup)
{
    m_textLookup = std::move(lookup);
}

void SyncEngine::setTokenProvider(TokenProvider provider)
{
    m_tokenProvider = std::move(provider);
}

void SyncEngine::setPermissionCheck(PermissionCheck check)
{
    m_permissionCheck = std::move(check);
}

void SyncEngine::setClock(std::shared_ptr<SyncClock> clock)
{
    // A null clock is ignored and the current one kept, because run calls m_clock->now() without a
    // check.
    if (clock) {
        m_clock = std::move(clock);
    }
}

QString SyncEngine::text(const QString& key) const
{
    // A lookup that returns nothing, or hands the key back, counts as having no translation, and
    // the built-in Spanish is used. Without a lookup the built-in text is used directly.
    if (m_textLookup) {
        const QString translated = m_textLookup(key);
        if (!translated.isEmpty() && translated != key) {
            return translated;
        }
    }
    return defaultText(key);
}

QString SyncEngine::countText(const QString& key, qint64 n) const
{
    // Only exactly 1 takes the ".one" form; 0 and larger numbers take the plain key. With the
    // built-in texts, sync.pending gives "3 pendientes" for 3 and "1 pendiente" for 1.
    const QString form = text(n == 1 ? key + QStringLiteral(".one") : key);
    // The singular forms spell the number out and have no %1, and QString::arg warns when there is
    // no place marker to fill.
    return form.contains(QStringLiteral("%1")) ? form.arg(n) : form;
}

QString SyncEngine::defaultText(const QString& key)
{
    // Built on the first call and shared afterwards. The placeholders come in two styles that
    // can't be swapped: markPage replaces each %d by hand, from left to right (page, then last
    // page), while the %1 texts are filled by QString::arg. A translation has to keep the style
    // and the order of its key.
    static const QHash<QString, QString> table{
        {QStringLiteral("splash.bootstrap"), QStringLiteral("Cargando catálogo, contactos y sucursales…")},
        {QStringLiteral("splash.step.sites"), QStringLiteral("Sucursales e impuestos")},
        {QStringLiteral("splash.step.products"), QStringLiteral("Catálogo de productos")},
        {QStringLiteral("splash.step.contacts"), QStringLiteral("Clientes y contactos")},
        {QStringLiteral("splash.step.expenseMeta"), QStringLiteral("Categorías de gastos")},
        {QStringLiteral("splash.step.sales"), QStringLiteral("Historial de ventas")},
        {QStringLiteral("splash.step.outbox"), QStringLiteral("Enviando pendientes")},
        {QStringLiteral("splash.page"), QStringLiteral("Página %d de %d")},
        {QStringLiteral("splash.rows"), QStringLiteral("%d registros")},
        {QStringLiteral("splash.ready"), QStringLiteral("Listo")},
        {QStringLiteral("splash.saving"), QStringLiteral("Guardando en este equipo…")},
        {QStringLiteral("splash.needNet"), QStringLiteral("Se necesita Internet para la primera carga.")},
        {QStringLiteral("sync.retryIn"), QStringLiteral("Reintento en %d s")},
        {QStringLiteral("sync.sending"), QStringLiteral("Enviando %1 documentos…")},
        {QStringLiteral("sync.sending.one"), QStringLiteral("Enviando 1 documento…")},
        {QStringLiteral("sync.upToDate"), QStringLiteral("Al día")},
        {QStringLiteral("sync.pending"), QStringLiteral("%1 pendientes")},
        {QStringLiteral("sync.pending.one"), QStringLiteral("1 pendiente")},
        {QStringLiteral("sync.offlineSell"), QStringLiteral("Sin conexión — puede vender")},
        {QStringLiteral("sync.offlinePending"), QStringLiteral("Sin red · %1 pendientes")},
        {QStringLiteral("sync.offlinePending.one"), QStringLiteral("Sin red · 1 pendiente")},
        {QStringLiteral("sync.last"), QStringLiteral("Última sync: %1")},
        {QStringLiteral("sync.catalogReady"), QStringLiteral("Catálogo local listo")},
        {QStringLiteral("sync.never"), QStringLiteral("Sin sincronizar")},
        {QStringLiteral("sync.slow"), QStringLiteral("El servidor tarda en responder…")},
        {QStringLiteral("sync.retrying"), QStringLiteral("Reintentando (intento %1)…")},
        {QStringLiteral("sync.busy"), QStringLiteral("Servidor ocupado, reintento lento")},
    };
    // An unknown key comes back as itself, so a missing entry shows up on screen as its key
    // instead of as a blank.
    return table.value(key, key);
}

// ---- derived texts ------------------------------------------------------------

QString SyncEngine::phaseLabel() const
{
    // Pulling and failed show the text stored with the phase: the stage caption or the reason of
    // the failure. The other phases have a fixed text, looked up on each call, so a changed
    // translation takes effect without a new phase. There is no default label, which lets
    // compilers that check enum switches point out a phase added later.
    switch (m_phase) {
    case Phase::pulling:
    case Phase::failed:
        return m_phaseText;
    case Phase::pushing:
        return text(QStringLiteral("splash.saving"));
    case Phase::idle:
        return text(QStringLiteral("splash.bootstrap"));
    case Phase::offline:
        return text(QStringLiteral("splash.needNet"));
    case Phase::ready:
        return text(QStringLiteral("splash.ready"));
    }
    return QString();
}

QString SyncEngine::statusText() const
{
    // The outbox count decides the wording only while ready or offline. Offline with 0 waiting
    // gives "Sin conexión — puede vender", with 3 "Sin red · 3 pendientes".
    const qint64 n = m_pendingOutbox;
    switch (m_phase) {
    case Phase::pulling:
    case Phase::failed:
        return m_phaseText;
    case Phase::pushing:
        // Uses the count given with the phase, which is the number being sent now, not the whole
        // outbox.
        return countText(QStringLiteral("sync.sending"), m_pushingCount);
    case Phase::ready:
        return n == 0 ? text(QStringLiteral("sync.upToDate")) : countText(QStringLiteral("sync.pending"), n);
    case Phase::offline:
        return n < 1 ? text(QStringLiteral("sync.offlineSell")) : countText(QStringLiteral("sync.offlinePending"), n);
    case Phase::idle:
        // While idle, the time of the last finished run comes first; without one, the text tells
        // whether a local catalogue is there to work with.
        if (m_lastSyncAt) {
            return text(QStringLiteral("sync.last")).arg(shortTime(*m_lastSyncAt));
        }
        return text(m_catalogReady ? QStringLiteral("sync.catalogReady") : QStringLiteral("sync.never"));
    }
    return QString();
}

int SyncEngine::progressPercent() const
{
    // NaN is tested by itself because it compares false with everything, so it would pass the
    // range check, and converting it to int is undefined.
    if (std::isnan(m_progress) || m_progress < 0) {
        return 0;
    }
    // Cuts off instead of rounding, so 100 appears only when the progress reaches 1.0: 0.999 gives
    // 99. Values above 1.0 are capped at 100.
    return static_cast<int>(std::min(m_progress, 1.0) * 100.0);
}

// ---- static helpers -------------------------------------------------------------

QString SyncEngine::contactDisplayName(const QJsonObject& row, std::int64_t id)
{
    return SyncSupport::contactDisplayName(row, id);
}

QString SyncEngine::sqlNow(const QDateTime& now)
{
    return SyncSupport::sqlNow(now);
}

QString SyncEngine::yearStart(const QDateTime& now)
{
    return SyncSupport::yearStart(now);
}

QString SyncEngine::yearsAgo(const QDateTime& now, int years)
{
    return SyncSupport::yearsAgo(now, years);
}

QString SyncEngine::dayBefore(const QString& date)
{
    return SyncSupport::dayBefore(date);
}

QString SyncEngine::shortTime(const QDateTime& moment)
{
    return DisplayFormat::time(moment);
}
