#pragma once
// One capture device as the desktop's device providers list it: a microphone
// (a sound server source) or a camera, with the formats it can deliver.
//
// - `id` is stable across plugging and restarts: the sound server's source
//   name for a microphone, the bus info and card name for a camera; never a
//   node number.
// - `isDefault`: the sound server's default source; cameras have none.
// - `isInternal`: the device is built into the machine (form factor
//   "internal").
// - `formats`: the device's formats in the order the device lists them.
// - The device itself (what a capture session opens) is held opaquely and
//   shared by copies. A plain value otherwise: any thread.

#include <QList>
#include <QString>

#include <memory>

namespace veltrin::platform {

enum class CaptureKind { microphone, camera };

struct CaptureFormat {
    enum class Encoding { raw, jpeg };
    Encoding encoding = Encoding::raw;
    QString pixelFormat; // raw formats: the GStreamer format name ("YUY2", "NV12"); empty: any
    int width = 0;
    int height = 0;
    // The frame-rate ranges the format offers, each minimum ≤ maximum
    // (a listed rate r is the range r … r).
    struct RateRange {
        double minimum = 0;
        double maximum = 0;
        friend bool operator==(const RateRange&, const RateRange&) = default;
    };
    QList<RateRange> rates;

    [[nodiscard]] bool offers(double rate) const;
    friend bool operator==(const CaptureFormat&, const CaptureFormat&) = default;
};

struct CaptureDevice {
    CaptureKind kind = CaptureKind::microphone;
    QString id;
    QString name;
    bool isDefault = false;
    bool isInternal = false;
    QList<CaptureFormat> formats;
    std::shared_ptr<void> handle; // the provider's device; null for a device that cannot be opened
};

} // namespace veltrin::platform
