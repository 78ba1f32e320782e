#pragma once
// Running the recogniser's calls to their end from a test on the main thread.

#include "tests/support/EventLoop.hpp"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace veltrin::testing {

template <class T> struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <class T> QCoro::Task<> settle(QCoro::Task<T> task, Outcome<T>* outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace(true);
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Runs `task` until it ends; rethrows its error.
template <class T> auto finish(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    auto root = settle(std::move(task), &outcome);
    if (!waitUntil([&] { return outcome.done; }, std::chrono::seconds(60)))
        throw std::runtime_error("the call did not end");
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace veltrin::testing
