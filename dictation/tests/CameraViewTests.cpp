/*
 * Drives a CameraView through whole takes with a fake clock, plugged-in test devices and a
 * scripted recogniser. Buffers and frames are handed in on the capture's own queues, results are
 * published to the main thread, and finished takes arrive in the fixture's list of handovers. So
 * most tests follow one order: start a take, move the clock, deliver, drain the events or wait,
 * then check. Later parts cover the lip-reading models, whose cache is shared by all views, and
 * the filming of a take.
 */
#include "dictation/CameraView.hpp"

#include "core/AppEnvironment.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/Filming.hpp"
#include "dictation/Surroundings.hpp"
#include "formatting/FormatModel.hpp"
#include "lipreading/VideoTake.hpp"
#include "lipreading/tests/VideoFolders.hpp"
#include "models/Models.hpp"
#include "models/tests/ScriptedDownloader.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Reader.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/MovieFile.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/TestDevices.hpp"

#include <QDir>
#include <QImage>
#include <QThreadPool>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace veltrin {
namespace {

using platform::CaptureKind;
using testing::finish;
using testing::TestDevices;

// Grants every permission, so no session in these tests is held back for lack of one.
class Permissions final : public platform::PermissionSystem {
public:
    bool isGranted(platform::Permission) override { return true; }
    void open(const QUrl&) override { }
    bool isSettingsApplication(qint64) override { return false; }
    void activateApplication() override { }
};

// A reader that writes down what reaches it, slowly on every other buffer.
class ScriptedReader final : public Reader {
public:
    // The reader writes here away from the test's thread, so both sides take the mutex. The log
    // must outlive the readers, which keep a reference to it.
    struct Log {
        std::mutex mutex;
        std::vector<QString> calls; // "open" or "hear"
        std::vector<float> samples;
        std::vector<std::size_t> opened; // where in `samples` each take began
    };

    explicit ScriptedReader(Log& log)
        : m_log(log)
    {
    }

    QString model() const override { return QStringLiteral("scripted"); }
    Instant ran() const override { return platform::ContinuousClock::shared().now(); }
    QString settled() const override { return {}; }
    void warm() override { }
    void forget() override
    {
        // A call to forget() is what marks the start of a take, so it is logged as "open" together
        // with the number of samples heard so far.
        const std::lock_guard lock(m_log.mutex);
        m_log.calls.push_back(QStringLiteral("open"));
        m_log.opened.push_back(m_log.samples.size());
    }
    void learn(const QStringList&) override { }
    void prompt(const std::optional<QString>&) override { }
    void hear(std::span<const float> samples) override
    {
        // Calls 0, 2, 4 and so on are slow and the others fast, so buffers handed over without
        // waiting for each other would overtake. The sleep comes before the lock so that the log
        // stays free meanwhile.
        if (m_heard++ % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::lock_guard lock(m_log.mutex);
        m_log.calls.push_back(QStringLiteral("hear"));
        m_log.samples.insert(m_log.samples.end(), samples.begin(), samples.end());
    }
    QString read() override { return {}; }

private:
    Log& m_log;
    int m_heard = 0;
};

// The user's clipboard; counts the reads of its snapshots.
class Clipboard final : public platform::SystemClipboard {
public:
    qint64 change() override { return 1; }
    std::optional<platform::ClipboardContents> read(const std::function<bool()>&) override
    {
        ++reads;
        return platform::ClipboardContents {};
    }
    std::optional<qint64> write(const platform::ClipboardContents&) override { return 2; }

    // Atomic because a test polls it while the snapshot may be taken on another thread.
    std::atomic<int> reads = 0;
};

class Keys final : public platform::KeyPoster {
public:
    bool canPost() override { return true; }
    bool paste(bool) override { return true; }
    bool pressReturn() override { return true; }
};

QByteArray pcm(std::vector<qint16> samples)
{
    QByteArray bytes(qsizetype(2 * samples.size()), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], bytes.data() + 2 * i);
    return bytes;
}

// The members' order carries meaning. The fake clock is installed before anything that may read
// the time, the log exists before the recogniser that fills it, and the view comes last because it
// is built from nearly all the others. Destruction runs in reverse, so the view goes first.
class CaptureView : public ::testing::Test {
protected:
    CaptureView()
        : devices(TestDevices::install())
    {
        // Waits until the scripted reader is in place, so the first take already has a recogniser.
        // The path is never opened, because the factory below ignores its arguments.
        finish(recognition.use(QStringLiteral("/models/scripted"), platform::ComputeUnits::cpuOnly, Engine::parakeet,
            QStringLiteral("scripted")));
    }
    // The test devices are one installed set that outlives the fixture, so a device left plugged
    // in would show up in the next test.
    ~CaptureView() override { devices.unplugAll(); }

