/*
 * Tells listeners through pathUpdated whether the network path is usable, from one of two sources
 * chosen in start(). With a platform reachability backend, its changes are passed on and request
 * outcomes are ignored. Otherwise a failed request marks the path down and arms a single-shot
 * timer, which marks it up again so that new requests can test it.
 */
#include "ConnectivityMonitor.h"

#include "SyncLogging.h"

#include <QNetworkInformation>
#include <QTimer>

#include <algorithm>

namespace {
constexpr std::chrono::milliseconds firstProbe{15'000};
// Doubling from 15 s gives pauses of 30, 60, 120 and 240 s, then this cap instead of 480 s.
constexpr std::chrono::milliseconds lastProbe{300'000};
} // namespace

ConnectivityMonitor::ConnectivityMonitor(QObject* parent)
    : QObject(parent)
    , m_probeDelay(firstProbe)
    , m_probe(new QTimer(this))
{
    m_probe->setSingleShot(true);
    connect(m_probe, &QTimer::timeout, this, [this] {
        // Give the path another chance; a failing request takes it away again
        // with a longer pause.
        m_probeDelay = std::min(m_probeDelay * 2, lastProbe);
        deliver(true);
    });
}

ConnectivityMonitor::~ConnectivityMonitor() = default;

void ConnectivityMonitor::start(bool usePlatform)
{
    if (m_started) {
        return;
    }
    m_started = true;
    if (usePlatform && QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (QNetworkInformation* info = QNetworkInformation::instance()) {
            m_platform = true;
            qCDebug(lcSync) << "connectivity from" << info->backendName();
            connect(info, &QNetworkInformation::reachabilityChanged, this,
                    [this](QNetworkInformation::Reachability r) { onReachability(static_cast<int>(r)); });
            const int first = static_cast<int>(info->reachability());
            // Deferred to the event loop, so that start() returns before the first reading is
            // delivered.
            QTimer::singleShot(0, this, [this, first] { onReachability(first); });
            return;
        }
    }
    qCDebug(lcSync) << "no connectivity backend; request outcomes decide";
}

void ConnectivityMonitor::onReachability(int reachability)
{
    // Unknown counts as usable: a backend that cannot tell must not stop sales
    // from being sent.
    deliver(static_cast<QNetworkInformation::Reachability>(reachability)
            != QNetworkInformation::Reachability::Disconnected);
}

void ConnectivityMonitor::reportRequestOutcome(bool reachable)
{
    if (m_platform) {
        return;
    }
    if (reachable) {
        // A success ends the backoff, so the next failure waits 15 s again.
        m_probeDelay = firstProbe;
        m_probe->stop();
        if (!m_satisfied) {
            deliver(true);
        }
        return;
    }
    if (m_satisfied) {
        deliver(false);
    }
    scheduleProbe();
}

void ConnectivityMonitor::scheduleProbe()
{
    // A waiting probe keeps its deadline; restarting it on each failure would let steady failures
    // postpone it endlessly.
    if (!m_probe->isActive()) {
        m_probe->start(m_probeDelay);
    }
}

void ConnectivityMonitor::deliver(bool satisfied)
{
    m_satisfied = satisfied;
    Q_EMIT pathUpdated(satisfied);
}
