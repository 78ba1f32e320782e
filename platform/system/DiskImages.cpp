/*
 * Chooses under one mutex between a replacement list and the machine's own, which is built on
 * first use.
 */
#include "platform/system/DiskImages.hpp"

#include "platform/system/LoopDiskImages.hpp"

#include <QMutex>
#include <QMutexLocker>

namespace veltrin::platform {
namespace {
QMutex sharedMutex;
std::shared_ptr<DiskImages> replacement; // guarded by sharedMutex
} // namespace

DiskImages::~DiskImages() = default;

DiskImages& DiskImages::shared()
{
    // The lock covers the choice only, so a replacement must outlive the use of the returned
    // reference.
    QMutexLocker lock(&sharedMutex);
    if (replacement)
        return *replacement;
    static LoopDiskImages machine;
    return machine;
}

void DiskImages::setShared(std::shared_ptr<DiskImages> images)
{
    QMutexLocker lock(&sharedMutex);
    replacement = std::move(images);
}

} // namespace veltrin::platform
