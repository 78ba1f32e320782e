/*
 * These tests check how a capture device is chosen for each input and how the device lists and
 * saved choices follow plugging and unplugging. Most go through a fixture that plugs fake devices
 * into a shared test registry, writes choices to a temporary defaults file and then asks Input or
 * a Devices object for the outcome. A Devices object refreshes asynchronously, so its tests count
 * change signals and wait for them before reading any state. The last test swaps in a device list
 * that blocks on a gate, which lets it finish two refreshes in reverse order.
 */
#include "dictation/Devices.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/media/DeviceList.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/TestDevices.hpp"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

namespace veltrin {
namespace {

using platform::CaptureKind;
using testing::TestDevices;

// Lets every refresh under way finish and store its result.
void settle()
{
    // The pool goes first because a refresh that ends there may still leave its result queued for
    // this thread; draining first could miss it.
    QThreadPool::globalInstance()->waitForDone();
    testing::drainEvents();
}

class Permissions final : public platform::PermissionSystem {
public:
    // Both permissions start granted, so a test only touches this set when it wants to take one
    // away.
    std::set<platform::Permission> granted { platform::Permission::camera, platform::Permission::microphone };

    bool isGranted(platform::Permission permission) override { return granted.contains(permission); }
    void open(const QUrl&) override { }
    bool isSettingsApplication(qint64) override { return false; }
    void activateApplication() override { }
};

class CaptureDevices : public ::testing::Test {
protected:
    // The registry is held by reference and is installed before the device list member is built,
    // since members initialise in declaration order.
    CaptureDevices()
        : devices(TestDevices::install())
    {
    }
    // The registry is shared, so plugged devices and a disabled start would otherwise leak into
    // the next test.
    ~CaptureDevices() override
    {
        devices.unplugAll();
        devices.setStarts(true);
    }

    // The display name is the id in upper case: "pci.analog" is listed as "PCI.ANALOG". The form
    // factor property is set only for an internal microphone and is what marks it as built in.
    static testing::TestDevice microphone(const QString& id, bool internal = false, bool isDefault = false)
    {
        auto device = TestDevices::microphone(id, id.toUpper());
        if (internal)
            device.properties.insert(QStringLiteral("device.form_factor"), QStringLiteral("internal"));
        device.isDefault = isDefault;
        return device;
    }

    // Reduces the chosen device to its id, and gives nullopt when the input has no device to
    // offer, so tests can compare against a plain string.
    std::optional<QString> chosen(const Input& input)
    {
        const auto device = input.device(list, permissions, defaults);
        return device ? std::optional(device->id) : std::nullopt;
    }

    TestDevices& devices;
    platform::DeviceList list;
    Permissions permissions;
    // Must stay declared before the defaults, whose file path is built from it; the folder is then
    // also removed only after the defaults are destroyed.
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
};

TEST_F(CaptureDevices, InputsAreKeyedByTheirPermission)
{
    EXPECT_EQ(Input::microphone.id(), QStringLiteral("microphone"));
    EXPECT_EQ(Input::camera.id(), QStringLiteral("camera"));
    EXPECT_EQ(Input::automatic, QStringLiteral(""));
    EXPECT_EQ(Input::camera.subtitle, QStringLiteral("Which camera the lips are read from."));
    // QList equality depends on order, so this also fixes the microphone ahead of the camera.
    EXPECT_EQ(Input::granted(permissions), QList<Input>({ Input::microphone, Input::camera }));
    permissions.granted = { platform::Permission::microphone };
    EXPECT_EQ(Input::granted(permissions), QList<Input>({ Input::microphone }));
    permissions.granted = {};
    EXPECT_TRUE(Input::granted(permissions).isEmpty());
}

// The order of preference is a saved microphone that is plugged in, then the built-in one, then
// the default. A saved id that matches no device falls through to the built-in one: "unplugged"
// yields "pci.analog".
TEST_F(CaptureDevices, AutomaticChoiceTakesTheBuiltInMicrophoneOverTheDefault)
{
    devices.plug(microphone(QStringLiteral("usb.headset"), false, true));
    EXPECT_EQ(chosen(Input::microphone), QStringLiteral("usb.headset")) << "the default, without a built-in one";
    devices.plug(microphone(QStringLiteral("pci.analog"), true));
    EXPECT_EQ(chosen(Input::microphone), QStringLiteral("pci.analog"));
    ASSERT_TRUE(defaults.set(QStringLiteral("microphone"), QStringLiteral("usb.headset")));
    EXPECT_EQ(chosen(Input::microphone), QStringLiteral("usb.headset"));
    ASSERT_TRUE(defaults.set(QStringLiteral("microphone"), QStringLiteral("unplugged")));
    EXPECT_EQ(chosen(Input::microphone), QStringLiteral("pci.analog"));
    EXPECT_EQ(defaults.string(QStringLiteral("microphone")), QStringLiteral("unplugged")) << "asking changes nothing";
}

TEST_F(CaptureDevices, TheCameraIsTheSavedOneElseTheFirstListed)
{
    EXPECT_FALSE(chosen(Input::camera)) << "no camera";
    devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("One")));
    devices.plug(TestDevices::camera(QStringLiteral("usb-2"), QStringLiteral("Two")));
    // A camera's id joins the two arguments with a slash, so "usb-1" and "One" become "usb-1/One".
    // Saved choices must use this joined form.
    EXPECT_EQ(chosen(Input::camera), QStringLiteral("usb-1/One"));
    ASSERT_TRUE(defaults.set(QStringLiteral("camera"), QStringLiteral("usb-2/Two")));
    EXPECT_EQ(chosen(Input::camera), QStringLiteral("usb-2/Two"));
    permissions.granted.erase(platform::Permission::camera);
    EXPECT_FALSE(chosen(Input::camera)) << "no permission, no camera, saved or not";
}

