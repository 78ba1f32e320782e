/*
 * Keeps the process-wide choice between the real desktop and a replacement in one atomic pointer.
 * shared() reads it on each call, so a swap takes effect at the next call, not for references
 * already handed out.
 */
#include "platform/permissions/PermissionSystem.hpp"

#include "platform/permissions/DesktopPermissionSystem.hpp"

#include <atomic>

namespace veltrin::platform {

namespace {

std::atomic<PermissionSystem*> replacement { nullptr };

} // namespace

PermissionSystem::~PermissionSystem() = default;

QString PermissionSystem::desktopRefusal(Permission)
{
    return {};
}

bool PermissionSystem::openSettings(Permission)
{
    return false;
}

PermissionSystem& PermissionSystem::shared()
{
    if (auto* system = replacement.load())
        return *system;
    static DesktopPermissionSystem desktop;
    return desktop;
}

void PermissionSystem::setShared(PermissionSystem* system)
{
    replacement.store(system);
}

} // namespace veltrin::platform
