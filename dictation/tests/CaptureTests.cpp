// The capture: its sessions, the sound and frame paths, the meter, the
// movie and what a finished take hands over.

#include "dictation/tests/CaptureFixture.hpp"

#include "dictation/Filming.hpp"
#include "tests/support/MovieFile.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace veltrin::testing {
namespace {

// Each block changes a setting or a flag on the view, then checks both sessions. The source
// setting is followed by a call such as setShowing or breathe before each check, since it is that
// call which brings the sessions in line with it.
TEST_F(CaptureView, SessionsFollowTheTable)
{
    devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("Cam")));
    devices.plug(defaultMicrophone(QStringLiteral("mic")));
    EXPECT_TRUE(runs(false, false)) << "nothing starts with the object";

    source(u"Audio");
    view.setShowing(true);
    EXPECT_TRUE(runs(false, true)) << "audio source, preview shown: the camera stays dark";

    source(u"Auto");
    view.breathe();
    EXPECT_TRUE(runs(true, true)) << "the preview shown";

    view.setShowing(false);
    view.setWarm(true);
    EXPECT_TRUE(runs(true, false)) << "warm for the live test: the camera only";

    view.setWarm(false);
    EXPECT_TRUE(runs(false, false));

    // wake needs no preview, warm flag or take. It turns on what the source allows, and the next
    // breathe turns off again whatever has no other reason to run.
    view.wake();
    EXPECT_TRUE(runs(true, true)) << "woken with nothing active";
    view.breathe();
    EXPECT_TRUE(runs(false, false)) << "until the next breathe";

    takes.setRecording(true);
    EXPECT_TRUE(runs(true, true)) << "a take";
    source(u"Audio");
    view.breathe();
    EXPECT_TRUE(runs(false, true)) << "an audio-only take";
    // The take is dropped first, so the microphone seen below is owed to wake alone, and the
    // setting left at Audio keeps the camera off.
    takes.cancel();
    view.wake();
    EXPECT_TRUE(runs(false, true)) << "woken with the audio source";
}

// The devices count how often each was opened, so the test can tell a session that kept its input
// from one that rebuilt it. Either would report that it runs.
TEST_F(CaptureView, TurningOnAgainKeepsTheInputAndAChangedDeviceReplacesIt)
{
    const int first = devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("One")));
    const int second = devices.plug(TestDevices::camera(QStringLiteral("usb-2"), QStringLiteral("Two")));
    view.wake();
    view.wake();
    view.setShowing(true);
    EXPECT_TRUE(view.runs(CaptureKind::camera));
    EXPECT_EQ(devices.opened(first), 1) << "one input for the same device";
    // The stored value joins the id and the name the camera was plugged in with, with a slash
    // between them.
    ASSERT_TRUE(defaults.set(QStringLiteral("camera"), QStringLiteral("usb-2/Two")));
    EXPECT_EQ(devices.opened(second), 0) << "no effect until the session is next turned on";
    // The preview is still shown, so breathe turns on a session that is already running. That is
    // the point where the changed choice is compared and the input replaced.
    view.breathe();
    EXPECT_TRUE(view.runs(CaptureKind::camera));
    EXPECT_EQ(devices.opened(second), 1);
    EXPECT_TRUE(telemetry.records().empty());
}

TEST_F(CaptureView, ASourceThatCannotStartIsLoggedWithItsKind)
{
    for (const auto kind : { CaptureKind::microphone, CaptureKind::camera }) {
        auto broken = kind == CaptureKind::camera
            ? TestDevices::camera(QStringLiteral("usb-9"), QStringLiteral("Broken"))
            : defaultMicrophone(QStringLiteral("broken"));
        // The device is listed like a working one, but its source reads a path that does not
        // exist, so the failure comes from starting it and not from a missing device.
        broken.source = QStringLiteral("filesrc location=/nonexistent/veltrin");
        devices.plug(broken);
    }
    view.wake();
    EXPECT_TRUE(runs(false, false));
    // A set, because the order of the two failures does not matter and a repeated record for one
    // kind does no harm. Both kinds must still turn up.
    std::set<QString> kinds;
    for (const auto& record : telemetry.records()) {
        EXPECT_EQ(record.name, QStringLiteral("camera start failed"));
        EXPECT_EQ(record.level, TelemetrySink::Level::error);
        const auto device = record.properties.find(QStringLiteral("device"));
        ASSERT_NE(device, record.properties.end());
        kinds.insert(
            device->second == TelemetrySink::Value("camera") ? QStringLiteral("camera") : QStringLiteral("microphone"));
    }
    EXPECT_EQ(kinds, std::set<QString>({ QStringLiteral("camera"), QStringLiteral("microphone") }));
}

