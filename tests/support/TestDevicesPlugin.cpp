// A GStreamer plugin for programs a test starts: the test devices' provider
// with one default microphone playing a sine ("Test Microphone", node
// "veltrin-test-microphone"). A test puts the plugin's folder on the
// program's GST_PLUGIN_PATH.

#include "tests/support/TestDevices.hpp"

#include <gst/gst.h>

#define PACKAGE "veltrin" // GST_PLUGIN_DEFINE names the package by this

namespace {

gboolean initialise(GstPlugin* plugin)
{
    using veltrin::testing::TestDevices;
    TestDevices* devices = TestDevices::inPlugin(plugin);
    if (!devices)
        return FALSE;
    static const bool plugged = [devices] {
        veltrin::testing::TestDevice microphone
            = TestDevices::microphone(QStringLiteral("veltrin-test-microphone"), QStringLiteral("Test Microphone"));
        microphone.isDefault = true;
        devices->plug(microphone);
        return true;
    }();
    return plugged;
}

} // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, veltrintestdevices, "Capture devices of a test", initialise,
    "1.0", "LGPL", PACKAGE, "https://veltrin.app")