TEST_F(CaptureDevices, DevicesFollowPluggingAndForgetAChoiceWhoseDeviceWent)
{
    const int external = devices.plug(TestDevices::camera(QStringLiteral("usb-2"), QStringLiteral("Ext")));
    devices.plug(microphone(QStringLiteral("pci.analog"), true));
    ASSERT_TRUE(defaults.set(QStringLiteral("camera"), QStringLiteral("usb-2/Ext")));
    ASSERT_TRUE(defaults.set(QStringLiteral("microphone"), QStringLiteral("")));
    Devices following(list, defaults);
    // Construction only starts a refresh. Its result arrives through the event loop, which is why
    // the spies below can be attached afterwards without losing the first signal.
    EXPECT_TRUE(following.camera().isEmpty()) << "nothing before the first refresh";
    QSignalSpy cameras(&following, &Devices::cameraChanged);
    // Attached after the two setup writes, so it counts only what Devices itself writes.
    QSignalSpy saved(&defaults, &platform::Defaults::changed);
    ASSERT_TRUE(testing::waitUntil([&] { return cameras.count() == 1; }));
    EXPECT_EQ(following.list(Input::camera), QList<Device>({ { QStringLiteral("usb-2/Ext"), QStringLiteral("Ext") } }));
    // No separate wait is needed: the microphones are already in place when the camera signal has
    // been seen.
    EXPECT_EQ(following.list(Input::microphone),
        QList<Device>({ { QStringLiteral("pci.analog"), QStringLiteral("PCI.ANALOG") } }));
    EXPECT_EQ(defaults.string(QStringLiteral("camera")), QStringLiteral("usb-2/Ext"));

    // Unplugging the chosen camera empties the list and also resets the saved choice, so plugging
    // the same camera back in brings back the list entry but not the choice.
    devices.unplug(external);
    ASSERT_TRUE(testing::waitUntil([&] { return cameras.count() == 2; }));
    EXPECT_TRUE(following.camera().isEmpty());
    EXPECT_EQ(defaults.string(QStringLiteral("camera")), QStringLiteral(""));

    devices.plug(TestDevices::camera(QStringLiteral("usb-2"), QStringLiteral("Ext")));
    ASSERT_TRUE(testing::waitUntil([&] { return cameras.count() == 3; }));
    EXPECT_EQ(defaults.string(QStringLiteral("camera")), QStringLiteral("")) << "the choice is not restored";
    // Only the camera's reset was written; the empty microphone choice never is.
    EXPECT_EQ(saved.count(), 1);
}