// The counterpart of the test above: a microphone that cannot be opened at all leaves the session
// off and logs nothing, while one that opens and fails to start is an error.
TEST_F(CaptureView, AMicrophoneWithoutInputIsQuiet)
{
    auto gone = defaultMicrophone(QStringLiteral("gone"));
    gone.unopenable = true;
    devices.plug(gone);
    source(u"Audio");
    view.wake();
    EXPECT_TRUE(runs(false, false));
    EXPECT_TRUE(telemetry.records().empty());
}

TEST_F(CaptureView, TheFormatIsThe720pOneThatOffers30)
{
    platform::CaptureDevice device;
    using F = platform::CaptureFormat;
    // small offers 30 but has the wrong size, and slow has the size but stops at 10. Both jpeg,
    // through its second range, and raw, whose 1 to 60 contains 30, would do; the test expects
    // jpeg of the two.
    const F small { F::Encoding::raw, QStringLiteral("YUY2"), 640, 480, { { 30, 30 } } };
    const F slow { F::Encoding::raw, QStringLiteral("YUY2"), 1280, 720, { { 5, 10 } } };
    const F jpeg { F::Encoding::jpeg, {}, 1280, 720, { { 15, 15 }, { 30, 30 } } };
    const F raw { F::Encoding::raw, QStringLiteral("NV12"), 1280, 720, { { 1, 60 } } };
    device.formats = { small, slow, jpeg, raw };
    EXPECT_EQ(Capture::format(device), jpeg);
    device.formats = { small, slow };
    EXPECT_FALSE(Capture::format(device)) << "the camera keeps its own format";
}

TEST_F(CaptureView, BuffersReachTheRecogniserInCaptureOrderAfterThePreviousTake)
{
    using platform::MediaTime;
    // Two takes of a rising ramp: heard in order, it keeps rising.
    int next = 0;
    // The ramp runs on across both takes: 2 takes of 20 buffers of 240 samples end at 9599, well
    // inside qint16, so it does not wrap. The scripted reader sleeps 5 ms on every other buffer,
    // which lets deliveries get ahead of it and gives a wrong order the chance to show.
    for (int take = 0; take < 2; ++take) {
        startTake();
        for (int buffer = 0; buffer < 20; ++buffer) {
            std::vector<qint16> samples(240);
            for (qint16& s : samples)
                s = qint16(next++);
            // Times start again at 0 in each take and step by 240/24000, which is 10 ms a buffer,
            // so the buffers of a take follow on without a gap.
            deliver(pcm(samples), MediaTime(qint64(buffer) * 240, 24000));
        }
        stopTake();
    }
    // The reading chain carries on from one take to the next, so once its last link is done the
    // work of both takes is in the log. It is fetched on the sound queue, where the tracking state
    // is used.
    const std::shared_ptr<HandOff> last = view.soundQueue().sync([this] { return view.tracking().reading; });
    ASSERT_TRUE(testing::waitUntil([&] { return last->isDone(); }));

    const std::lock_guard lock(log.mutex);
    std::vector<QString> expected;
    for (int take = 0; take < 2; ++take) {
        expected.push_back(QStringLiteral("open"));
        expected.insert(expected.end(), 20, QStringLiteral("hear"));
    }
    EXPECT_EQ(log.calls, expected);
    // Past the start of each take's resampler, the ramp never steps back.
    ASSERT_EQ(log.opened.size(), 2u);
    // An end mark, so that opened[take + 1] also exists for the last take: the list becomes the
    // start of take 0, the start of take 1 and the total.
    log.opened.push_back(log.samples.size());
    for (int take = 0; take < 2; ++take) {
        // The first 200 samples of each take are skipped while the resampler settles, and the
        // small tolerance allows for its ripple. Two swapped buffers would fall back by hundreds
        // of ramp steps.
        for (std::size_t i = log.opened[take] + 200; i < log.opened[take + 1]; ++i)
            ASSERT_GT(log.samples[i], log.samples[i - 1] - 0.002f) << "sample " << i;
    }
}

