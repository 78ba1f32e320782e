#pragma once
// The Launcher of a Linux machine: posix_spawn with a new session, the
// default signal mask and dispositions, and /dev/null as standard input. The
// program stays a child of this process until this process ends; a long-lived
// caller reaps nothing, which suits a caller that quits after starting it.

#include "platform/system/Launcher.hpp"

namespace veltrin::platform {

class DetachedLauncher final : public Launcher {
public:
    void startDetached(const QString& program, const QStringList& arguments) override;
};

} // namespace veltrin::platform
