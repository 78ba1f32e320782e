#include "dictation/CameraView.hpp"

#include "dictation/Cursor.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/Filming.hpp"
#include "dictation/Surroundings.hpp"
#include "formatting/FormatModel.hpp"
#include "models/tests/ScriptedDownloader.hpp"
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
        const std::lock_guard lock(m_log.mutex);
        m_log.calls.push_back(QStringLiteral("open"));
        m_log.opened.push_back(m_log.samples.size());
    }
    void learn(const QStringList&) override { }
    void prompt(const std::optional<QString>&) override { }
    void hear(std::span<const float> samples) override
    {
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

QByteArray pcm(std::vector<qint16> samples)
{
    QByteArray bytes(qsizetype(2 * samples.size()), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], bytes.data() + 2 * i);
    return bytes;
}

class CaptureView : public ::testing::Test {
protected:
    CaptureView()
        : devices(TestDevices::install())
    {
        finish(recognition.use(QStringLiteral("/models/scripted"), platform::ComputeUnits::cpuOnly, Engine::parakeet,
            QStringLiteral("scripted")));
    }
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

    void source(const char16_t* raw) { ASSERT_TRUE(defaults.set(QStringLiteral("source"), QString::fromUtf16(raw))); }

    bool runs(bool camera, bool microphone)
    {
        return view.runs(CaptureKind::camera) == camera && view.runs(CaptureKind::microphone) == microphone;
    }

    // What the take switch does at a take's start, on the capture's queues.
    void startTake(double press)
    {
        view.isRecording = true;
        view.held = press;
        dictation.setRecording(true);
        view.frameQueue().sync([this] {
            Tracking& t = view.tracking();
            t.listening = true;
            view.soundQueue().sync([&] {
                t.forgetSound();
                t.open(recognition, view.handOffs());
            });
            t.recording = true;
        });
    }

    void stopTake()
    {
        view.isRecording = false;
        view.frameQueue().sync([this] {
            view.tracking().recording = false;
            view.tracking().listening = false;
        });
    }

    // One microphone buffer, as the session hands it over.
    void deliver(const QByteArray& bytes, platform::MediaTime at)
    {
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
    FormatModel formatModel { downloader, formatting, telemetry, defaults, home.path() + QStringLiteral("/format") };
    platform::SerialQueue pasting { QStringLiteral("cursor.paste") };
    Cursor cursor { {}, pasting };
    CameraView view { dictation, recognition, surroundings, formatModel, cursor, telemetry,
        { list, permissions, defaults } };
};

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

    view.wake();
    EXPECT_TRUE(runs(true, true)) << "woken with nothing active";
    view.breathe();
    EXPECT_TRUE(runs(false, false)) << "until the next breathe";

    view.isRecording = true;
    view.breathe();
    EXPECT_TRUE(runs(true, true)) << "a take";
    source(u"Audio");
    view.breathe();
    EXPECT_TRUE(runs(false, true)) << "an audio-only take";
    view.isRecording = false;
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
    EXPECT_EQ(devices.opened(first), 1) << "one input for the same device";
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
        broken.source = QStringLiteral("filesrc location=/nonexistent/veltrin");
        devices.plug(broken);
    }
    view.wake();
    EXPECT_TRUE(runs(false, false));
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
    EXPECT_EQ(CameraView::format(device), jpeg);
    device.formats = { small, slow };
    EXPECT_FALSE(CameraView::format(device)) << "the camera keeps its own format";
}

TEST_F(CaptureView, BuffersReachTheRecogniserInCaptureOrderAfterThePreviousTake)
{
    using platform::MediaTime;
    // Two takes of a rising ramp: heard in order, it keeps rising.
    int next = 0;
    for (int take = 0; take < 2; ++take) {
        startTake(1);
        for (int buffer = 0; buffer < 20; ++buffer) {
            std::vector<qint16> samples(240);
            for (qint16& s : samples)
                s = qint16(next++);
            deliver(pcm(samples), MediaTime(qint64(buffer) * 240, 24000));
        }
        stopTake();
    }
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
    log.opened.push_back(log.samples.size());
    for (int take = 0; take < 2; ++take) {
        for (std::size_t i = log.opened[take] + 200; i < log.opened[take + 1]; ++i)
            ASSERT_GT(log.samples[i], log.samples[i - 1] - 0.002f) << "sample " << i;
    }
}