TEST_F(CaptureView, AudioIsKeptInRunsAndMeasured)
{
    using platform::MediaTime;
    deliver(pcm(std::vector<qint16>(240, 9000)), MediaTime(0, 24000));
    EXPECT_TRUE(view.soundQueue().sync([this] { return view.tracking().audio.isEmpty(); })) << "no take, no audio";
    startTake();
    clock.advance(std::chrono::milliseconds(2000));
    // A sine of 0.2 radians a sample, about 764 Hz at 24000 samples a second, which gives the
    // bands something to measure.
    std::vector<qint16> tone(1024);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = qint16(std::lround(12000 * std::sin(i * 0.2)));
    deliver(pcm(tone), MediaTime(24000, 24000));
    // This buffer starts where the last one ended, at 25024, so it lengthens the run to 2048
    // samples. The next starts at 27000 where 26048 would have followed on, and that gap opens a
    // second run.
    deliver(pcm(tone), MediaTime(24000 + 1024, 24000));
    deliver(pcm(tone), MediaTime(24000 + 3000, 24000));
    const auto [audio, runs, bands, level] = view.soundQueue().sync([this] {
        const Tracking& t = view.tracking();
        return std::tuple(t.audio, t.runs, t.bands, t.level);
    });
    // The bytes are joined with no silence put in for the gap. Only the runs tell where each
    // stretch belongs in time.
    EXPECT_EQ(audio, pcm(tone) + pcm(tone) + pcm(tone));
    EXPECT_EQ(runs, QList<audioFeed::Run>({ { MediaTime(24000, 24000), 2048 }, { MediaTime(27000, 24000), 1024 } }));
    // Each buffer moves the level half of the way to its volume v. From 0 that gives 0.5v, 0.75v
    // and then 0.875v.
    EXPECT_NEAR(level, 0.875 * audioFeed::volume(pcm(tone)), 1e-12) << "three rises by halves";
    EXPECT_GT(*std::max_element(bands.begin(), bands.end()), 0.1);

    // The finish takes the take's audio, runs and chain, and forgets the rest.
    const auto [handover, left] = view.soundQueue().sync([this] {
        // The handover and the look at what is left happen in one visit to the sound queue, so no
        // buffer can come between them.
        Tracking& t = view.tracking();
        auto handover = t.handOver();
        return std::pair(handover, std::tuple(t.audio, t.runs.size(), t.heardAt, t.level, t.reading));
    });
    EXPECT_EQ(handover.audio, audio);
    EXPECT_EQ(handover.runs, runs);
    ASSERT_TRUE(handover.reading);
    EXPECT_EQ(left, std::tuple(QByteArray(), qsizetype(0), 0.0, 0.0, handover.reading))
        << "the chain stays for the next take";
}

TEST_F(CaptureView, TheMeterWaitsForReadinessThenMixesAudioAndMouth)
{
    using platform::MediaTime;
    startTake();
    clock.advance(std::chrono::milliseconds(250));
    // show only queues its effect for the main thread, so events are drained before the checks.
    // The bands are held back, not lost: they appear below as soon as the camera has woken.
    view.show({ 0.6, 0.6, 0.6 }); // the mouth moves before anything woke
    testing::drainEvents();
    EXPECT_FALSE(dictation.isReady());
    EXPECT_EQ(dictation.bands(), QList<double>({ 0, 0, 0 })) << "nothing shows before the take is ready";

    view.cameraWoke();
    EXPECT_TRUE(dictation.isReady()) << "auto: the camera makes the take ready";
    // Wake times are seconds since the press by the fake clock: 250 ms here, and 350 ms for the
    // microphone after the next advance.
    EXPECT_NEAR(dictation.wake().camera, 0.25, 1e-9);
    // Silent audio: the mouth has the meter to itself.
    EXPECT_EQ(dictation.bands(), QList<double>({ 0.6, 0.6, 0.6 }));
    EXPECT_NEAR(dictation.level(), (0.6 - 0.08) / 0.6, 1e-12);

    clock.advance(std::chrono::milliseconds(100));
    deliver(pcm(std::vector<qint16>(240, 30000)), MediaTime(0, 24000));
    testing::drainEvents();
    EXPECT_NEAR(dictation.wake().mic, 0.35, 1e-9);
    // The expected mix is worked out from the view's own bands, so this checks that both sources
    // reach the meter, not the numbers blend gives.
    const auto blend = ActivityBands::blend(view.audioBands(), view.videoBands());
    EXPECT_EQ(dictation.bands(), QList<double>(blend.bands.begin(), blend.bands.end()));
    EXPECT_NEAR(
        dictation.level(), (0.6 - 0.08) / 0.6 * (1 - blend.audioShare) + blend.audioShare * view.audioLevel(), 1e-12);
    // With a share of 1 the mouth would drop out of the level formula above, and the check would
    // say nothing about mixing.
    EXPECT_LT(blend.audioShare, 1);
}

