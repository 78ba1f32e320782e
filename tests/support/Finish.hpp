#pragma once
// Running a coroutine task to its end on the main thread's event loop, in
// tests. The minute allowed only bounds a failing test.

#include "tests/support/EventLoop.hpp"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>

namespace veltrin::testing {

// Awaits `task`; rethrows its exception.
template <class T> T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = wrapper();
    if (!waitUntil([&] { return done; }, std::chrono::seconds(60)))
        throw std::runtime_error("the task did not finish");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void finish(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = wrapper();
    if (!waitUntil([&] { return done; }, std::chrono::seconds(60)))
        throw std::runtime_error("the task did not finish");
    if (error)
        std::rethrow_exception(error);
}

} // namespace veltrin::testing
