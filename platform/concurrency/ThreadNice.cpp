/*
 * Reads and raises the nice value of single threads by giving kernel thread ids to the process
 * priority calls.
 */
#include "platform/concurrency/ThreadNice.hpp"

#include "platform/core/Log.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veltrin::platform {

pid_t currentThreadId()
{
    return ::gettid();
}

int threadNice(pid_t thread)
{
    return ::getpriority(PRIO_PROCESS, id_t(thread));
}

void lowerCurrentThreadPriority(int steps)
{
    const pid_t thread = currentThreadId();
    // Capped at 19, the highest nice value: from 15, 10 steps give 19, not 25.
    const int nice = std::min(19, threadNice(thread) + steps);
    if (::setpriority(PRIO_PROCESS, id_t(thread), nice) != 0) {
        static const Log log(QStringLiteral("threads"));
        log.error(QStringLiteral("A thread's priority cannot be lowered: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
}

} // namespace veltrin::platform