TEST_F(CaptureView, WithTheAudioSourceOnlyTheMicrophoneCounts)
{
    using platform::MediaTime;
    source(u"Audio");
    startTake();
    clock.advance(std::chrono::milliseconds(100));
    // The mouth and the camera come first and loud, to show that neither readies the take nor
    // leaves a trace in the bands once the microphone does.
    view.show({ 0.9, 0.9, 0.9 });
    view.cameraWoke();
    testing::drainEvents();
    EXPECT_FALSE(dictation.isReady());
    deliver(pcm(std::vector<qint16>(240, 20000)), MediaTime(0, 24000));
    testing::drainEvents();
    EXPECT_TRUE(dictation.isReady());
    const auto groups = ActivityBands::groups(view.audioBands());
    EXPECT_EQ(dictation.bands(), QList<double>(groups.begin(), groups.end()));
    EXPECT_DOUBLE_EQ(dictation.level(), view.audioLevel());
}

TEST_F(CaptureView, PublicationsOfAnEndedOrEarlierTakeAreDropped)
{
    using platform::MediaTime;
    startTake();
    clock.advance(std::chrono::milliseconds(100));
    // Queued while the take ran, published after it was switched off.
    deliver(pcm(std::vector<qint16>(240, 20000)), MediaTime(0, 24000));
    // deliver has finished on the sound queue, but its publication still waits in the event loop.
    // Stopping before the events are drained makes it arrive after the end of its take.
    stopTake();
    testing::drainEvents();
    EXPECT_EQ(dictation.wake(), Dictation::Wake {});
    EXPECT_EQ(view.audioLevel(), 0);

    // Queued for a take whose press came before the current one's.
    startTake();
    clock.advance(std::chrono::milliseconds(100));
    deliver(pcm(std::vector<qint16>(240, 20000)), MediaTime(2400, 24000));
    // A newer press before the main thread took the publication.
    stopTake();
    // The fake clock stands still unless advanced, so this step gives the new press a later time.
    // A take is running again when the old publication arrives, so whether one is recording cannot
    // tell the two apart.
    clock.advance(std::chrono::milliseconds(100));
    startTake();
    testing::drainEvents();
    EXPECT_EQ(dictation.wake(), Dictation::Wake {});
    EXPECT_EQ(view.audioLevel(), 0);
}

TEST(TakeHandover, LipReadingNeedsSixteenMeasuredFramesAndCropsFromASourceWithVideo)
{
    struct Case {
        bool video;
        int frames;
        qsizetype crops;
        bool usable;
    };
    // 16 frames with 16 crops is the least that passes. One fewer of either fails, as does a
    // source without video, and 400 shows that a long take is not turned away.
    for (const Case& c : { Case { true, 16, 16, true }, Case { true, 15, 16, false }, Case { true, 16, 15, false },
             Case { false, 16, 16, false }, Case { true, 400, 400, true }, Case { true, 0, 0, false } }) {
        EXPECT_EQ(Capture::usable(c.video, c.frames, c.crops), c.usable)
            << c.video << " " << c.frames << " " << c.crops;
    }
}

TEST(TakeHandover, TheMovieStartsAtItsFirstFramesPlaceOnTheAudiosTimeLine)
{
    using platform::MediaTime;
    const testing::TemporaryHome home;
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(Qt::red);
    // The first frame is at 21/2, or 10.5 s. Against a first run at 10 s the offset is 0.5, and
    // against one at 11 s it is -0.5, so the sign says which began first.
    const auto movie = Filming::create(platform::BgraFrame::fromImage(image, {}), MediaTime(21, 2));
    ASSERT_TRUE(movie);
    const QList<audioFeed::Run> runs { { MediaTime(10, 1), 480 }, { MediaTime(12, 1), 480 } };
    EXPECT_DOUBLE_EQ(Capture::offset(movie.get(), runs), 0.5) << "the first run counts";
    EXPECT_DOUBLE_EQ(Capture::offset(movie.get(), { { MediaTime(11, 1), 480 } }), -0.5)
        << "audio that began after the movie";
    EXPECT_EQ(Capture::offset(movie.get(), {}), 0) << "no audio";
    EXPECT_EQ(Capture::offset(nullptr, runs), 0) << "no movie";
}

// A small frame of one plain colour captured at the given time: bright enough to count as lit, and
// with no face to find.
platform::CameraFrame litFrame(platform::MediaTime at)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(qRgb(40, 80, 120));
    return { platform::BgraFrame::fromImage(image), at };
}

