#pragma once
// A view's identity-bound task: the task runs while the view shows one
// identity (a selected item, a query) and is replaced when the identity
// changes.
//
// Contract
// - run(key, body) spawns body on the calling thread's executor (else the
//   main queue) when `key` differs from the key of the last run, first
//   cancelling the task of that run. The same key leaves the task alone, also
//   when it has already ended: the key is remembered until cancel().
// - A replaced task is only asked to stop; it may still be finishing while
//   its successor starts.
// - cancel() and the destructor cancel the task and forget the key.
// - Owned and used on one thread (a view's: the main thread).

#include "platform/concurrency/TaskHandle.hpp"

#include <QVariant>

#include <optional>

namespace veltrin::platform {

class KeyedTask {
public:
    KeyedTask() = default;
    ~KeyedTask();
    KeyedTask(const KeyedTask&) = delete;
    KeyedTask& operator=(const KeyedTask&) = delete;

    void run(const QVariant& key, TaskBody body);
    void cancel();

private:
    std::optional<QVariant> m_key; // of the last run; nullopt after cancel()
    TaskHandle m_task;
};

} // namespace veltrin::platform
