#pragma once

#include <QDateTime>

#include <chrono>

// The engine's view of time: the current moment (dates of the download
// windows, the 90-second rule, cursors) and how long its pauses really last.
// Tests and benchmarks install a clock with fixed dates and no real pauses.
class SyncClock
{
public:
    virtual ~SyncClock();

    // Local time now.
    virtual QDateTime now() const;

    // How long a pause the engine asks for really lasts. 0 still yields to
    // the event loop once. Called on the main thread.
    virtual std::chrono::milliseconds realDelay(std::chrono::milliseconds requested);
};

// A clock for tests and benchmarks: a settable "now" (the real time while
// unset), pauses recorded and not slept.
class ManualSyncClock : public SyncClock
{
public:
    QDateTime now() const override;
    std::chrono::milliseconds realDelay(std::chrono::milliseconds requested) override;

    void setNow(const QDateTime& now) { m_now = now; }
    void advance(std::chrono::seconds by) { m_now = now().addSecs(by.count()); }
    // Every pause asked for, in order.
    const QList<std::chrono::milliseconds>& pauses() const { return m_pauses; }
    void clearPauses() { m_pauses.clear(); }

private:
    QDateTime m_now;
    QList<std::chrono::milliseconds> m_pauses;
};