TEST_F(CaptureView, AudioIsKeptInRunsAndMeasured)
{
    using platform::MediaTime;
    deliver(pcm(std::vector<qint16>(240, 9000)), MediaTime(0, 24000));
    EXPECT_TRUE(view.soundQueue().sync([this] { return view.tracking().audio.isEmpty(); })) << "no take, no audio";
    startTake(1);
    clock.advance(std::chrono::milliseconds(2000));
    std::vector<qint16> tone(1024);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = qint16(std::lround(12000 * std::sin(i * 0.2)));
    deliver(pcm(tone), MediaTime(24000, 24000));
    deliver(pcm(tone), MediaTime(24000 + 1024, 24000));
    deliver(pcm(tone), MediaTime(24000 + 3000, 24000));
    const auto [audio, runs, bands, level] = view.soundQueue().sync([this] {
        const Tracking& t = view.tracking();
        return std::tuple(t.audio, t.runs, t.bands, t.level);
    });
    EXPECT_EQ(audio, pcm(tone) + pcm(tone) + pcm(tone));
    EXPECT_EQ(runs, QList<audioFeed::Run>({ { MediaTime(24000, 24000), 2048 }, { MediaTime(27000, 24000), 1024 } }));
    EXPECT_NEAR(level, 0.875 * audioFeed::volume(pcm(tone)), 1e-12) << "three rises by halves";
    EXPECT_GT(*std::max_element(bands.begin(), bands.end()), 0.1);

    // The finish takes the take's audio, runs and chain, and forgets the rest.
    const auto [handover, left] = view.soundQueue().sync([this] {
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
    startTake(seconds());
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
    EXPECT_NEAR(dictation.level(), (0.6 - 0.08) / 0.6, 1e-12);

    clock.advance(std::chrono::milliseconds(100));
    deliver(pcm(std::vector<qint16>(240, 30000)), MediaTime(0, 24000));
    testing::drainEvents();
    EXPECT_NEAR(dictation.wake().mic, 0.35, 1e-9);
    const auto blend = ActivityBands::blend(view.audioBands(), view.videoBands());
    EXPECT_EQ(dictation.bands(), QList<double>(blend.bands.begin(), blend.bands.end()));
    EXPECT_NEAR(
        dictation.level(), (0.6 - 0.08) / 0.6 * (1 - blend.audioShare) + blend.audioShare * view.audioLevel(), 1e-12);
    EXPECT_LT(blend.audioShare, 1);
}

TEST_F(CaptureView, WithTheAudioSourceOnlyTheMicrophoneCounts)
{
    using platform::MediaTime;
    source(u"Audio");
    startTake(seconds());
    clock.advance(std::chrono::milliseconds(100));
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
    startTake(seconds());
    clock.advance(std::chrono::milliseconds(100));
    // Queued while the take ran, published after it was switched off.
    deliver(pcm(std::vector<qint16>(240, 20000)), MediaTime(0, 24000));
    stopTake();
    testing::drainEvents();
    EXPECT_EQ(dictation.wake(), Dictation::Wake {});
    EXPECT_EQ(view.audioLevel(), 0);

    // Queued for a take whose press came before the current one's.
    startTake(seconds());
    clock.advance(std::chrono::milliseconds(100));
    deliver(pcm(std::vector<qint16>(240, 20000)), MediaTime(2400, 24000));
    view.held = seconds() + 1; // a newer press, as a new take sets it
    testing::drainEvents();
    EXPECT_EQ(dictation.wake(), Dictation::Wake {});
    EXPECT_EQ(view.audioLevel(), 0);
}

platform::CameraFrame litFrame(platform::MediaTime at)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(qRgb(40, 80, 120));
    return { platform::BgraFrame::fromImage(image), at };
}

TEST_F(CaptureView, TheFirstAnalysisDrawnInATakeIsTheCamerasWakeUp)
{
    using platform::MediaTime;
    startTake(seconds());
    clock.advance(std::chrono::milliseconds(300));
    const auto deliverFrame = [this](MediaTime at) {
        view.frameQueue().sync([&] { view.captureOutput(litFrame(at)); });
        testing::drainEvents();
    };
    deliverFrame(MediaTime(0, 30));
    EXPECT_EQ(dictation.wake().camera, 0) << "the first lit frame starts the grid; nothing is analysed yet";
    deliverFrame(MediaTime(1, 30));
    EXPECT_NEAR(dictation.wake().camera, 0.3, 1e-9) << "drawn without a face";
    clock.advance(std::chrono::milliseconds(100));
    deliverFrame(MediaTime(2, 30));
    EXPECT_NEAR(dictation.wake().camera, 0.3, 1e-9) << "later analyses leave it";
    EXPECT_TRUE(view.layers().tile->value(u"hidden").toBool());
    stopTake();
}

TEST_F(CaptureView, ATakeOnA30FrameCameraIsFilmedAt25)
{
    devices.plug(TestDevices::camera(QStringLiteral("usb-1"), QStringLiteral("Cam")));
    startTake(seconds());
    view.breathe();
    // Over a second of the take's grid.
    const auto sampled = [this] {
        return view.frameQueue().sync([this] {
            const Tracking& t = view.tracking();
            return t.filming && t.grid && t.grid->seconds() - t.filming->start().seconds() > 1;
        });
    };
    ASSERT_TRUE(testing::waitUntil(sampled, std::chrono::seconds(60)));
    std::unique_ptr<Filming> movie;
    std::int64_t filled = 0;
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
    EXPECT_LE(std::int64_t(file->times.size()), filled) << shown;
    EXPECT_GE(file->times.size(), 2U) << shown;
    EXPECT_LT(file->times.back() * 25, double(filled)) << shown;
    EXPECT_NEAR(file->end, file->times.back() + 0.04, 1e-9);
}

TEST_F(CaptureView, FedFramesAreEveryCameraFrameUntilTheFeedIsRemoved)
{
    std::atomic<int> fed = 0;
    view.feed([&fed](const platform::CameraFrame&) { ++fed; });
    for (int i = 0; i < 3; ++i)
        view.frameQueue().sync([&] { view.captureOutput(litFrame({ i, 30 })); });
    view.feed({});
    view.frameQueue().sync([&] { view.captureOutput(litFrame({ 3, 30 })); });
    EXPECT_EQ(fed, 3);
}

} // namespace
} // namespace veltrin
