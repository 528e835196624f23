#pragma once

#include "support/FakeBackend.h"

#include <QJsonObject>

#include <functional>

namespace orbel::test {

// Rewrites every routed reply of `server` before it is sent, for instance to
// give the development shop hostile texts; an empty filter removes it. Kept
// beside FakeBackend rather than in it: only a few tests need it.
using ReplyFilter = std::function<void(const FakeBackend::Request&, FakeBackend::Reply&)>;
void setReplyFilter(FakeBackend& server, ReplyFilter filter);

// Passes every JSON object of `reply`'s body, however deep, through `change`
// (an object first, then what it holds); a body that is not JSON stays.
void changeEveryObject(FakeBackend::Reply& reply, const std::function<void(QJsonObject&)>& change);

} // namespace orbel::test
