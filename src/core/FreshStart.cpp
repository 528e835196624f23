/*
 * Keeps a mutex-guarded list of callbacks and replays them on request in registration order.
 */
#include "core/FreshStart.h"

#include <mutex>
#include <vector>

namespace FreshStart {
namespace {
std::mutex g_mutex;
std::vector<std::function<void()>>& all()
{
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void add(std::function<void()> readAgain)
{
    std::lock_guard lock(g_mutex);
    all().push_back(std::move(readAgain));
}

void runAll()
{
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard lock(g_mutex);
        // Callbacks run from a copy with the mutex released, so one may call add() without
        // deadlocking.
        copy = all();
    }
    for (const auto& readAgain : copy)
        readAgain();
}

} // namespace FreshStart
