// A GStreamer plugin for programs a test starts: the test devices' provider
// with one default microphone playing a sine ("Test Microphone", node
// "veltrin-test-microphone"), or giving nothing at all when the program's
// VELTRIN_TEST_MICROPHONE is "silent". A test puts the plugin's folder on the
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
        const QString node = QStringLiteral("veltrin-test-microphone");
        const QString name = QStringLiteral("Test Microphone");
        veltrin::testing::TestDevice microphone = qgetenv("VELTRIN_TEST_MICROPHONE") == "silent"
            ? TestDevices::silentMicrophone(node, name)
            : TestDevices::microphone(node, name);
        microphone.isDefault = true;
        devices->plug(microphone);
        return true;
    }();
    return plugged;
}

} // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, veltrintestdevices, "Capture devices of a test", initialise,
    "1.0", "LGPL", PACKAGE, "https://veltrin.app")
