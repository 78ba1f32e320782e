#include "tests/support/RuntimeFolder.hpp"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace veltrin::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto endLimit = std::chrono::seconds(10); // only bounds a process that ignores SIGTERM
constexpr int rounds = 3; // a process ending may have started another in the folder

// glibc 2.36 declares its pidfd wrappers without C linkage: the system calls themselves.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

void pidfdSignal(int handle, int signal)
{
    (void)::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0);
}

// A handle on each other process whose environment names `folder` its
// runtime folder; a process that ends before it is taken is left out.
std::vector<int> processesIn(const QString& folder)
{
    const QByteArray entry = "XDG_RUNTIME_DIR=" + QFile::encodeName(folder);
    std::vector<int> handles;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool number = false;
        const pid_t pid = name.toInt(&number);
        if (!number || pid == getpid())
            continue;
        // Taken before its environment is read: the handle then names this
        // process even if its number is given to another one later.
        const int handle = pidfdOpen(pid);
        if (handle < 0)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        bool inFolder = false;
        if (environ.open(QIODevice::ReadOnly)) {
            for (const QByteArray& variable : environ.readAll().split('\0'))
                inFolder = inFolder || variable == entry;
        }
        if (inFolder)
            handles.push_back(handle);
        else
            ::close(handle);
    }
    return handles;
}

// Sends `signal` to each process and waits until each has ended, for at
// most endLimit; answers the ones still running.
std::vector<int> end(const std::vector<int>& handles, int signal)
{
    for (const int handle : handles)
        pidfdSignal(handle, signal);
    const auto deadline = Clock::now() + endLimit;
    std::vector<int> running;
    for (const int handle : handles) {
        // A process's handle becomes readable when it ends.
        pollfd wait { handle, POLLIN, 0 };
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&wait, 1, int(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) > 0)
            ::close(handle);
        else
            running.push_back(handle);
    }
    return running;
}

} // namespace

RuntimeFolder::~RuntimeFolder()
{
    if (!m_folder.isValid())
        return;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<int> handles = processesIn(m_folder.path());
        if (handles.empty())
            break;
        for (const int handle : end(end(handles, SIGTERM), SIGKILL))
            ::close(handle);
    }
}

} // namespace veltrin::testing
