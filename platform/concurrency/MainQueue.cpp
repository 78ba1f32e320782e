/*
 * Turns work items into queued Qt calls on the application object, whose thread then runs them
 * from its event loop.
 */
#include "platform/concurrency/MainQueue.hpp"

#include "platform/concurrency/HandOff.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <stdexcept>

namespace veltrin::platform {

MainQueue& MainQueue::shared()
{
    static MainQueue queue;
    return queue;
}

bool MainQueue::isMain()
{
    const QCoreApplication* application = QCoreApplication::instance();
    // With no application object the answer is false on every thread, the main one included.
    return application && QThread::currentThread() == application->thread();
}

// The call is queued even when made on the main thread, so an item never runs inside post().
void MainQueue::post(std::function<void()> work)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        throw std::logic_error("the main queue needs the application object");
    // Queued calls on one receiver are delivered in posting order.
    QMetaObject::invokeMethod(application, handOff([work = std::move(work)] { runItem(work); }), Qt::QueuedConnection);
}

} // namespace veltrin::platform
