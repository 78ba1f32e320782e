/*
 * Runs capture sessions against simulated devices and checks what reaches their outputs: sample
 * format, timing, the queue used, and the behaviour when a source fails. A test plugs a device,
 * looks it up through a listing, adds it as input and starts the session. Callbacks store buffers
 * under a mutex on a serial queue while the test thread polls for enough of them. Delivery tests
 * then stop the session and drain the queue before they examine the results, because the callbacks
 * refer to local variables of the test.
 */
#include "platform/media/CaptureSession.hpp"
#include "platform/media/DeviceList.hpp"

#include "platform/concurrency/SerialQueue.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/TestDevices.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrin::platform {
namespace {

using testing::TestDevices;

class Capture : public ::testing::Test {
protected:
    Capture()
        : devices(TestDevices::install())
    {
    }
    // The fixture holds a mere reference to the simulated devices, so what a test plugged in has
    // to be taken out explicitly.
    ~Capture() override { devices.unplugAll(); }

    // Expects exactly one device of the kind and returns it by value, so it outlives the temporary
    // list. The size check does not stop the test; value(0) then gives a default device where
    // indexing an empty list would be invalid.
    CaptureDevice only(CaptureKind kind)
    {
        DeviceList list;
        const auto listing = list.list(kind);
        EXPECT_EQ(listing.devices.size(), 1);
        return listing.devices.value(0);
    }

    TestDevices& devices;
    SerialQueue frames { QStringLiteral("camera.frames") };
    SerialQueue sound { QStringLiteral("camera.sound") };
};

// Collects what the callbacks deliver, shared between the queue threads and the test thread. The
// mutex guards the vectors and the flag.
struct Heard {
    std::mutex mutex;
    std::vector<SoundBuffer> buffers;
    std::vector<CameraFrame> frames;
    bool onQueue = true;

