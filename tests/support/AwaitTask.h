#pragma once

#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace orbel::test {

namespace detail {

template<typename T>
struct AwaitedTask {
    QEventLoop* loop = nullptr;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
};

// Its own frame holds the task and the shared state: a task that outlives
// the wait (it timed out) ends later without touching the waiter's stack.
template<typename T>
QCoro::Task<> runAwaitedTask(QCoro::Task<T> task, std::shared_ptr<AwaitedTask<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->result = true;
        } else {
            T value = co_await task;
            state->result = std::move(value);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace detail

// Runs a task to its end in a nested event loop and returns its result or
// rethrows its exception. Unlike QCoro::waitFor, a throwing task does not
// leave the loop running; a task still unfinished after `limitMs` fails the
// wait instead of hanging the test.
template<typename T>
T awaitTask(QCoro::Task<T> task, int limitMs = 60000)
{
    const auto state = std::make_shared<detail::AwaitedTask<T>>();
    auto running = detail::runAwaitedTask(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(limitMs, &loop, [&loop] { loop.quit(); });
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw std::runtime_error("task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

} // namespace orbel::test
