#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <type_traits>

// QTRY_* report through QTest's own result log, which GoogleTest never reads:
// a failed wait would end the test early and still count as passed. These
// wait the same way and fail through GoogleTest.

namespace orbel::test {

template<typename A, typename B>
bool sameValue(const A& actual, const B& expected)
{
    if constexpr (std::is_floating_point_v<A> && std::is_floating_point_v<B>)
        return qFuzzyCompare(double(actual), double(expected));
    else
        return actual == expected;
}

// Runs the event loop until `done` holds, looking again after every batch of
// events and at least every 2 ms. QTest::qWaitFor sleeps 10 ms between
// looks, with nothing running: an exchange with a server on this machine
// paid that sleep at each of its steps.
template<typename Done>
bool waitFor(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the wait when nothing else happens (a thread's work, a file).
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs the application's event loop until the test quits it, as the
// program's main does. Quitting closes the windows, and the last one to
// close asks to quit once more: that request is still queued when exec()
// returns. Delivered later (by any test that processes events) it would
// mark the thread as quitting for good, and every event loop a later test
// of this process starts would end at once. It is dropped here.
inline int execApplication()
{
    const int code = QCoreApplication::exec();
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    return code;
}

} // namespace orbel::test

#define ORBEL_TRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                              \
    ASSERT_TRUE(::orbel::test::waitFor([&]() { return bool(expr); }, timeout)) << "still false after waiting: " #expr

#define ORBEL_TRY_VERIFY(expr) ORBEL_TRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define ORBEL_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                                  \
    ASSERT_TRUE(::orbel::test::waitFor([&]() { return ::orbel::test::sameValue((actual), (expected)); }, timeout)) \
        << "still different after waiting: " #actual " vs " #expected

#define ORBEL_TRY_COMPARE(actual, expected) ORBEL_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
