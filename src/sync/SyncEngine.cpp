#include "SyncEngine.h"

#include "SyncLogging.h"

#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QCoreApplication>
#include <QSettings>
#include <QUuid>

#include <QCoro/QCoroSignal>

namespace {
const QString kReadyText = QStringLiteral("Listo");
const QString kBootstrapText = QStringLiteral("Cargando catálogo, contactos y sucursales…");

bool metaIsSet(const QString& key)
{
    return AppDatabase::shared().meta(key) == QStringLiteral("1");
}

// A fiscal switch: the account's key/value row when present, else the
// per-user setting.
bool fiscalFlag(const QString& metaKey, const QString& settingsKey)
{
    if (const auto stored = AppDatabase::shared().meta(metaKey))
        return *stored == QStringLiteral("1");
    return QSettings().value(settingsKey).toBool();
}
} // namespace

SyncEngine& SyncEngine::shared()
{
    static SyncEngine* instance = [] {
        auto* engine = new SyncEngine;
        if (QCoreApplication::instance())
            engine->moveToThread(QCoreApplication::instance()->thread());
        return engine;
    }();
    return *instance;
}

SyncEngine::SyncEngine()
{
    m_catalogReady = count(QStringLiteral("SELECT COUNT(*) FROM ob_sku")) > 0;
    m_bootstrapReady = metaIsSet(QStringLiteral("bootstrap_complete"));
    if (metaIsSet(QStringLiteral("sales_history_complete")))
        m_historySync = HistoryPhase::complete;
    m_inlineTaxEnabled = fiscalFlag(QStringLiteral("enable_inline_tax"), QStringLiteral("orbelpos_enable_inline_tax"))
        && !fiscalFlag(QStringLiteral("disable_order_tax"), QStringLiteral("orbelpos_disable_order_tax"));
    m_pendingOutbox = AppDatabase::shared().pendingOutboxCount();
    m_productCount = count(QStringLiteral("SELECT COUNT(*) FROM ob_sku"));
    m_contactCount = count(QStringLiteral("SELECT COUNT(*) FROM ob_party"));
}

qint64 SyncEngine::count(const QString& sql)
{
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    if (!store)
        return 0;
    qint64 value = 0;
    try {
        store->query(sql, {}, [&value](const SQLiteRow& row) { value = row.int64(0); });
    } catch (const std::exception& error) {
        qCDebug(lcSync) << "count failed:" << error.what();
        return 0;
    }
    return value;
}

void SyncEngine::setPhase(Phase phase, const QString& text)
{
    if (m_phase == phase && m_phaseText == text)
        return;
    m_phase = phase;
    m_phaseText = text;
    Q_EMIT phaseChanged();
}

QString SyncEngine::beginRun()
{
    m_running = true;
    m_cancelRequested = false;
    m_runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return m_runId;
}

void SyncEngine::endRun(const QString& runId)
{
    if (runId != m_runId)
        return;
    m_running = false;
    m_cancelRequested = false;
    m_runId.clear();
    Q_EMIT runEnded();
}

QCoro::Task<> SyncEngine::prepareForAccountSwitch()
{
    if (m_running) {
        m_cancelRequested = true;
        co_await qCoro(this, &SyncEngine::runEnded);
    }
    m_running = false;
    m_cancelRequested = false;
    m_runId.clear();
    setPhase(Phase::idle);
}

void SyncEngine::accountDidChange()
{
    if (m_lastSyncAt) {
        m_lastSyncAt.reset();
        Q_EMIT lastSyncAtChanged();
    }

    const bool catalogReady = count(QStringLiteral("SELECT COUNT(*) FROM ob_sku")) > 0;
    if (catalogReady != m_catalogReady) {
        m_catalogReady = catalogReady;
        Q_EMIT catalogReadyChanged();
    }
    const bool bootstrapReady = metaIsSet(QStringLiteral("bootstrap_complete"));
    if (bootstrapReady != m_bootstrapReady) {
        m_bootstrapReady = bootstrapReady;
        Q_EMIT bootstrapReadyChanged();
    }
    const HistoryPhase history =
        metaIsSet(QStringLiteral("sales_history_complete")) ? HistoryPhase::complete : HistoryPhase::idle;
    if (history != m_historySync) {
        m_historySync = history;
        Q_EMIT historySyncChanged();
    }
    m_progress = m_bootstrapReady ? 1.0 : 0.0;
    m_progressDetail = m_bootstrapReady ? kReadyText : kBootstrapText;
    Q_EMIT progressChanged();

    const bool inlineTax = fiscalFlag(QStringLiteral("enable_inline_tax"), QStringLiteral("orbelpos_enable_inline_tax"))
        && !fiscalFlag(QStringLiteral("disable_order_tax"), QStringLiteral("orbelpos_disable_order_tax"));
    if (inlineTax != m_inlineTaxEnabled) {
        m_inlineTaxEnabled = inlineTax;
        Q_EMIT inlineTaxEnabledChanged();
    }
    pendingRefresh();
}

void SyncEngine::pendingRefresh()
{
    const qint64 pending = AppDatabase::shared().pendingOutboxCount();
    if (pending != m_pendingOutbox) {
        m_pendingOutbox = pending;
        Q_EMIT pendingOutboxChanged();
    }
    refreshCounts();
}

void SyncEngine::refreshCounts()
{
    const qint64 products = count(QStringLiteral("SELECT COUNT(*) FROM ob_sku"));
    const qint64 contacts = count(QStringLiteral("SELECT COUNT(*) FROM ob_party"));
    if (products == m_productCount && contacts == m_contactCount)
        return;
    m_productCount = products;
    m_contactCount = contacts;
    Q_EMIT countsChanged();
}
