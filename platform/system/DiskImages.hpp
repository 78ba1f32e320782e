#pragma once
// The disk images attached to this machine and where they are mounted.
//
// `info()` answers in the shape of a disk-image tool's property list, so the
// caller reads it with the same rules whatever the back end:
//   { "images": [ { "image-path": <text>,
//                   "system-entities": [ { "mount-point": <text> }, ... ] }, ... ] }
// An image that is attached but not mounted has an empty "system-entities".
// Nothing readable gives { "images": [] }; it never fails.
//
// `shared()` is the machine's list (LoopDiskImages) unless a test put another
// in its place. Thread-safe.

#include <QVariantMap>

#include <memory>

namespace veltrin::platform {

class DiskImages {
public:
    virtual ~DiskImages();

    [[nodiscard]] virtual QVariantMap info() const = 0;

    [[nodiscard]] static DiskImages& shared();
    // Replaces the shared list; nullptr restores the machine's.
    static void setShared(std::shared_ptr<DiskImages> images);
};

} // namespace veltrin::platform
