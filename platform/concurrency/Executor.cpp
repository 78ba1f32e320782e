/*
 * Remembers, per thread, which executor the thread belongs to, and gives executors one shared way
 * to run an item.
 */
#include "platform/concurrency/Executor.hpp"

#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/Log.hpp"

#include <exception>

namespace veltrin::platform {
namespace {
thread_local Executor* threadExecutor = nullptr;
} // namespace

Executor::~Executor() = default;

Executor* Executor::current()
{
    // A bound thread is answered from its own variable. MainQueue never binds its thread, so that
    // one is recognised by comparing it with the application's thread.
    if (threadExecutor)
        return threadExecutor;
    if (MainQueue::isMain())
        return &MainQueue::shared();
    return nullptr;
}

void Executor::bindCurrentThread(Executor* executor)
{
    threadExecutor = executor;
}

void Executor::runItem(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        Log(QStringLiteral("tasks")).error(QStringLiteral("a work item threw: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        Log(QStringLiteral("tasks")).error(QStringLiteral("a work item threw an exception of unknown type"));
    }
}

} // namespace veltrin::platform
