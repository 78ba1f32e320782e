#pragma once
// A call into a serial worker: `co_await runOn(worker, body)` hops onto
// `worker`, runs body() there (awaiting it when it returns a QCoro::Task),
// hops back onto the executor that was current when runOn was called, and
// there returns body's result or rethrows its exception.
//
// - The caller continues on its own executor, so code may touch its thread's
//   objects after the await. A coroutine body, like every coroutine here, must
//   end on the executor it started on (the worker): QCoro 0.8 cannot safely
//   await a task that finishes on another thread at the same moment.
// - The body is held by the call's frame until it has finished, so a
//   coroutine lambda with captures is safe as a body.
// - The returned task must be awaited on the executor runOn was called on.
// - Called on a thread without an executor, the task fails with
//   std::logic_error without running the body: there is nowhere to come back.
// - g++ 12 destroys a brace-initialised temporary made inside a co_await
//   expression twice (a lambda with owning captures, `Take { ... }`): name the
//   lambda or value first and move it in -
//       auto body = [p = shared] { ... };
//       co_await runOn(queue, std::move(body));

#include "platform/concurrency/Executor.hpp"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace veltrin::platform {
namespace detail {

template <class T> struct TaskValue {
    using type = T;
    static constexpr bool isTask = false;
};

template <class T> struct TaskValue<QCoro::Task<T>> {
    using type = T;
    static constexpr bool isTask = true;
};

template <class F> using RunOnReturn = std::invoke_result_t<F&>;

template <class F> using RunOnResult = typename TaskValue<RunOnReturn<F>>::type;

} // namespace detail

template <class F> auto runOn(Executor& worker, F body) -> QCoro::Task<detail::RunOnResult<F>>
{
    using Result = detail::RunOnResult<F>;
    constexpr bool bodyIsTask = detail::TaskValue<detail::RunOnReturn<F>>::isTask;
    static_assert(!std::is_reference_v<Result>, "runOn returns values");

    Executor* caller = Executor::current();
    if (!caller)
        throw std::logic_error("runOn needs to be called on an executor, to come back to it");

    co_await resumeOn(worker);
    std::exception_ptr error;
    if constexpr (std::is_void_v<Result>) {
        try {
            if constexpr (bodyIsTask)
                co_await body();
            else
                body();
        } catch (...) {
            error = std::current_exception();
        }
        co_await resumeOn(*caller);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<Result> result;
        try {
            if constexpr (bodyIsTask)
                result.emplace(co_await body());
            else
                result.emplace(body());
        } catch (...) {
            error = std::current_exception();
        }
        co_await resumeOn(*caller);
        if (error)
            std::rethrow_exception(error);
        co_return std::move(*result);
    }
}

} // namespace veltrin::platform