    // The sound server's default source: what automatic choice takes
    // without a built-in microphone.
    static testing::TestDevice defaultMicrophone(const QString& name)
    {
        auto device = TestDevices::microphone(name, name);
        device.isDefault = true;
        return device;
    }

    static double seconds() { return std::chrono::duration<double>(platform::ContinuousClock::shared().now()).count(); }

    // Only writes the setting. Sessions already running follow at the next call that turns them on
    // or off, such as breathe(). A failed write ends this helper, not the test that called it.
    void source(const char16_t* raw) { ASSERT_TRUE(defaults.set(QStringLiteral("source"), QString::fromUtf16(raw))); }

    bool runs(bool camera, bool microphone)
    {
        return view.runs(CaptureKind::camera) == camera && view.runs(CaptureKind::microphone) == microphone;
    }

    // A take starts, and its reset has run on the capture's queues.
    void startTake()
    {
        view.setRecording(true);
        // An empty task on a serial queue returns once the work queued before it has finished, so
        // the test can then look at the tracking without racing the reset.
        view.frameQueue().sync([] {});
    }

    // The take is dropped, and the capture's queues know.
    void stopTake()
    {
        view.cancel();
        view.frameQueue().sync([] {});
    }

    // One microphone buffer, as the session hands it over.
    void deliver(const QByteArray& bytes, platform::MediaTime at)
    {
        // Being synchronous, the call keeps the captured references valid and returns with the
        // buffer processed. What it publishes to the main thread still waits for drainEvents().
        view.soundQueue().sync([&] { view.captureOutput({ true, true, bytes, at }); });
    }

    testing::TemporaryHome home;
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
    TestDevices& devices;
    platform::DeviceList list;
    Permissions permissions;
    platform::Defaults& defaults = platform::Defaults::standard();
    testing::RecordingTelemetry telemetry;
    ScriptedReader::Log log;
    AudioRecognition recognition { [this](const QString&, platform::ComputeUnits, Engine, const QString&) {
        return std::make_unique<ScriptedReader>(log);
    } };
    Dictation dictation;
    Surroundings surroundings { platform::Accessibility::shared(), [] { return std::nullopt; } };
    testing::ScriptedDownloader downloader;
    Formatting formatting;
    Models models { Model::Services { downloader, telemetry, platform::ContinuousClock::shared() } };
    FormatModel formatModel { models(FormatModel::model, Downloader::Kind::format), formatting, defaults };
    platform::SerialQueue pasting { QStringLiteral("cursor.paste") };
    Clipboard clipboard;
    Keys keys;
    Cursor cursor { { clipboard, keys, platform::Accessibility::shared(), [] { return std::nullopt; },
                        [] { return true; } },
        pasting };
    // The view's callbacks read and fill these members when they are called, so a test can change
    // the front application between two takes.
    std::optional<platform::FrontApplication> frontApplication;
    std::vector<Cue> cues;
    std::vector<EndOfTake::Handover> ended; // what finished takes handed over
    CameraView view { dictation, recognition, surroundings, formatModel, cursor, telemetry,
        { list, permissions, defaults, [this] { return frontApplication; }, platform::Accessibility::shared(),
            [this](Cue cue) { cues.push_back(cue); },
            [this](EndOfTake::Handover take) { ended.push_back(std::move(take)); } } };
};

TEST_F(CaptureView, SessionsFollowTheTable)
{
    // Both devices are present before the first session is turned on, so a false below comes from
    // the table and not from missing hardware.
    devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("Cam")));
    devices.plug(defaultMicrophone(QStringLiteral("mic")));
    EXPECT_TRUE(runs(false, false)) << "nothing starts with the object";

    source(u"Audio");
    view.setShowing(true);
    EXPECT_TRUE(runs(false, true)) << "audio source, preview shown: the camera stays dark";

    source(u"Auto");
    // Changing the source does not start the camera by itself; breathe() applies the table again.
    view.breathe();
    EXPECT_TRUE(runs(true, true)) << "the preview shown";

    view.setShowing(false);
    // Unlike a shown preview, being warm leaves the microphone off.
    view.setWarm(true);
    EXPECT_TRUE(runs(true, false)) << "warm for the live test: the camera only";

    view.setWarm(false);
    EXPECT_TRUE(runs(false, false));

    // Waking turns on what the source allows without recording a reason to stay on, so the next
    // breathe() turns it off again.
    view.wake();
    EXPECT_TRUE(runs(true, true)) << "woken with nothing active";
    view.breathe();
    EXPECT_TRUE(runs(false, false)) << "until the next breathe";

    view.setRecording(true);
    EXPECT_TRUE(runs(true, true)) << "a take";
    source(u"Audio");
    view.breathe();
    EXPECT_TRUE(runs(false, true)) << "an audio-only take";
    view.cancel();
    // Even a wake respects the source: with audio chosen the camera stays off.
    view.wake();
    EXPECT_TRUE(runs(false, true)) << "woken with the audio source";
}

