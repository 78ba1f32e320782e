#pragma once
// The running applications of a Linux machine, read from /proc: a process
// counts when its real user is ours and its executable (/proc/<pid>/exe)
// lies inside a bundle whose Info.plist carries the identifier. The nearest
// enclosing "<name>.app" folder is the process's bundle, so an application
// carried inside another bundle is told apart from its carrier.
//
// Blocking (reads /proc); any thread.

#include "platform/system/RunningApplications.hpp"

namespace veltrin::platform {

class ProcRunningApplications final : public RunningApplications {
public:
    [[nodiscard]] QList<RunningApplication> withBundleIdentifier(const QString& identifier) const override;
    void terminate(const RunningApplication& application) override;
    [[nodiscard]] bool isTerminated(const RunningApplication& application) const override;
};

} // namespace veltrin::platform
