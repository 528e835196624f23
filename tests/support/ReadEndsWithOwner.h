#pragma once

#include "support/FakeBackend.h"
#include "support/QtWait.h"

#include "backend/NetworkAccess.h"

#include <QString>

#include <functional>

namespace orbel::test {

// `start` sends a read (a GET of `path`) on behalf of an owner; once the
// server has it, `drop` destroys that owner, and no request may then stay
// under way. The server is expected to hold the reply back meanwhile.
inline void expectReadEndsWithItsOwner(FakeBackend& server, const QString& path, const std::function<void()>& start,
                                       const std::function<void()>& drop)
{
    const int before = server.requestCount("GET", path);
    start();
    ORBEL_TRY_VERIFY(server.requestCount("GET", path) > before);
    ASSERT_GT(NetworkAccess::requestsUnderWay(), 0);
    drop();
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 20000);
}

} // namespace orbel::test