TEST_F(CaptureView, TurningOnAgainKeepsTheInputAndAChangedDeviceReplacesIt)
{
    const int first = devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("One")));
    const int second = devices.plug(TestDevices::camera(QStringLiteral("usb-2"), QStringLiteral("Two")));
    view.wake();
    view.wake();
    view.setShowing(true);
    EXPECT_TRUE(view.runs(CaptureKind::camera));
    // Three calls have asked for the camera by now, and the device was opened once.
    EXPECT_EQ(devices.opened(first), 1) << "one input for the same device";
    // The setting names a device by its id and its name, joined by a slash.
    ASSERT_TRUE(defaults.set(QStringLiteral("camera"), QStringLiteral("usb-2/Two")));
    EXPECT_EQ(devices.opened(second), 0) << "no effect until the session is next turned on";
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
        // The device can be plugged in and chosen, but its source reads a file that doesn't exist,
        // so the failure comes when the session starts.
        broken.source = QStringLiteral("filesrc location=/nonexistent/veltrin");
        devices.plug(broken);
    }
    view.wake();
    EXPECT_TRUE(runs(false, false));
    // A set, because only the kinds matter and not how often each was reported. Both kinds share
    // one event name, so the device property is what tells them apart.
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

TEST_F(CaptureView, AMicrophoneWithoutInputIsQuiet)
{
    auto gone = defaultMicrophone(QStringLiteral("gone"));
    // This device yields no input at all, unlike the broken source in the test above, and that
    // case must not be reported as an error.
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
    const F small { F::Encoding::raw, QStringLiteral("YUY2"), 640, 480, { { 30, 30 } } };
    const F slow { F::Encoding::raw, QStringLiteral("YUY2"), 1280, 720, { { 5, 10 } } };
    const F jpeg { F::Encoding::jpeg, {}, 1280, 720, { { 15, 15 }, { 30, 30 } } };
    const F raw { F::Encoding::raw, QStringLiteral("NV12"), 1280, 720, { { 1, 60 } } };
    device.formats = { small, slow, jpeg, raw };
    // Both jpeg and raw are 1280 × 720 with a rate range that holds 30, and the one listed first
    // is expected. The small format has the wrong size and the slow one ends at 10.
    EXPECT_EQ(CameraView::format(device), jpeg);
    device.formats = { small, slow };
    EXPECT_FALSE(CameraView::format(device)) << "the camera keeps its own format";
}

TEST_F(CaptureView, BuffersReachTheRecogniserInCaptureOrderAfterThePreviousTake)
{
    using platform::MediaTime;
    // Two takes of a rising ramp: heard in order, it keeps rising.
    int next = 0;
    // The two takes use 2 × 20 × 240 = 9600 ramp values, which fits in 16 bits, so the ramp never
    // wraps round.
    for (int take = 0; take < 2; ++take) {
        startTake();
        for (int buffer = 0; buffer < 20; ++buffer) {
            std::vector<qint16> samples(240);
            for (qint16& s : samples)
                s = qint16(next++);
            deliver(pcm(samples), MediaTime(qint64(buffer) * 240, 24000));
        }
        // The take is dropped while the slow reader may still be behind. The next take's "open"
        // must nevertheless come after all twenty buffers of this one.
        stopTake();
    }
    // Each piece of hearing work is chained behind the one before it, so once the last link is
    // done everything earlier has been heard.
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
    // Closes the last take, so that entries take and take + 1 bound the samples of either take.
    log.opened.push_back(log.samples.size());
    for (int take = 0; take < 2; ++take) {
        // The first 200 samples are skipped while the resampler settles, and 0.002 leaves room for
        // its ripple.
        for (std::size_t i = log.opened[take] + 200; i < log.opened[take + 1]; ++i)
            ASSERT_GT(log.samples[i], log.samples[i - 1] - 0.002f) << "sample " << i;
    }
}

