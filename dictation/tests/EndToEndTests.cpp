// One take from the press to the pasted, kept take, with the program's own
// objects assembled as the composition root assembles them: the X11 key
// source and the shortcut monitor, the capture view over GStreamer test
// devices, the Parakeet reader over a tiny model package, the end of the take,
// the cursor pasting into a Widgets application over the test's own X server
// and accessibility bus, and the store. Only the clock is virtual.

#include "core/AppEnvironment.hpp"
#include "dictation/tests/TakeParts.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/core/Defaults.hpp"
#include "store/Dataset.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/MovieFile.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

TEST(EndToEnd, AHeldShortcutRecordsATakeThatIsPastedAndKept)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")
        || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
    testing::TemporaryHome home;
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
    const testing::TakeDevices devices;

    // The line in front holds "Hello"; the user's clipboard is another client's.
    testing::HelloDesk desk;
    ASSERT_EQ(desk.arrange(), "");
    testing::AccessibleApplication& fixture = desk.fixture;

    // The objects, in the composition root's order.
    testing::TestRouting routed(platform::Defaults::standard());
    testing::RecordingTelemetry telemetry;
    Dataset dataset(AppEnvironment::supportDirectory());
    std::vector<Cue> cues;
    // The capture hardware is the test's own devices, so its access is granted.
    testing::CaptureGranted permissions;
    testing::TakeParts parts({ routed, dataset, telemetry, [&](Cue cue) { cues.push_back(cue); }, permissions,
        home.path() + QStringLiteral("/parakeet") });
    ASSERT_TRUE(parts.keys.isWatching());
    Dictation& dictation = parts.dictation;
    std::optional<int> finished; // the job of the take that has been kept, counted and checked
    dictation.finished = [&](int job, bool) { finished = job; };

    ASSERT_EQ(parts.holdAndRelease(desk.keyboard, clock), "");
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
            return desk.user.read([] { return false; }) == desk.users;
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
