/*
 * Hands out the process's window system: the replacement while one is set, otherwise an X11 one
 * that is made on first need and kept from then on.
 */
#include "platform/windows/WindowSystem.hpp"

#include "platform/windows/XcbWindowSystem.hpp"

#include <atomic>

namespace veltrin::platform {

namespace {

std::atomic<WindowSystem*> replacement { nullptr };

} // namespace

WindowSystem::~WindowSystem() = default;

WindowSystem& WindowSystem::shared()
{
    if (auto* system = replacement.load())
        return *system;
    static XcbWindowSystem x11;
    return x11;
}

void WindowSystem::setShared(WindowSystem* system)
{
    replacement.store(system);
}

} // namespace veltrin::platform