TEST_F(CaptureView, AudioIsKeptInRunsAndMeasured)
{
    using platform::MediaTime;
    // Delivered before any take has started, so it must leave no trace in the audio or the runs.
    deliver(pcm(std::vector<qint16>(240, 9000)), MediaTime(0, 24000));
    EXPECT_TRUE(view.soundQueue().sync([this] { return view.tracking().audio.isEmpty(); })) << "no take, no audio";
    startTake();
    clock.advance(std::chrono::milliseconds(2000));
    std::vector<qint16> tone(1024);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = qint16(std::lround(12000 * std::sin(i * 0.2)));
    deliver(pcm(tone), MediaTime(24000, 24000));
    deliver(pcm(tone), MediaTime(24000 + 1024, 24000));
    // The two earlier buffers end at 24000 + 2048 = 26048. This one starts at 27000, a gap of 952
    // samples or about 40 ms, so it opens a second run.
    deliver(pcm(tone), MediaTime(24000 + 3000, 24000));
    // The values are copied on the sound queue, where the tracking changes, and are compared
    // outside it.
    const auto [audio, runs, bands, level] = view.soundQueue().sync([this] {
        const Tracking& t = view.tracking();
        return std::tuple(t.audio, t.runs, t.bands, t.level);
    });
    EXPECT_EQ(audio, pcm(tone) + pcm(tone) + pcm(tone));
    EXPECT_EQ(runs, QList<audioFeed::Run>({ { MediaTime(24000, 24000), 2048 }, { MediaTime(27000, 24000), 1024 } }));
    // From 0, three steps halfway towards the same volume reach 0.5, 0.75 and 0.875 of it.
    EXPECT_NEAR(level, 0.875 * audioFeed::volume(pcm(tone)), 1e-12) << "three rises by halves";
    EXPECT_GT(*std::max_element(bands.begin(), bands.end()), 0.1);

    // The finish takes the take's audio, runs and chain, and forgets the rest.
    const auto [handover, left] = view.soundQueue().sync([this] {
        Tracking& t = view.tracking();
        // Handing over empties the audio, the runs and the meter in the same task that reads them,
        // so no buffer can slip in between.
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
    view.show({ 0.6, 0.6, 0.6 }); // the mouth moves before anything woke
    testing::drainEvents();
    EXPECT_FALSE(dictation.isReady());
    EXPECT_EQ(dictation.bands(), QList<double>({ 0, 0, 0 })) << "nothing shows before the take is ready";

    view.cameraWoke();
    EXPECT_TRUE(dictation.isReady()) << "auto: the camera makes the take ready";
    EXPECT_NEAR(dictation.wake().camera, 0.25, 1e-9);
    // Silent audio: the mouth has the meter to itself.
    EXPECT_EQ(dictation.bands(), QList<double>({ 0.6, 0.6, 0.6 }));
    // The mouth's level takes off a floor of 0.08 and divides by 0.6, so bands of 0.6 give about
    // 0.867.
    EXPECT_NEAR(dictation.level(), (0.6 - 0.08) / 0.6, 1e-12);

    clock.advance(std::chrono::milliseconds(100));
    deliver(pcm(std::vector<qint16>(240, 30000)), MediaTime(0, 24000));
    testing::drainEvents();
    // Wake times count from the press: 250 ms before the camera woke and another 100 ms before
    // this buffer make 0.35.
    EXPECT_NEAR(dictation.wake().mic, 0.35, 1e-9);
    const auto blend = ActivityBands::blend(view.audioBands(), view.videoBands());
    EXPECT_EQ(dictation.bands(), QList<double>(blend.bands.begin(), blend.bands.end()));
    EXPECT_NEAR(
        dictation.level(), (0.6 - 0.08) / 0.6 * (1 - blend.audioShare) + blend.audioShare * view.audioLevel(), 1e-12);
    // The mouth keeps some share even beside loud audio, so the mixed level above really tests
    // both terms.
    EXPECT_LT(blend.audioShare, 1);
}

TEST_F(CaptureView, WithTheAudioSourceOnlyTheMicrophoneCounts)
{
    using platform::MediaTime;
    source(u"Audio");
    startTake();
    clock.advance(std::chrono::milliseconds(100));
    // The mouth's bands and the camera's wake both arrive first, and neither may make an
    // audio-only take ready or move its meter.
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
    // The buffer has been processed, but its publication is still waiting on the main thread.
    // Ending the take before the events are drained is what makes it stale.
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
    // Moves the clock so that the new take has a later press than the one whose publication is
    // still queued. A take is running again when it arrives, so checking only for a running take
    // would let it through.
    clock.advance(std::chrono::milliseconds(100));
    startTake();
    testing::drainEvents();
    EXPECT_EQ(dictation.wake(), Dictation::Wake {});
    EXPECT_EQ(view.audioLevel(), 0);
}

// The take switch: how long a take was held decides whether it is read.
TEST_F(CaptureView, ATakeHeldForLessThanAFifthOfASecondIsDroppedAndOneHeldLongerIsRead)
{
    struct Case {
        std::chrono::milliseconds held;
        bool reads;
    };
    // The limit itself counts as long enough: 190 ms is dropped and 200 ms is read.
    for (const Case& c : { Case { std::chrono::milliseconds(190), false },
             Case { std::chrono::milliseconds(200), true }, Case { std::chrono::milliseconds(2000), true } }) {
        SCOPED_TRACE(c.held.count());
        // The job number rises only for takes that are read, so each case compares with the number
        // it began with.
        const int job = dictation.job();
        frontApplication = platform::FrontApplication { 42, QStringLiteral("org.example.Editor") };
        startTake();
        EXPECT_TRUE(dictation.isRecording());
        EXPECT_EQ(view.front(), QStringLiteral("org.example.Editor"));
        EXPECT_TRUE(view.tracking().recording);
        // The snapshot is taken in the background, so the test waits for it instead of checking at
        // once.
        ASSERT_TRUE(testing::waitUntil([&] { return clipboard.reads > 0; })) << "the clipboard is snapshotted";
        EXPECT_FALSE(view.reads());
        clock.advance(c.held);
        EXPECT_EQ(view.reads(), c.reads);
        view.setRecording(false);
        view.frameQueue().sync([] {});
        EXPECT_FALSE(dictation.isRecording());
        EXPECT_FALSE(view.tracking().recording);
        EXPECT_EQ(dictation.job(), c.reads ? job + 1 : job);
        EXPECT_EQ(dictation.isProcessing(), c.reads);
        testing::drainEvents();
        EXPECT_EQ(ended.size(), c.reads ? 1u : 0u) << "only a finished take is handed over";
        ended.clear();
        // Nothing in this fixture completes the handed-over take, so processing is ended by hand
        // and the next case starts idle.
        dictation.setProcessing(false);
        clipboard.reads = 0;
    }
}

TEST_F(CaptureView, ACancelledTakeIsDroppedHoweverLongItWasHeldAndCancellingWhileIdleDoesNothing)
{
    int changes = 0;
    QObject::connect(&view, &CameraView::isRecordingChanged, [&] { ++changes; });
    view.cancel();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(dictation.isRecording());

    startTake();
    clock.advance(std::chrono::seconds(30));
    view.cancel();
    view.frameQueue().sync([] {});
    // One change for the start and one for the cancel. The earlier cancel while idle added none.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(view.isRecording());
    EXPECT_FALSE(view.tracking().recording);
    EXPECT_EQ(dictation.job(), 0);
    EXPECT_FALSE(dictation.isProcessing());
}

TEST_F(CaptureView, TheLiveTestTakesNoClipboardSnapshotAndNamesTheProgramAsTheFrontApplication)
{
    dictation.setTesting(true);
    // Another application is in front, and the live test must still report the program itself.
    frontApplication = platform::FrontApplication { 42, QStringLiteral("org.example.Editor") };
    startTake();
    EXPECT_EQ(view.front(), AppEnvironment::bundleID());
    dictation.setTesting(false);
    view.cancel();
    startTake();
    EXPECT_EQ(view.front(), QStringLiteral("org.example.Editor"));
    // With nothing in front, the name is empty and the Editor of the previous take must not
    // linger.
    frontApplication.reset();
    view.cancel();
    startTake();
    EXPECT_EQ(view.front(), QString()) << "no application in front";
}

TEST_F(CaptureView, AFinishedTakeStillProcessingAfterNinetySecondsIsGivenUp)
{
    startTake();
    clock.advance(std::chrono::seconds(1));
    view.setRecording(false);
    const int job = dictation.job();
    // The give-up timer has to be asleep on the fake clock before the clock moves. Otherwise it
    // could start counting after the jump and never come due.
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() > 0; }));
    // One millisecond short of the limit the take must still be processing, and the next advance
    // reaches the limit exactly.
    clock.advance(CameraView::patience - std::chrono::milliseconds(1));
    testing::drainEvents();
    EXPECT_TRUE(dictation.isProcessing());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing::waitUntil([&] { return !dictation.isProcessing(); }));
    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, Dictation::Unanswered {} }));
    EXPECT_FALSE(dictation.isLatest(job)) << "whatever the take still produces is stale";
    EXPECT_EQ(cues, std::vector<Cue> { Cue::error });

    // A take that ended in time is left alone.
    startTake();
    clock.advance(std::chrono::seconds(1));
    view.setRecording(false);
    const int answered = dictation.job();
    // Processing ends before the limit while the timer is still asleep. When it wakes it must find
    // nothing to give up, so the job number and the single cue stay as they were.
    dictation.setProcessing(false);
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() > 0; }));
    clock.advance(CameraView::patience);
    testing::drainEvents();
    EXPECT_EQ(dictation.job(), answered);
    EXPECT_EQ(cues.size(), 1u);
    EXPECT_TRUE(testing::waitUntil([&] { return ended.size() == 2; })) << "both takes were handed over";
}

