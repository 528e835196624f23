#pragma once

#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include "sync/SyncEngine.h"

#include <QCoreApplication>

namespace orbel::test {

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
        awaitTask(engine.prepareForAccountSwitch());
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.backgroundRunning() == 0; }, 60000))
            << "the background pass did not end";
        if (!engine.isRunning())
            return;
    }
    ADD_FAILURE() << "the sync engine kept starting runs";
}

} // namespace orbel::test
