/*
 * The base clock passes system time and requested pauses through unchanged; the manual one can
 * replace both.
 */
#include "SyncClock.h"

SyncClock::~SyncClock() = default;

QDateTime SyncClock::now() const
{
    return QDateTime::currentDateTime();
}

std::chrono::milliseconds SyncClock::realDelay(std::chrono::milliseconds requested)
{
    return requested;
}

QDateTime ManualSyncClock::now() const
{
    // advance() builds on this, so advancing an unset clock fixes it at real time plus the step.
    return m_now.isValid() ? m_now : QDateTime::currentDateTime();
}

std::chrono::milliseconds ManualSyncClock::realDelay(std::chrono::milliseconds requested)
{
    m_pauses.append(requested);
    return std::chrono::milliseconds(0);
}