// A finished take hands its times, capture mode, audio and hearing chain to
// the end of the take; the camera's wake counts only when the source uses it.
TEST_F(CaptureView, AFinishedTakeHandsOverItsTimesModeAudioAndChain)
{
    using platform::MediaTime;
    struct Case {
        const char16_t* source;
        Dictation::Wake wake;
        const char* mode;
        double first; // after the press, when the first device delivered
        bool audio;
    };
    // 480 samples at 24000 a second are 20 ms of sound, with a constant value so that the
    // handed-over bytes are easy to compare.
    const QByteArray bytes = pcm(std::vector<qint16>(480, 7));
    // The first wake value is the microphone's and the second the camera's; 0 means the device
    // never delivered. The start is the earliest non-zero value the source uses: Auto with 0.25
    // and 0.125 gives 0.125, while Audio with the same pair gives 0.25. With none left the take
    // counts from the press itself.
    for (const Case& c :
        { Case { u"Auto", { 0.25, 0.125 }, "both", 0.125, true }, Case { u"Video", { 0, 0.5 }, "both", 0.5, true },
            Case { u"Auto", { 0, 0 }, "both", 0, false }, Case { u"Audio", { 0.25, 0.125 }, "audio", 0.25, true },
            Case { u"Audio", { 0, 0.5 }, "audio", 0, false } }) {
        SCOPED_TRACE(QString::fromUtf16(c.source).toStdString() + " " + std::to_string(c.first));
        source(c.source);
        frontApplication = platform::FrontApplication { 42, QStringLiteral("org.example.Editor") };
        startTake();
        const double held = view.held();
        // Wake times are set directly, so each case can have its own pair without real devices.
        dictation.setWake(c.wake);
        clock.advance(std::chrono::seconds(1));
        if (c.audio)
            deliver(bytes, MediaTime(24000, 24000));
        const int job = dictation.job();
        view.setRecording(false);
        // The handover is collected across the capture's queues, so it arrives some time after the
        // take was switched off.
        ASSERT_TRUE(testing::waitUntil([&] { return ended.size() == 1; }));
        // A reference into the list, so the list may not be cleared or grow until the checks below
        // are done.
        const EndOfTake::Handover& take = ended.back();
        EXPECT_EQ(take.job, job + 1);
        EXPECT_DOUBLE_EQ(take.held, held);
        EXPECT_DOUBLE_EQ(take.release, held + 1);
        EXPECT_DOUBLE_EQ(take.started, held + c.first);
        EXPECT_TRUE(take.pressedAt.isValid());
        EXPECT_EQ(take.wake, c.wake) << "as it was";
        EXPECT_EQ(take.mode, QString::fromLatin1(c.mode));
        EXPECT_FALSE(take.testing);
        EXPECT_EQ(take.front, QStringLiteral("org.example.Editor"));
        // The addresses are compared because the end of the take must work on the same objects,
        // not on copies.
        EXPECT_EQ(&take.dictation, &dictation);
        EXPECT_EQ(&take.audio, &recognition);
        EXPECT_EQ(take.heard, c.audio);
        EXPECT_EQ(take.pcm, c.audio ? bytes : QByteArray());
        ASSERT_TRUE(take.reading) << "the take's open() at least";
        EXPECT_FALSE(take.usable) << "no mouth crops";
        EXPECT_FALSE(take.take) << "no recogniser cached";
        EXPECT_FALSE(take.movie);
        EXPECT_EQ(take.offset, 0);
        EXPECT_TRUE(view.soundQueue().sync([this] { return view.tracking().audio.isEmpty(); }));
        EXPECT_EQ(view.soundQueue().sync([this] { return view.tracking().reading; }), take.reading)
            << "the next take chains behind it";
        // The hearing work must be finished before the handover is thrown away and the next case
        // begins.
        EXPECT_TRUE(testing::waitUntil([&] { return take.reading->isDone(); }));
        ended.clear();
        dictation.setProcessing(false);
    }
}

