#pragma once
// The running applications of this user, by bundle identifier: processes
// whose executable lies inside a bundle folder (<name>.app/Contents/...) with
// that CFBundleIdentifier.
//
// Contract
// - A RunningApplication names one process for good: its id together with
//   its start time, so a process id that the system hands out again later is
//   never taken for the same application.
// - `terminate` is a polite request (SIGTERM); whether it is heard is not
//   reported. `isTerminated` is true once the process is gone (or only a
//   zombie waiting for its parent).
// - `shared()` reads the machine's processes (ProcRunningApplications)
//   unless a test put a fake in its place. Thread-safe.

#include <QList>
#include <QString>

#include <memory>

namespace veltrin::platform {

struct RunningApplication {
    qint64 pid;
    quint64 startTime; // clock ticks after boot at which the process started

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class RunningApplications {
public:
    virtual ~RunningApplications();

    [[nodiscard]] virtual QList<RunningApplication> withBundleIdentifier(const QString& identifier) const = 0;
    virtual void terminate(const RunningApplication& application) = 0;
    [[nodiscard]] virtual bool isTerminated(const RunningApplication& application) const = 0;

    [[nodiscard]] static RunningApplications& shared();
    // Replaces the shared list; nullptr restores the machine's.
    static void setShared(std::shared_ptr<RunningApplications> applications);
};

} // namespace veltrin::platform
