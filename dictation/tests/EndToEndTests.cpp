// One take from the press to the pasted, kept take, with the program's own
// objects assembled as the composition root assembles them: the X11 key
// source and the shortcut monitor, the capture view over GStreamer test
// devices, the Parakeet reader over a tiny model package, the end of the take,
// the cursor pasting into a Widgets application over the test's own X server
// and accessibility bus, and the store. Only the clock is virtual.

#include "core/AppEnvironment.hpp"
#include "dictation/AudioFeed.hpp"
#include "dictation/tests/ActiveWindow.hpp"
#include "dictation/tests/TakeParts.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/dsp/Resampler.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "speech/Parakeet.hpp"
#include "store/Dataset.hpp"
#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/MovieFile.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

constexpr quint8 rightControl = 105;

class CaptureGranted final : public platform::PermissionSystem {
public:
    bool isGranted(platform::Permission permission) override
    {
        return permission != platform::Permission::accessibility
            || platform::PermissionSystem::shared().isGranted(permission);
    }
    void open(const QUrl&) override { }
    bool isSettingsApplication(qint64) override { return false; }
    void activateApplication() override { }
};

// Holds a queue at one of its items until released (at the latest when it goes).
struct Gate {
    std::promise<void> promise;
    bool open = false;
    void hold(platform::SerialQueue& queue)
    {
        queue.async([held = promise.get_future().share()] { held.wait(); });
    }
    void release()
    {
        if (!std::exchange(open, true))
            promise.set_value();
    }
    ~Gate() { release(); }
};

TEST(EndToEnd, AHeldShortcutRecordsATakeThatIsPastedAndKept)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")
        || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
    testing::TemporaryHome home;
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
    const testing::TakeDevices devices;

    // The application in front, its line holding "Hello" with the caret at its end.
    testing::AccessibleApplication fixture;
    ASSERT_TRUE(fixture.started());
    testing::activateWindow(fixture.window());
    fixture.command(QStringLiteral("set line Hello"));
    fixture.command(QStringLiteral("focus line"));
    fixture.command(QStringLiteral("caret line 5"));
    ASSERT_TRUE(waitUntil([&] {
        const auto focused = platform::Accessibility::shared().focused();
        return focused && platform::Accessibility::shared().caret(*focused) == 5;
    }));
    // The user's clipboard, held by another client.
    platform::X11Clipboard user;
    const platform::ClipboardContents users { { "text/plain", "the user's own" } };
    ASSERT_TRUE(user.write(users));

    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected()) << "no XTest on the test's X server";
    keyboard.releaseAll();

    // The objects, in the composition root's order.
    testing::TestRouting routed(platform::Defaults::standard());
    testing::RecordingTelemetry telemetry;
    Dataset dataset(AppEnvironment::supportDirectory());
    std::vector<Cue> cues;
    // The capture hardware is the test's own devices, so its access is granted.
    CaptureGranted permissions;
    testing::TakeParts parts({ routed, dataset, telemetry, [&](Cue cue) { cues.push_back(cue); }, permissions,
        home.path() + QStringLiteral("/parakeet") });
    ASSERT_TRUE(parts.keys.isWatching());
    Dictation& dictation = parts.dictation;
    Capture& camera = parts.camera;
    std::optional<int> finished; // the job of the take that has been kept, counted and checked
    dictation.finished = [&](int job, bool) { finished = job; };

    // The capture's frame queue waits while the press is taken, so the take's
    // first sound and picture come after the press on the virtual clock.
    Gate gate;
    gate.hold(camera.frameQueue());
    keyboard.press(rightControl);
    ASSERT_TRUE(waitUntil([&] { return camera.isRecording(); }, 30s)) << "the press started no take";
    clock.advance(100ms);
    gate.release();
    // The take is ready, and the camera's movie holds pictures.
    ASSERT_TRUE(waitUntil([&] { return dictation.isReady(); }, 60s))
        << "camera " << camera.runs(platform::CaptureKind::camera) << " microphone "
        << camera.runs(platform::CaptureKind::microphone) << " wakes " << dictation.wake().mic << " "
        << dictation.wake().camera;
    ASSERT_TRUE(waitUntil(
        [&] {
            return camera.frameQueue().sync([&] {
                const Tracking& t = camera.tracking();
                return t.filming && t.grid && t.grid->seconds() > t.filming->start().seconds();
            });
        },
        60s))
        << "no pictures filmed";
    // The caret read starts at the release and the paste joins to whatever it
    // has found by then: the take's speech waits behind the hand-offs until
    // the read is over, as it does when a real model takes its time.
    Gate reading;
    reading.hold(camera.handOffs());
    const auto heard = [&] { return camera.soundQueue().sync([&] { return camera.tracking().audio.size(); }); };
    const qsizetype before = heard();
    // The script spells "." only on the reader's second encoder frame, so the
    // take holds two frames of sound before the release.
    constexpr qsizetype twoFrames
        = 2 * Parakeet::frame * audioFeed::rate / platform::Resampler::outputRate * qsizetype(sizeof(qint16));
    ASSERT_TRUE(waitUntil([&] { return heard() > before && heard() >= twoFrames; }))
        << "the take's sound stopped at " << heard() << " bytes";
    clock.advance(1s);
    keyboard.release(rightControl);
    ASSERT_TRUE(waitUntil([&] { return !camera.isRecording(); }, 30s)) << "the release finished no take";
    ASSERT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30s));
    reading.release();
    EXPECT_EQ(cues, (std::vector<Cue> { Cue::start, Cue::finish }));

    ASSERT_TRUE(waitUntil([&] { return fixture.text(QStringLiteral("line")) == QStringLiteral("Hello. World."); }, 60s))
        << fixture.text(QStringLiteral("line")).toStdString();
    // The answer is published after the paste, once the take is kept.
    ASSERT_TRUE(waitUntil([&] { return dictation.answer().has_value(); }, 30s));
    EXPECT_EQ(dictation.answer()->outcome, Dictation::Outcome(Dictation::Words { QStringLiteral("World.") }));
    // The clipboard comes back once the paste's wait is over, on the virtual clock.
    EXPECT_TRUE(waitUntil(
        [&] {
            clock.advance(500ms);
            return user.read([] { return false; }) == users;
        },
        30s));

    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }, 30s));
    EXPECT_EQ(*finished, dictation.answer()->job);
    const QStringList takes = QDir(dataset.samples()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(takes.size(), 1);
    const QString kept = dataset.samples() + QLatin1Char('/') + takes.first();
    EXPECT_TRUE(QFileInfo(kept + QStringLiteral("/audio.wav")).size() > 44);
    const std::optional<testing::MovieFile> movie = testing::readMovie(kept + QStringLiteral("/video.mov"));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->codec, QStringLiteral("h264"));
    EXPECT_FALSE(movie->times.empty());
    EXPECT_TRUE(waitUntil([&] { return !dictation.isProcessing(); }));
}

} // namespace
} // namespace veltrin