TEST_F(CaptureDevices, AListingThatCouldNotStartKeepsTheListAndTheChoice)
{
    // Set before Devices is built, so its very first refresh already fails to start. A failed
    // listing must not be read as "no devices", or the saved microphone would be forgotten.
    devices.setStarts(false);
    devices.plug(microphone(QStringLiteral("pci.analog"), true));
    ASSERT_TRUE(defaults.set(QStringLiteral("microphone"), QStringLiteral("usb.headset")));
    Devices following(list, defaults);
    QSignalSpy microphones(&following, &Devices::microphoneChanged);
    testing::drainEvents();
    settle();
    EXPECT_EQ(defaults.string(QStringLiteral("microphone")), QStringLiteral("usb.headset"));
    EXPECT_EQ(microphones.count(), 0);
    // Once listing works, the same saved id is reset, because only "pci.analog" is plugged in and
    // "usb.headset" is truly absent.
    devices.setStarts(true);
    following.look();
    ASSERT_TRUE(testing::waitUntil([&] { return microphones.count() == 1; }));
    EXPECT_EQ(defaults.string(QStringLiteral("microphone")), QStringLiteral(""));
}

// A device list whose camera listings the test releases one by one, each
// with the cameras it gives at the moment of release; microphones answer at
// once, with none.
class GatedList final : public platform::DeviceList {
public:
    Listing list(platform::CaptureKind kind) override
    {
        if (kind == platform::CaptureKind::microphone)
            return {};
        // The wait gives up this lock while it blocks, so further listings can take their number
        // and the test can call release.
        std::unique_lock lock(mutex);
        // Numbers start at 0 and are taken under the lock, in order of arrival. The predicate
        // below checks the number, so a release made before the wait begins is not missed.
        const int mine = calls++;
        opened.wait(lock, [&] { return released.contains(mine); });
        return { answers.at(mine), true };
    }

    void release(int refresh, QList<platform::CaptureDevice> cameras)
    {
        const std::lock_guard lock(mutex);
        answers[refresh] = std::move(cameras);
        released.insert(refresh);
        // Several listings may be waiting for different numbers; waking just one could pick a
        // listing whose number is still held back.
        opened.notify_all();
    }

    // A listing is counted before it blocks, so reaching a count of 2 means two listings have
    // begun, not that they have finished.
    [[nodiscard]] bool waitForCalls(int count)
    {
        return testing::waitUntil([&] {
            const std::lock_guard lock(mutex);
            return calls >= count;
        });
    }

    std::mutex mutex;
    std::condition_variable opened;
    int calls = 0;
    std::set<int> released;
    std::map<int, QList<platform::CaptureDevice>> answers;
};

TEST(DevicesRefresh, AnOlderRefreshThatEndsLastIsDropped)
{
    QTemporaryDir folder;
    platform::Defaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ASSERT_TRUE(defaults.set(QStringLiteral("camera"), QStringLiteral("usb-2/Ext")));
    GatedList gated;
    platform::CaptureDevice external;
    external.kind = platform::CaptureKind::camera;
    external.id = QStringLiteral("usb-2/Ext");
    external.name = QStringLiteral("Ext");
    {
        Devices following(gated, defaults);
        QSignalSpy cameras(&following, &Devices::cameraChanged);
        // Waiting here ties number 0 to the first refresh; without it the two refreshes could take
        // their numbers in either order.
        ASSERT_TRUE(gated.waitForCalls(1)); // the first refresh lists, before the camera was plugged in
        following.look(); // plugging: the second refresh sees the camera
        ASSERT_TRUE(gated.waitForCalls(2));
        // The newer refresh finishes first and sets the camera. The older one then ends with an
        // empty list, which, if it were applied, would clear the camera and reset the saved
        // choice.
        gated.release(1, { external });
        ASSERT_TRUE(testing::waitUntil([&] { return cameras.count() == 1; }));
        gated.release(0, {});
        settle();
        EXPECT_EQ(following.camera(), QList<Device>({ { QStringLiteral("usb-2/Ext"), QStringLiteral("Ext") } }));
        EXPECT_EQ(defaults.string(QStringLiteral("camera")), QStringLiteral("usb-2/Ext"))
            << "a present camera's choice was forgotten";
    }
    // Runs after the Devices object is gone but while the gated list and defaults still exist, so
    // leftover pool work ends before they are destroyed.
    settle();
}

} // namespace
} // namespace veltrin
