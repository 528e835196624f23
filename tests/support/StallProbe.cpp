/*
 * Two recorders of lateness run side by side: an idle thread notes when it woke late, and a timer
 * on the event loop notes when a tick came late. Both stamp their gaps on one clock, so stop() can
 * subtract the first from the second.
 */
#include "StallProbe.h"

#include <algorithm>
#include <ctime>
#include <poll.h>

namespace orbel::bench {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

MachineGaps::MachineGaps()
    : m_thread([this] {
        qint64 last = monotonicNs();
        while (!m_stop.load()) {
            poll(nullptr, 0, 1);
            const qint64 now = monotonicNs();
            if (now - last > 2'000'000) {
                std::lock_guard lock(m_mutex);
                m_gaps.push_back({last, now});
            }
            last = now;
        }
    })
{
}

MachineGaps::~MachineGaps()
{
    m_stop = true;
    m_thread.join();
}

std::vector<Gap> MachineGaps::gaps()
{
    std::lock_guard lock(m_mutex);
    return m_gaps;
}

qint64 ownPart(const Gap& stall, const std::vector<Gap>& machine)
{
    qint64 own = stall.to - stall.from;
    // A stall from 100 to 110 ms and a late wake from 104 to 120 ms share 6 ms, which leaves 4.
    // Without an overlap the difference is negative and counts as 0.
    for (const Gap& late : machine)
        own -= std::max<qint64>(0, std::min(stall.to, late.to) - std::max(stall.from, late.from));
    return own;
}

StallProbe::StallProbe()
    : m_machine(std::make_unique<MachineGaps>())
{
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 gap = now - m_lastTick;
        m_longest = std::max(m_longest, gap);
        if (gap > 2'000'000) {
            // m_clock has a zero of its own, so the end is stamped again on the clock MachineGaps
            // uses.
            const qint64 end = monotonicNs();
            m_stalls.push_back({end - gap, end});
        }
        m_lastTick = now;
    });
    m_clock.start();
    m_ticker.start(1);
}

StallProbe::~StallProbe()
{
    stop();
}

void StallProbe::stop()
{
    if (!m_machine)
        return;
    m_ticker.stop();
    // Copied before reset() joins and destroys the recorder.
    const std::vector<Gap> machine = m_machine->gaps();
    m_machine.reset();
    for (const Gap& stall : m_stalls)
        m_longestOwn = std::max(m_longestOwn, ownPart(stall, machine));
}

} // namespace orbel::bench