TEST(TakeHandover, LipReadingNeedsSixteenMeasuredFramesAndCropsFromASourceWithVideo)
{
    struct Case {
        bool video;
        int frames;
        qsizetype crops;
        bool usable;
    };
    // Frames and crops must each reach 16; 15 of either is too few, and no number of them helps a
    // source without video.
    for (const Case& c : { Case { true, 16, 16, true }, Case { true, 15, 16, false }, Case { true, 16, 15, false },
             Case { false, 16, 16, false }, Case { true, 400, 400, true }, Case { true, 0, 0, false } }) {
        EXPECT_EQ(CameraView::usable(c.video, c.frames, c.crops), c.usable)
            << c.video << " " << c.frames << " " << c.crops;
    }
}

TEST(TakeHandover, TheMovieStartsAtItsFirstFramesPlaceOnTheAudiosTimeLine)
{
    using platform::MediaTime;
    const testing::TemporaryHome home;
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(Qt::red);
    // 21 / 2 puts the first frame at 10.5 s. Against audio starting at 10 s the offset is 0.5, and
    // against audio starting at 11 s it is -0.5.
    const auto movie = Filming::create(platform::BgraFrame::fromImage(image, {}), MediaTime(21, 2));
    ASSERT_TRUE(movie);
    const QList<audioFeed::Run> runs { { MediaTime(10, 1), 480 }, { MediaTime(12, 1), 480 } };
    EXPECT_DOUBLE_EQ(CameraView::offset(movie.get(), runs), 0.5) << "the first run counts";
    EXPECT_DOUBLE_EQ(CameraView::offset(movie.get(), { { MediaTime(11, 1), 480 } }), -0.5)
        << "audio that began after the movie";
    EXPECT_EQ(CameraView::offset(movie.get(), {}), 0) << "no audio";
    EXPECT_EQ(CameraView::offset(nullptr, runs), 0) << "no movie";
}

