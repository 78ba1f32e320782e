/*
 * Holds the process-wide choice between the machine's list and a replacement, with one mutex
 * guarding both lookup and change.
 */
#include "platform/system/RunningApplications.hpp"

#include "platform/system/ProcRunningApplications.hpp"

#include <QMutex>
#include <QMutexLocker>

namespace veltrin::platform {
namespace {
QMutex sharedMutex;
std::shared_ptr<RunningApplications> replacement; // guarded by sharedMutex
} // namespace

RunningApplications::~RunningApplications() = default;

RunningApplications& RunningApplications::shared()
{
    QMutexLocker lock(&sharedMutex);
    // The reference does not keep the replacement alive; it is valid only while some shared_ptr
    // still owns it.
    if (replacement)
        return *replacement;
    static ProcRunningApplications machine;
    return machine;
}

void RunningApplications::setShared(std::shared_ptr<RunningApplications> applications)
{
    QMutexLocker lock(&sharedMutex);
    replacement = std::move(applications);
}

} // namespace veltrin::platform