TEST_F(CaptureView, TheFirstAnalysisDrawnInATakeIsTheCamerasWakeUp)
{
    using platform::MediaTime;
    startTake();
    clock.advance(std::chrono::milliseconds(300));
    // Handing the frame over on its own queue and then draining the events lets anything it
    // published reach the dictation before the next check.
    const auto deliverFrame = [this](MediaTime at) {
        view.frameQueue().sync([&] { view.captureOutput(litFrame(at)); });
        testing::drainEvents();
    };
    deliverFrame(MediaTime(0, 30));
    EXPECT_EQ(dictation.wake().camera, 0) << "the first lit frame starts the grid; nothing is analysed yet";
    deliverFrame(MediaTime(1, 30));
    EXPECT_NEAR(dictation.wake().camera, 0.3, 1e-9) << "drawn without a face";
    // Had a later analysis overwritten the wake-up, it would now read 0.4.
    clock.advance(std::chrono::milliseconds(100));
    deliverFrame(MediaTime(2, 30));
    EXPECT_NEAR(dictation.wake().camera, 0.3, 1e-9) << "later analyses leave it";
    EXPECT_TRUE(view.layers().tile->value(u"hidden").toBool());
    stopTake();
}

TEST_F(CaptureView, ATakeOnA30FrameCameraIsFilmedAt25)
{
    devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("Cam")));
    startTake();
    view.breathe();
    // Over a second of the take's grid.
    const auto sampled = [this] {
        // The grid and the movie belong to the frame queue, so they are read there. The second is
        // counted in the camera's media time, which is why the wait allows far longer in real
        // time.
        return view.frameQueue().sync([this] {
            const Tracking& t = view.tracking();
            return t.filming && t.grid && t.grid->seconds() - t.filming->start().seconds() > 1;
        });
    };
    ASSERT_TRUE(testing::waitUntil(sampled, std::chrono::seconds(60)));
    std::unique_ptr<Filming> movie;
    std::int64_t filled = 0;
    // The movie is taken out by hand, on the frame queue and before stopTake, so that dropping the
    // take does not drop it too. The count comes first because it needs both the grid and the
    // movie: a grid 1.04 s past the start means 26 filled times, indices 0 to 25.
    view.frameQueue().sync([&] {
        Tracking& t = view.tracking();
        t.recording = false;
        filled = std::llround((t.grid->seconds() - t.filming->start().seconds()) * 25);
        movie = std::move(t.filming);
        t.held.reset();
        t.grid.reset();
        t.last.reset();
    });
    stopTake();
    view.breathe();
    EXPECT_EQ(movie->size(), QSize(1280, 720)) << "the camera's 720p format";
    const std::optional<QString> path = finish(movie->finish());
    ASSERT_TRUE(path);
    const auto file = testing::readMovie(*path);
    ASSERT_TRUE(file);
    // The file is square: 720 of the camera's 1280 columns wide, at full height.
    EXPECT_EQ(file->width, 720);
    EXPECT_EQ(file->height, 720);
    EXPECT_DOUBLE_EQ(file->rate, 25);
    // One picture per grid time the take filled, stamped with its index. A
    // picture that finds the encoder's queue of three full is a gap: on a
    // busy machine the frame queue stalls, and the late frame that follows
    // fills the grid times it missed back to back.
    ASSERT_FALSE(file->times.empty());
    QStringList indices;
    double previous = -1;
    for (const double time : file->times) {
        indices << QString::number(time * 25);
        EXPECT_NEAR(time * 25, std::round(time * 25), 1e-9);
        EXPECT_GT(time, previous);
        previous = time;
    }
    const std::string shown = indices.join(u' ').toStdString();
    EXPECT_EQ(file->times.front(), 0) << shown;
    // Pictures may be missing but not added, so the count has only an upper bound, and the last
    // index stays below the number of times filled.
    EXPECT_LE(std::int64_t(file->times.size()), filled) << shown;
    EXPECT_GE(file->times.size(), 2U) << shown;
    EXPECT_LT(file->times.back() * 25, double(filled)) << shown;
    // The last picture is shown for one frame, 1/25 s, before the file ends.
    EXPECT_NEAR(file->end, file->times.back() + 0.04, 1e-9);
}

TEST_F(CaptureView, FedFramesAreEveryCameraFrameUntilTheFeedIsRemoved)
{
    std::atomic<int> fed = 0;
    // No take is started, so the feed does not depend on one. The counter is atomic because frames
    // are handed over on the frame queue and the total is read on the test's thread.
    view.feed([&fed](const platform::CameraFrame&) { ++fed; });
    for (int i = 0; i < 3; ++i)
        view.frameQueue().sync([&] { view.captureOutput(litFrame({ i, 30 })); });
    // An empty function removes the feed, so the fourth frame must leave the count at 3.
    view.feed({});
    view.frameQueue().sync([&] { view.captureOutput(litFrame({ 3, 30 })); });
    EXPECT_EQ(fed, 3);
}

} // namespace
} // namespace veltrin::testing
