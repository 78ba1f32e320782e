/*
 * Hands out the launcher the whole process shares: the replacement when one is set, otherwise a
 * DetachedLauncher made on first use.
 */
#include "platform/system/Launcher.hpp"

#include "platform/system/DetachedLauncher.hpp"

#include <QMutex>
#include <QMutexLocker>

namespace veltrin::platform {
namespace {
QMutex sharedMutex;
std::shared_ptr<Launcher> replacement; // guarded by sharedMutex
} // namespace

Launcher::~Launcher() = default;

Launcher& Launcher::shared()
{
    QMutexLocker lock(&sharedMutex);
    if (replacement)
        return *replacement;
    static DetachedLauncher system;
    return system;
}

void Launcher::setShared(std::shared_ptr<Launcher> launcher)
{
    QMutexLocker lock(&sharedMutex);
    // Passing nullptr makes shared() answer the built-in launcher again.
    replacement = std::move(launcher);
}

} // namespace veltrin::platform
