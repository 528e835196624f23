/*
 * Passes a one-shot request through an atomic flag.
 */
#include "store/DeferredStoreOpening.h"

#include <atomic>

namespace DeferredStoreOpening {

namespace {
std::atomic<bool> g_requested{false};
} // namespace

void request()
{
    g_requested = true;
}

bool take()
{
    // Reads and clears in one step, so two callers never share one request.
    return g_requested.exchange(false);
}

} // namespace DeferredStoreOpening