    // Takes the mutex itself, and std::mutex is not recursive, so a caller must not already hold
    // it.
    std::size_t count()
    {
        const std::lock_guard lock(mutex);
        return buffers.size() + frames.size();
    }
};

TEST_F(Capture, MicrophoneDeliversEveryBufferAs24kMonoInCaptureOrder)
{
    devices.plug(TestDevices::microphone(QStringLiteral("mic"), QStringLiteral("Mic")));
    CaptureSession session(CaptureKind::microphone);
    Heard heard;
    session.setSoundOutput(sound, [&](SoundBuffer buffer) {
        const std::lock_guard lock(heard.mutex);
        // Accumulated with &&, so a single delivery off the queue leaves the flag false for good.
        heard.onQueue = heard.onQueue && sound.isCurrent();
        heard.buffers.push_back(std::move(buffer));
    });
    ASSERT_TRUE(session.addInput(only(CaptureKind::microphone)));
    EXPECT_EQ(session.input(), QStringLiteral("mic"));
    const MediaTime before = CaptureSession::clockNow();
    session.startRunning();
    ASSERT_TRUE(session.isRunning());
    // Twenty buffers give the continuity loop below nineteen pairs to compare, and make front()
    // valid.
    ASSERT_TRUE(testing::waitUntil([&] { return heard.count() >= 20; }));
    session.stopRunning();
    EXPECT_FALSE(session.isRunning());
    // An empty job on a serial queue returns after the callbacks queued before it have run. It
    // must come before the lock below: a callback waiting for that mutex would otherwise never let
    // the job run.
    sound.sync([] {});

    const std::lock_guard lock(heard.mutex);
    EXPECT_TRUE(heard.onQueue);
    // 480 stereo samples at 48 kHz are 240 mono samples at 24 kHz: 10 ms.
    const SoundBuffer& first = heard.buffers.front();
    // The lower bound allows 1,000,000,000 ticks of leeway, counted in the clock's own time scale.
    EXPECT_GE(first.at, MediaTime(before.value() - 1'000'000'000, before.timeScale()));
    EXPECT_LE(first.at, CaptureSession::clockNow());
    for (std::size_t i = 1; i < heard.buffers.size(); ++i) {
        const SoundBuffer& previous = heard.buffers[i - 1];
        const SoundBuffer& buffer = heard.buffers[i];
        ASSERT_TRUE(buffer.hasData && buffer.reached);
        // Samples are two bytes wide, so an odd size would mean a split sample.
        ASSERT_EQ(buffer.bytes.size() % 2, 0);
        // The end is the start plus the samples divided by the rate: 480 bytes are 240 samples, or
        // 0.010 s, so a buffer at 1.000 s must be followed by one at 1.010 s. The 1 ms tolerance
        // equals 24 samples; a lost 10 ms buffer would exceed it.
        const double end = previous.at.seconds() + double(previous.bytes.size() / 2) / 24000;
        EXPECT_NEAR(buffer.at.seconds(), end, 0.001) << "buffer " << i << " does not continue the one before";
    }
}

TEST_F(Capture, CameraDeliversBgraFramesInTheChosenFormatOnTheMicrophonesClock)
{
    devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("Cam")));
    devices.plug(TestDevices::microphone(QStringLiteral("mic"), QStringLiteral("Mic")));
    CaptureSession camera(CaptureKind::camera);
    CaptureSession microphone(CaptureKind::microphone);
    Heard heard;
    // Each buffer's time and the clock's time when it arrived.
    std::vector<std::pair<MediaTime, MediaTime>> stamps;
    camera.setFrameOutput(frames, [&](CameraFrame frame) {
        const std::lock_guard lock(heard.mutex);
        heard.onQueue = heard.onQueue && frames.isCurrent();
        // The clock is read inside the callback, so the second value is the arrival time that the
        // buffer's own time may not exceed.
        stamps.emplace_back(frame.at, CaptureSession::clockNow());
        heard.frames.push_back(std::move(frame));
    });
    microphone.setSoundOutput(sound, [&](SoundBuffer buffer) {
        const std::lock_guard lock(heard.mutex);
        stamps.emplace_back(buffer.at, CaptureSession::clockNow());
        heard.buffers.push_back(std::move(buffer));
    });
    const CaptureDevice device = only(CaptureKind::camera);
    EXPECT_EQ(device.id, QStringLiteral("usb-1/Cam"));
    // Fatal on purpose, because the lines below index the second format.
    ASSERT_EQ(device.formats.size(), 2);
    EXPECT_EQ(device.formats[1].width, 1280);
    EXPECT_TRUE(device.formats[1].offers(30));
    EXPECT_FALSE(device.formats[1].offers(60));
    ASSERT_TRUE(camera.addInput(device));
    // The format is chosen after the input is added and before the session starts.
    camera.setFormat(device.formats[1], 30);
    ASSERT_TRUE(microphone.addInput(only(CaptureKind::microphone)));
    const MediaTime before = CaptureSession::clockNow();
    camera.startRunning();
    microphone.startRunning();
    ASSERT_TRUE(camera.isRunning());
    // count() would not do here: a total of six could be six sound buffers and no frame. Both
    // vectors are checked under one lock.
    ASSERT_TRUE(testing::waitUntil([&] {
        const std::lock_guard lock(heard.mutex);
        return heard.frames.size() >= 3 && heard.buffers.size() >= 3;
    }));
    camera.stopRunning();
    microphone.stopRunning();
    frames.sync([] {});
    sound.sync([] {});

    const std::lock_guard lock(heard.mutex);
    EXPECT_TRUE(heard.onQueue);
    const BgraFrame& frame = heard.frames.front().frame;
    EXPECT_EQ(frame.width(), 1280);
    EXPECT_EQ(frame.height(), 720);
    // Four bytes per pixel make at least 5120 bytes for 1280 pixels; a longer row is accepted
    // because rows may be padded.
    EXPECT_GE(frame.bytesPerRow(), 4 * 1280);
    EXPECT_TRUE(frame.colorimetry().matrix.has_value());
    // Every time, camera and microphone alike, is a reading of the capture
    // clock taken after the start and before the buffer arrived.
    const double earliest = before.seconds() - 0.1;
    for (const auto& [at, arrived] : stamps) {
        EXPECT_GE(at.seconds(), earliest);
        EXPECT_LE(at, arrived);
    }
    // Strictly greater: two frames with the same time would fail as well as two in the wrong
    // order.
    for (std::size_t i = 1; i < heard.frames.size(); ++i)
        EXPECT_GT(heard.frames[i].at, heard.frames[i - 1].at);
}

TEST_F(Capture, CameraWithoutAChosenFormatRunsInTheDevicesDefault)
{
    // This camera offers JPEG alone, so a frame can arrive only if the session decodes it without
    // having been given a format.
    auto jpegOnly = TestDevices::camera(QStringLiteral("usb-2"), QStringLiteral("Jpeg"));
    jpegOnly.source
        = QStringLiteral("videotestsrc is-live=true ! capsfilter caps=\"video/x-raw,width=320,height=240\" ! jpegenc");
    jpegOnly.caps = QStringLiteral("image/jpeg,width=320,height=240,framerate=15/1");
    devices.plug(jpegOnly);
    CaptureSession camera(CaptureKind::camera);
    Heard heard;
    camera.setFrameOutput(frames, [&](CameraFrame frame) {
        const std::lock_guard lock(heard.mutex);
        heard.frames.push_back(std::move(frame));
    });
    ASSERT_TRUE(camera.addInput(only(CaptureKind::camera)));
    camera.startRunning();
    ASSERT_TRUE(camera.isRunning());
    ASSERT_TRUE(testing::waitUntil([&] { return heard.count() >= 1; }));
    camera.stopRunning();
    frames.sync([] {});
    const std::lock_guard lock(heard.mutex);
    // The width matches the 320 pixels of the source, which shows that the picture kept the
    // device's own size.
    EXPECT_EQ(heard.frames.front().frame.width(), 320);
}

TEST_F(Capture, ANewerFrameReplacesOneThatStillWaits)
{
    devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("Cam")));
    CaptureSession camera(CaptureKind::camera);
    Heard heard;
    std::atomic<bool> blocked = true;
    // Negative means that no frame has arrived. It is atomic because the callback writes it while
    // the test thread polls it.
    std::atomic<double> first = -1; // seconds on the pipeline clock, once the first frame is in
    camera.setFrameOutput(frames, [&](CameraFrame frame) {
        if (first < 0)
            first = frame.at.seconds();
        // Holds the serial queue, so later frames have to wait behind this one. The mutex is taken
        // after the loop, so it stays free meanwhile.
        while (blocked)
            std::this_thread::yield();
        const std::lock_guard lock(heard.mutex);
        heard.frames.push_back(std::move(frame));
    });
    const CaptureDevice device = only(CaptureKind::camera);
    ASSERT_TRUE(camera.addInput(device));
    camera.setFormat(device.formats[0], 30);
    camera.startRunning();
    // The queue is held up by the first frame; wait for many more to arrive
    // after it, counted from that frame's own time (a loaded machine may
    // deliver it well after the session started).
    ASSERT_TRUE(testing::waitUntil([&] { return first >= 0 && CaptureSession::clockNow().seconds() - first > 0.5; }));
    // Must come before the sync below, which would otherwise wait forever behind the spinning
    // callback.
    blocked = false;
    ASSERT_TRUE(testing::waitUntil([&] { return heard.count() >= 3; }));
    camera.stopRunning();
    frames.sync([] {});
    const std::lock_guard lock(heard.mutex);
    // At 30 frames per second the half second of waiting covers about 15 frames. In-order delivery
    // would leave a gap of 0.033 s between the first two; the limit of 3.5 frames is about 0.117
    // s, so the second must be at least four frame steps later.
    ASSERT_GE(heard.frames.size(), 2u);
    // Frames kept in order would deliver the second one a frame (1/30 s)
    // after the first; replaced by newer ones, the next delivered is several
    // frames later. How many depends on how often a loaded machine let the
    // source run while the first one waited.
    EXPECT_GT(heard.frames[1].at.seconds() - heard.frames[0].at.seconds(), 3.5 / 30);
}

