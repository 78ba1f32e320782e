#pragma once
// Capture devices of the test's own: a GStreamer device provider registered
// in the test process, whose devices open live, timestamped test sources.
//
// install() registers the provider once per process and takes every other
// device provider out of the device lists (rank none), so a test sees only
// the devices it plugs. Devices can be plugged and unplugged at any time;
// while the provider runs each change is reported on its bus as a real
// provider reports it. setStarts(false) makes the provider fail to start, as
// the sound server's provider does before the server is up. Thread-safe.

#include "platform/media/CaptureDevice.hpp"

#include <QMap>
#include <QString>

struct _GstPlugin;

namespace veltrin::testing {

struct TestDevice {
    platform::CaptureKind kind = platform::CaptureKind::microphone;
    QString name;
    // The device's properties as a provider gives them: "node.name" for a
    // microphone, "api.v4l2.cap.bus_info" and "api.v4l2.cap.card" for a
    // camera, "device.form_factor", "device.class".
    QMap<QString, QString> properties;
    bool isDefault = false;
    // A gst-launch description of what the device's source element holds
    // ("audiotestsrc is-live=true"); its last element gives the source pad
    // (caps go in a capsfilter there).
    QString source;
    // The caps the device announces ("video/x-raw,width=1280,..."); empty: any.
    QString caps;
    // The device gives no source element at all.
    bool unopenable = false;
};

class TestDevices {
public:
    static TestDevices& install();
    // The devices of a loadable plugin (another program's, found on
    // GST_PLUGIN_PATH): the provider registered with `plugin`, the other
    // providers left as they are. Null when the registration failed.
    static TestDevices* inPlugin(_GstPlugin* plugin);

    // The device's handle to unplug it with.
    int plug(const TestDevice& device);
    void unplug(int handle);
    void unplugAll();
    // How many source elements the device has made.
    [[nodiscard]] int opened(int handle) const;
    void setStarts(bool starts);

    // A live microphone playing a sine.
    [[nodiscard]] static TestDevice microphone(const QString& nodeName, const QString& name);
    // A live microphone that opens and never delivers anything: a muted
    // device, a sound server that hangs.
    [[nodiscard]] static TestDevice silentMicrophone(const QString& nodeName, const QString& name);
    // A live camera offering 640x480 and 1280x720 raw at 15 to 30 per second.
    [[nodiscard]] static TestDevice camera(const QString& busInfo, const QString& card);

private:
    TestDevices() = default;
};

} // namespace veltrin::testing
