/*
 * Polling loops for tests: two of them turn Qt's event loop on the calling thread, while
 * waitForBytes() only sleeps between reads.
 */
#include "tests/support/EventLoop.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace veltrin::testing {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Checked after the condition, so even a zero timeout tests it once.
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::yieldCurrentThread();
    }
    return true;
}

void drainEvents()
{
    // The fixed number of rounds lets events post further events, yet ends even if they never
    // stop.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool waitForBytes(const std::function<QByteArray()>& read, const QByteArray& expected, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const QByteArray got = read();
        if (got == expected)
            return true;
        // With "abc" expected, "ab" keeps waiting, while "ax" or "abcd" fails at once, since more
        // output could not mend it.
        if (got.size() > expected.size() || !expected.startsWith(got) || std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(1);
    }
}

} // namespace veltrin::testing