TEST_F(Capture, ASourceThatFailsLeavesTheSessionNotRunning)
{
    auto broken = TestDevices::microphone(QStringLiteral("broken"), QStringLiteral("Broken"));
    // The element itself can be created, so adding the input succeeds; opening the missing path
    // fails when the session starts.
    broken.source = QStringLiteral("filesrc location=/nonexistent/veltrin");
    devices.plug(broken);
    CaptureSession session(CaptureKind::microphone);
    ASSERT_TRUE(session.addInput(only(CaptureKind::microphone)));
    session.startRunning();
    // Checked without polling, so the failure has to be known by the time startRunning() returns.
    // The input stays set even so.
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.input(), QStringLiteral("broken"));
}

TEST_F(Capture, ADeviceWithoutSourceGivesNoInput)
{
    auto gone = TestDevices::microphone(QStringLiteral("gone"), QStringLiteral("Gone"));
    gone.unopenable = true;
    devices.plug(gone);
    CaptureSession session(CaptureKind::microphone);
    EXPECT_FALSE(session.addInput(only(CaptureKind::microphone)));
    EXPECT_FALSE(session.input());
    // Starting without an input must be harmless and leave the session stopped.
    session.startRunning();
    EXPECT_FALSE(session.isRunning());
}

} // namespace
} // namespace veltrin::platform
