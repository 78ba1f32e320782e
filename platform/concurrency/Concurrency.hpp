#pragma once
// The concurrency layer: executors, hops, tasks, cancellation, sleeps on the
// continuous clock, and the small synchronisation types built on them.
//
// - Executors (Executor.hpp) run work items one at a time, in order, on one
//   thread: the main queue (MainQueue.hpp) and labelled serial queues
//   (SerialQueue.hpp).
// - Asynchronous operations return QCoro::Task<T>, which starts inline. A
//   coroutine always continues on the executor it runs on: resumeOn() moves
//   it, runOn() (RunOn.hpp) makes a call into a serial worker and comes back.
//   Every await of this layer resumes on the awaiting executor. Keep it so:
//   QCoro 0.8 registers an awaiting coroutine without synchronisation, so
//   awaiting a task while it finishes on another thread can lose the wake-up.
//   QCoro::waitFor never returns when the awaited task throws.
// - Two compiler and library traps: QCoro 0.8's return_value moves out of a
//   non-const lvalue, so `co_return m_member;` empties the member - return a
//   copy; and g++ 12 destroys a brace-initialised temporary made inside a
//   co_await expression twice - name the call or value first (RunOn.hpp).
// - spawn() (TaskHandle.hpp) starts an unstructured task on a later turn;
//   KeyedTask (KeyedTask.hpp) binds one to a view's identity.
// - Cancellation is a std::stop_token passed explicitly (Cancellation.hpp).
// - Sleeps use the continuous clock (ContinuousClock.hpp), replaceable by a
//   fake in tests.
// - LatestValue (LatestValue.hpp), Continuation (Continuation.hpp) and
//   Wakeup (Wakeup.hpp) suspend a coroutine until another thread answers, and
//   resume it on its own executor.

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/Executor.hpp"
#include "platform/concurrency/KeyedTask.hpp"
#include "platform/concurrency/LatestValue.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/concurrency/Wakeup.hpp"