// The cached lip-reading recogniser, over tiny model folders.
class RecogniserCache : public CaptureView {
protected:
    // The cache belongs to the class and not to a view, so it is emptied before and after each
    // test to keep one test's models from reaching the next.
    RecogniserCache() { CameraView::forgetModels(); }
    ~RecogniserCache() override
    {
        CameraView::forgetModels();
        // Work still in the thread pool may use the model folders. It has to end here, before the
        // base class removes the temporary home.
        QThreadPool::globalInstance()->waitForDone();
    }
    QString folder(const QString& name)
    {
        const QString path = home.path() + u'/' + name;
        testing::writeFolder(path);
        return path;
    }
};

TEST_F(RecogniserCache, LoadsAFolderOnceKeepsItOverAFailingOneAndForgetsIt)
{
    EXPECT_EQ(finish(CameraView::seen(testing::helloWorld(), nullptr)), CameraView::Lips {}) << "nothing cached";
    const QString first = folder(QStringLiteral("first"));
    ASSERT_TRUE(finish(CameraView::warmModels(first)));
    // With the folder gone, a second success can only come from the cache.
    QDir(first).removeRecursively();
    EXPECT_TRUE(finish(CameraView::warmModels(first))) << "the folder is not read again";
    // A load that fails must not disturb what is cached, which the next check shows by still
    // reading with the first model.
    EXPECT_FALSE(finish(CameraView::warmModels(home.path() + QStringLiteral("/missing"))));
    EXPECT_EQ(finish(CameraView::seen(testing::helloWorld(), nullptr)),
        (CameraView::Lips { QStringLiteral("hello world"), QStringLiteral("first") }))
        << "the failed folder left the cached one";

    // The take holds its own share of the recogniser, so forgetting the models empties the cache
    // without pulling the recogniser from under it.
    const std::shared_ptr<VideoTake> running = CameraView::streamingTake();
    ASSERT_TRUE(running);
    CameraView::forgetModels();
    EXPECT_FALSE(CameraView::streamingTake());
    EXPECT_EQ(finish(CameraView::seen(testing::helloWorld(), nullptr)), CameraView::Lips {});
    EXPECT_EQ(finish(CameraView::seen(testing::helloWorld(), running)),
        (CameraView::Lips { QStringLiteral("hello world"), QStringLiteral("first") }))
        << "a running take keeps its recogniser";
}

TEST_F(RecogniserCache, ATakeStreamsToTheCachedRecogniserUnlessTheSourceIsAudio)
{
    ASSERT_TRUE(finish(CameraView::warmModels(folder(QStringLiteral("lips")))));
    struct Case {
        const char16_t* source;
        bool streams;
    };
    for (const Case& c : { Case { u"Auto", true }, Case { u"Audio", false }, Case { u"Video", true } }) {
        source(c.source);
        startTake();
        // The streaming take is set and cleared on the frame queue, so it is read there as well.
        const std::shared_ptr<VideoTake> streaming = view.frameQueue().sync([this] { return view.tracking().video; });
        EXPECT_EQ(streaming != nullptr, c.streams) << QString::fromUtf16(c.source).toStdString();
        stopTake();
        EXPECT_FALSE(view.frameQueue().sync([this] { return view.tracking().video != nullptr; }));
        // A finished take hands its streaming take over.
        startTake();
        // One second is well past the 200 ms limit, so this take is finished and not dropped like
        // the one before.
        clock.advance(std::chrono::seconds(1));
        view.setRecording(false);
        ASSERT_TRUE(testing::waitUntil([&] { return ended.size() == 1; }));
        EXPECT_EQ(ended.back().take != nullptr, c.streams);
        EXPECT_FALSE(view.frameQueue().sync([this] { return view.tracking().video != nullptr; }));
        // Nothing else in the test will finish the streaming take, so it is cancelled before its
        // handover is discarded.
        if (ended.back().take)
            ended.back().take->cancel();
        ended.clear();
        dictation.setProcessing(false);
    }
    CameraView::forgetModels();
    source(u"Auto");
    startTake();
    EXPECT_FALSE(view.frameQueue().sync([this] { return view.tracking().video != nullptr; })) << "nothing cached";
}

