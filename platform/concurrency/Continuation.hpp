#pragma once
// A one-shot continuation: bridges a callback (a Qt signal, a C library's
// completion) into a coroutine that awaits it.
//
//     Continuation<QByteArray> done;
//     startReading([done](QByteArray bytes) mutable { done.resume(std::move(bytes)); });
//     QByteArray bytes = co_await done;
//
// Contract
// - Copies share one state. Exactly one of resume()/fail() takes effect, from
//   any thread; a later call is ignored and written to the diagnostic log
//   (subsystem "app.veltrin", category "tasks"), and asserts in debug builds.
// - The awaiting coroutine resumes on its own executor: at once when the
//   outcome is already there, else as a work item of that executor. fail()
//   rethrows its exception there.
// - Awaited once, by one coroutine, on a thread with an executor (elsewhere
//   the await throws std::logic_error).

#include "platform/concurrency/Wakeup.hpp"

#include <QtGlobal>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace veltrin::platform {
namespace detail {
// Reports a second resume()/fail() of one continuation.
void reportRepeatedResume();
} // namespace detail

template <class T = void> class Continuation {
public:
    Continuation()
        : m_state(std::make_shared<State>())
    {
    }

    template <class U = T>
    requires(!std::is_void_v<U>) void resume(std::type_identity_t<U> value)
    {
        settle([&](State& state) { state.value.emplace(std::move(value)); });
    }

    void resume() requires std::is_void_v<T>
    {
        settle([](State& state) { state.value.emplace(); });
    }

    void fail(std::exception_ptr error)
    {
        settle([&](State& state) { state.error = std::move(error); });
    }

    [[nodiscard]] auto operator co_await() const { return Awaiter { m_state }; }

private:
    struct Done { };
    using Value = std::conditional_t<std::is_void_v<T>, Done, T>;

    struct State {
        std::mutex mutex;
        std::optional<Value> value; // guarded by mutex
        std::exception_ptr error; // guarded by mutex
        Wakeup wakeup; // woken once value or error is set
    };

    struct Awaiter {
        std::shared_ptr<State> state;

        [[nodiscard]] bool await_ready() const { return state->wakeup.isWoken(); }
        [[nodiscard]] bool await_suspend(std::coroutine_handle<> coroutine) { return state->wakeup.park(coroutine); }
        T await_resume()
        {
            const std::lock_guard lock(state->mutex);
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return std::move(*state->value);
        }
    };

    template <class Setter> void settle(Setter set)
    {
        {
            const std::lock_guard lock(m_state->mutex);
            if (m_state->value || m_state->error) {
                detail::reportRepeatedResume();
                return;
            }
            set(*m_state);
        }
        m_state->wakeup.wake();
    }

    std::shared_ptr<State> m_state;
};

} // namespace veltrin::platform
