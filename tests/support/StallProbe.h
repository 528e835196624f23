#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// How long the main thread's event loop went without turning, told apart
// from the times the machine itself woke every thread late.
namespace orbel::bench {

// CLOCK_MONOTONIC in nanoseconds (perf record -k mono uses the same clock).
qint64 monotonicNs();

struct Gap {
    qint64 from = 0;
    qint64 to = 0;
};

// The machine's own lateness: a thread that does nothing but sleep 1 ms at a
// time and records when it woke more than 2 ms late. On a shared or virtual
// machine every thread is sometimes woken late, the main thread too (seen
// here: 10-17 ms, in a separate idle process as well); what the main thread
// is late beyond that is the program's own stall.
class MachineGaps
{
public:
    MachineGaps();
    ~MachineGaps();
    MachineGaps(const MachineGaps&) = delete;
    MachineGaps& operator=(const MachineGaps&) = delete;

    std::vector<Gap> gaps();

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Gap> m_gaps;
    std::thread m_thread;
};

// The part of `stall` during which the idle thread was not late itself.
qint64 ownPart(const Gap& stall, const std::vector<Gap>& machine);

// Watches the main thread with a 1 ms timer from construction to stop(): the
// longest gap between two ticks, and the longest part of a gap that was the
// program's own. The event loop must run meanwhile.
class StallProbe
{
public:
    StallProbe();
    ~StallProbe();

    void stop();
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestOwnMs() const { return double(m_longestOwn) / 1e6; }

private:
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    std::vector<Gap> m_stalls;
    qint64 m_longest = 0;
    qint64 m_longestOwn = 0;
    std::unique_ptr<MachineGaps> m_machine;
};

} // namespace orbel::bench