platform::CameraFrame litFrame(platform::MediaTime at)
{
    // One even colour that is not black: the frame counts as lit but holds no face.
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(qRgb(40, 80, 120));
    return { platform::BgraFrame::fromImage(image), at };
}

TEST_F(CaptureView, TheFirstAnalysisDrawnInATakeIsTheCamerasWakeUp)
{
    using platform::MediaTime;
    startTake();
    clock.advance(std::chrono::milliseconds(300));
    // The frame goes in on the frame queue and its analysis is drawn on the main thread, so the
    // events are drained after each frame.
    const auto deliverFrame = [this](MediaTime at) {
        view.frameQueue().sync([&] { view.captureOutput(litFrame(at)); });
        testing::drainEvents();
    };
    deliverFrame(MediaTime(0, 30));
    EXPECT_EQ(dictation.wake().camera, 0) << "the first lit frame starts the grid; nothing is analysed yet";
    deliverFrame(MediaTime(1, 30));
    EXPECT_NEAR(dictation.wake().camera, 0.3, 1e-9) << "drawn without a face";
    // Were the wake time written again, it would now read 0.4.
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
        return view.frameQueue().sync([this] {
            const Tracking& t = view.tracking();
            return t.filming && t.grid && t.grid->seconds() - t.filming->start().seconds() > 1;
        });
    };
    // Frames come from a running test camera in real time and not from the fake clock, hence the
    // generous limit for a busy machine.
    ASSERT_TRUE(testing::waitUntil(sampled, std::chrono::seconds(60)));
    std::unique_ptr<Filming> movie;
    std::int64_t filled = 0;
    // Takes the movie out of the take on the frame queue, so no frame can be added during the
    // move. Recording goes off first, and the grid is read before it is reset.
    view.frameQueue().sync([&] {
        Tracking& t = view.tracking();
        t.recording = false;
        // Seconds on the grid times 25 give the number of grid times filled so far: 1.04 s makes
        // 26.
        filled = std::llround((t.grid->seconds() - t.filming->start().seconds()) * 25);
        movie = std::move(t.filming);
        t.held.reset();
        t.grid.reset();
        t.last.reset();
    });
    // The movie has already been moved out, so dropping the take leaves it alone.
    stopTake();
    view.breathe();
    EXPECT_EQ(movie->size(), QSize(1280, 720)) << "the camera's 720p format";
    const std::optional<QString> path = finish(movie->finish());
    ASSERT_TRUE(path);
    const auto file = testing::readMovie(*path);
    ASSERT_TRUE(file);
    // The file is square although the camera's pictures are 1280 wide.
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
        // At 25 pictures a second a time is its index divided by 25, so 0.08 s is picture 2. A
        // fraction would mean a picture off the grid.
        indices << QString::number(time * 25);
        EXPECT_NEAR(time * 25, std::round(time * 25), 1e-9);
        EXPECT_GT(time, previous);
        previous = time;
    }
    const std::string shown = indices.join(u' ').toStdString();
    EXPECT_EQ(file->times.front(), 0) << shown;
    EXPECT_LE(std::int64_t(file->times.size()), filled) << shown;
    EXPECT_GE(file->times.size(), 2U) << shown;
    // Indices start at 0, so the last one stays below the number of grid times filled.
    EXPECT_LT(file->times.back() * 25, double(filled)) << shown;
    // The last picture is shown for one full step, 1 / 25 = 0.04 s.
    EXPECT_NEAR(file->end, file->times.back() + 0.04, 1e-9);
}

TEST_F(CaptureView, FedFramesAreEveryCameraFrameUntilTheFeedIsRemoved)
{
    // Counted on the frame queue and read by the test, so it is atomic. The feed refers to this
    // local, so it has to be removed before the test ends, while the view lives on.
    std::atomic<int> fed = 0;
    view.feed([&fed](const platform::CameraFrame&) { ++fed; });
    for (int i = 0; i < 3; ++i)
        view.frameQueue().sync([&] { view.captureOutput(litFrame({ i, 30 })); });
    view.feed({});
    // The fourth frame passes through the view as before but no longer reaches the removed feed,
    // so the count stays at 3.
    view.frameQueue().sync([&] { view.captureOutput(litFrame({ 3, 30 })); });
    EXPECT_EQ(fed, 3);
}

} // namespace
} // namespace veltrin
