#pragma once
// The disk images of a Linux machine: image files attached to loop devices
// (<block devices>/loop*/loop/backing_file), joined with the mount table by
// device number, the loop device's own and those of its partitions.
//
// Images come in loop-device order (loop0, loop1, ..., loop10); mount points
// in mount-table order, with the table's octal escapes (\040 for a blank)
// decoded. Reads the files afresh on every call; blocking, any thread.

#include "platform/system/DiskImages.hpp"

#include <QString>

namespace veltrin::platform {

class LoopDiskImages final : public DiskImages {
public:
    // The folders are the kernel's unless a caller reads a copy of them.
    explicit LoopDiskImages(QString blockDevices = QStringLiteral("/sys/block"),
        QString mountTable = QStringLiteral("/proc/self/mountinfo"));

    [[nodiscard]] QVariantMap info() const override;

private:
    QString m_blockDevices;
    QString m_mountTable;
};

} // namespace veltrin::platform
