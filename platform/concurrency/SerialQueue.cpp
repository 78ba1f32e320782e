#include "platform/concurrency/SerialQueue.hpp"

#include "platform/concurrency/HandOff.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cassert>

namespace veltrin::platform {

// The queue's thread. Items are queued calls on `context`, an object living
// on the thread, so Qt delivers them in posting order. `pending` counts items
// posted and not yet run; draining after the event loop ends waits for it to
// reach zero, so items posted behind the quit item still run.
class SerialQueue::Worker final : public QThread {
public:
    explicit Worker(SerialQueue& queue)
        : owner(queue)
        , context(new QObject)
    {
        setObjectName(queue.label());
        context->moveToThread(this);
    }

    void run() override
    {
        bindCurrentThread(&owner);
        exec();
        while (pending.load(std::memory_order_acquire) > 0) {
            QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
            QThread::yieldCurrentThread();
        }
        // Deleting the context here, on its thread, also stops and deletes
        // the timers of delayed items that were not yet due.
        delete context;
        context = nullptr;
        bindCurrentThread(nullptr);
    }

    SerialQueue& owner;
    QObject* context; // lives on this thread; deleted by run() when it ends
    std::atomic<qint64> pending { 0 };
};

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
    , m_worker(std::make_unique<Worker>(*this))
{
    m_worker->start();
}

SerialQueue::~SerialQueue()
{
    assert(!isCurrent() && "a serial queue cannot be destroyed on its own thread");
    Worker* worker = m_worker.get();
    post([worker] { worker->quit(); });
    worker->wait();
}

void SerialQueue::post(std::function<void()> work)
{
    Worker* worker = m_worker.get();
    // Counted before it is queued, so draining never misses it.
    worker->pending.fetch_add(1, std::memory_order_acq_rel);
    QMetaObject::invokeMethod(worker->context, handOff([worker, work = std::move(work)] {
        runItem(work);
        worker->pending.fetch_sub(1, std::memory_order_acq_rel);
    }),
        Qt::QueuedConnection);
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_worker.get();
}

void SerialQueue::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    Worker* worker = m_worker.get();
    post([worker, delay, work = std::move(work)]() mutable {
        auto* timer = new QTimer(worker->context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
            timer->deleteLater();
            runItem(work);
        });
        timer->start(delay);
    });
}

void SerialQueue::runAndWait(const std::function<void()>& item)
{
    QSemaphore done;
    post([&] {
        const auto release = qScopeGuard([&] {
            handOffRelease(&done);
            done.release();
        });
        item();
    });
    done.acquire();
    handOffAcquire(&done);
}

} // namespace veltrin::platform
