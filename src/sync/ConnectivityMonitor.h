#pragma once

#include <QObject>

#include <chrono>

class QTimer;

// Tells the sync engine whether a usable network path exists. Uses the
// platform's reachability (QNetworkInformation) when a backend loads;
// otherwise the path counts as available and request outcomes correct it:
// a failed connection reports it lost, and probes with growing pauses
// (15 s doubling up to 5 min) report it back so that a sync tries again.
// Lives on the main thread.
class ConnectivityMonitor : public QObject
{
    Q_OBJECT

public:
    explicit ConnectivityMonitor(QObject* parent = nullptr);
    ~ConnectivityMonitor() override;

    // Loads the platform backend (when `usePlatform`) and reports the first
    // verdict on the event loop. Calling it again does nothing.
    void start(bool usePlatform = true);

    // Whether the platform backend reports the path.
    bool usesPlatform() const { return m_platform; }

    // A server request reached the server (true) or failed to connect
    // (false). Only heeded while no platform backend reports.
    void reportRequestOutcome(bool reachable);

    // Hands one path update to the listeners, as the platform would.
    void deliver(bool satisfied);

    bool lastVerdict() const { return m_satisfied; }
    std::chrono::milliseconds probeDelay() const { return m_probeDelay; }

Q_SIGNALS:
    // Every path update, also one that changes nothing.
    void pathUpdated(bool satisfied);

private:
    void onReachability(int reachability);
    void scheduleProbe();

    bool m_started = false;
    bool m_platform = false;
    bool m_satisfied = true;
    std::chrono::milliseconds m_probeDelay;
    QTimer* m_probe;
};
