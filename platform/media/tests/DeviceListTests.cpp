/*
 * Checks how simulated audio and video devices appear in a device listing: their ids and flags,
 * the signal on plugging and unplugging, and the answer while the provider cannot start. Tests
 * change the simulated devices through the fixture, ask a DeviceList again and compare ids in
 * order. The provider's start switch outlasts a single listing, so the fixture resets it along
 * with the devices.
 */
#include "platform/media/DeviceList.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/TestDevices.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

using testing::TestDevice;
using testing::TestDevices;

class Devices : public ::testing::Test {
protected:
    Devices()
        : devices(TestDevices::install())
    {
    }
    ~Devices() override
    {
        devices.unplugAll();
        // Undoes the switch thrown by the incomplete-listing test, so a later user of the same
        // devices does not inherit a provider that refuses to start.
        devices.setStarts(true);
    }

    // Keeps the listing's order, so comparing the result checks the order as well as the content.
    static QStringList ids(const DeviceList::Listing& listing)
    {
        QStringList ids;
        for (const CaptureDevice& device : listing.devices)
            ids += device.id;
        return ids;
    }

    TestDevices& devices;
};

TEST_F(Devices, ListsMicrophonesBySourceNameAndCamerasByBusAndCard)
{
    auto builtIn = TestDevices::microphone(QStringLiteral("alsa_input.pci.analog"), QStringLiteral("Built-in Audio"));
    builtIn.properties.insert(QStringLiteral("device.form_factor"), QStringLiteral("internal"));
    auto headset = TestDevices::microphone(QStringLiteral("alsa_input.usb.headset"), QStringLiteral("Headset"));
    headset.isDefault = true;
    auto monitor = TestDevices::microphone(QStringLiteral("alsa_output.pci.analog.monitor"), QStringLiteral("Monitor"));
    // This property marks a source that records an output's sound. It is plugged in like the
    // others but must be missing from the microphones below.
    monitor.properties.insert(QStringLiteral("device.class"), QStringLiteral("monitor"));
    devices.plug(builtIn);
    devices.plug(headset);
    devices.plug(monitor);
    devices.plug(TestDevices::camera(QStringLiteral("usb-0000:00:14.0-1"), QStringLiteral("HD Webcam")));

    DeviceList list;
    // The built-in microphone comes first although the headset is the default, so being the
    // default does not move a device to the front.
    const auto microphones = list.list(CaptureKind::microphone);
    EXPECT_TRUE(microphones.complete);
    EXPECT_EQ(ids(microphones),
        QStringList({ QStringLiteral("alsa_input.pci.analog"), QStringLiteral("alsa_input.usb.headset") }));
    EXPECT_TRUE(microphones.devices[0].isInternal);
    EXPECT_FALSE(microphones.devices[0].isDefault);
    EXPECT_TRUE(microphones.devices[1].isDefault);
    EXPECT_EQ(microphones.devices[1].name, QStringLiteral("Headset"));

    const auto cameras = list.list(CaptureKind::camera);
    // A camera's id joins bus and card name with a slash, here "usb-0000:00:14.0-1" and "HD
    // Webcam".
    EXPECT_EQ(ids(cameras), QStringList({ QStringLiteral("usb-0000:00:14.0-1/HD Webcam") }));
    EXPECT_EQ(cameras.devices[0].kind, CaptureKind::camera);
}

TEST_F(Devices, PluggingIsReportedOnTheMainThread)
{
    DeviceList list;
    EXPECT_TRUE(list.list(CaptureKind::camera).devices.isEmpty());
    QSignalSpy changed(&list, &DeviceList::changed);
    // The returned number identifies the device for the unplug() below.
    const int camera = devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("Cam")));
    // Polls instead of checking at once, because the signal may arrive after plug() has returned.
    // The count is a minimum, so extra signals do no harm.
    ASSERT_TRUE(testing::waitUntil([&] { return changed.count() >= 1; }));
    EXPECT_EQ(ids(list.list(CaptureKind::camera)), QStringList({ QStringLiteral("usb-1/Cam") }));
    devices.unplug(camera);
    ASSERT_TRUE(testing::waitUntil([&] { return changed.count() >= 2; }));
    EXPECT_TRUE(list.list(CaptureKind::camera).devices.isEmpty());
}

TEST_F(Devices, AProviderThatCannotStartGivesAnIncompleteListing)
{
    // Switched off before the list exists, so its first listing already meets the failure.
    devices.setStarts(false);
    devices.plug(TestDevices::microphone(QStringLiteral("mic"), QStringLiteral("Mic")));
    DeviceList list;
    const auto early = list.list(CaptureKind::microphone);
    // An empty result alone could mean that no microphone is there; the flag tells the two cases
    // apart.
    EXPECT_FALSE(early.complete);
    EXPECT_TRUE(early.devices.isEmpty());
    devices.setStarts(true);
    // The same list object is asked again, so a failed start must not be remembered: the next call
    // has to try the provider anew and find the microphone plugged in earlier.
    const auto later = list.list(CaptureKind::microphone);
    EXPECT_TRUE(later.complete);
    EXPECT_EQ(ids(later), QStringList({ QStringLiteral("mic") }));
}

} // namespace
} // namespace veltrin::platform
