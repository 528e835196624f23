#pragma once

#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include "sync/SyncEngine.h"

#include <QCoreApplication>

#include <memory>

namespace orbel::test {

namespace detail {
inline QCoro::Task<> switchAway(SyncEngine& engine, std::shared_ptr<bool> done)
{
    co_await engine.prepareForAccountSwitch();
    *done = true;
}
} // namespace detail

// Ends what a sync engine still has in flight, while the test's fake server
// still answers. A run or background pass left waiting on a reply or a pause
// when the test ends is never resumed: its coroutine frames outlive the
// program and read as leaks. A run queued meanwhile is ended the same way.
inline void endSyncWork(SyncEngine& engine)
{
    for (int round = 0; round < 5; ++round) {
        // A queued request starts its run first, so that the cancel below
        // sees it (the engine refuses new runs while the switch waits).
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Waited for by processing events, not in an event loop of its own:
        // once a test's exec() has quit, a second quit may still be queued
        // (the last window closing asks again), and it ends any new event
        // loop at once.
        const auto done = std::make_shared<bool>(false);
        detail::switchAway(engine, done);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 60000)) << "the sync engine did not stop";
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.backgroundRunning() == 0; }, 60000))
            << "the background pass did not end";
        if (!engine.isRunning())
            return;
    }
    ADD_FAILURE() << "the sync engine kept starting runs";
}

} // namespace orbel::test
