#pragma once

#include "support/FakeBackend.h"

#include <functional>

namespace orbel::test {

// Rewrites every routed reply of `server` before it is sent, for instance to
// give the development shop hostile texts; an empty filter removes it. Kept
// beside FakeBackend rather than in it: only a few tests need it.
using ReplyFilter = std::function<void(const FakeBackend::Request&, FakeBackend::Reply&)>;
void setReplyFilter(FakeBackend& server, ReplyFilter filter);

} // namespace orbel::test
