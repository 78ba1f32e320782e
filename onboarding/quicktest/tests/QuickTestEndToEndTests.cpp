// The quick test over a real take: the program's take path assembled as the
// end-to-end take test assembles it (the X11 key source and the shortcut
// monitor, the capture over GStreamer test devices, the Parakeet reader over
// a tiny package, the end of the take, the cursor over the test's own X
// server and accessibility bus), with the dictation testing as the speaking
// step makes it. A held right Control spells the phrase: the test passes it
// once, nothing is pasted and the user's clipboard stays. Then the second
// phrase is mouthed in silence and read from the lips: the test passes it
// and stands once the phrase's line has played. Only the clock is virtual.

#include "onboarding/quicktest/LiveTest.hpp"
#include "onboarding/quicktest/QuickTest.hpp"

#include "core/AppEnvironment.hpp"
#include "core/SpokenLanguage.hpp"
#include "dictation/AudioFeed.hpp"
#include "dictation/Capture.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/EndOfTake.hpp"
#include "dictation/Hotkey.hpp"
#include "dictation/Surroundings.hpp"
#include "dictation/TakeSwitch.hpp"
#include "dictation/tests/ActiveWindow.hpp"
#include "dictation/tests/FaceFixture.hpp"
#include "dictation/tests/TakeParts.hpp"
#include "formatting/FormatModel.hpp"
#include "formatting/SendIt.hpp"
#include "lipreading/VideoReader.hpp"
#include "lipreading/VideoRecognition.hpp"
#include "lipreading/tests/FaceModels.hpp"
#include "lipreading/tests/VideoFolders.hpp"
#include "models/Models.hpp"
#include "models/tests/ScriptedDownloader.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/dsp/Resampler.hpp"
#include "platform/input/KeyPoster.hpp"
#include "platform/input/XInputKeySource.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Parakeet.hpp"
#include "speech/tests/ParakeetScript.hpp"
#include "store/Dataset.hpp"
#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/MovieFile.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/TestDevices.hpp"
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

// A Parakeet package that hears nothing: every frame gives the blank.
testing::ParakeetScript nothingSpoken()
{
    testing::ParakeetScript script;
    script.vocabulary = { { QStringLiteral("1"), QStringLiteral("Everything works") } };
    return script;
}

// A lip-reading folder that reads "everything works" from any take of its
// shortest length or more: its encoder gives the reading weights' grey 150
// (piece 1, "▁everything") on the first step, 200 (piece 2, "▁works") on
// the second and dark steps after them, whatever the crops hold.
void writeMouthedPhrase(const QString& folder)
{
    const QByteArray word = "\xe2\x96\x81"; // the mark before a word
    QByteArray pieces;
    for (int id = 0; id < 1024; ++id)
        pieces += (id == 1 ? word + "everything" : id == 2 ? word + "works" : "p" + QByteArray::number(id)) + '\n';
    testing::writeFolder(folder, testing::readingWeights(), pieces);
    const auto level = [](int grey) { return VideoRecognition::levels()[std::size_t(grey)]; };
    testing::TestModel encoder = testing::encoder();
    encoder.source = QStringLiteral(R"(
def run(self, x: Dict[str, Tensor], length: int) -> Dict[str, Tensor]:
    steps = (x["windows"].size(1) + 1) // 2
    levels = torch.full([steps], float(%1))
    levels[0] = float(%2)
    levels[1] = float(%3)
    columns = torch.stack([levels, levels], 1).repeat(1, 320).unsqueeze(0)
    ctc = torch.full([1, steps], 1024).int()
    return {"projected": columns, "ctc": ctc}
)")
                         .arg(level(0))
                         .arg(level(150))
                         .arg(level(200))
        + encoder.source.mid(encoder.source.indexOf(QStringLiteral("\ndef f")));
    const QString graph = folder + QStringLiteral("/FastEncoder.mlmodelc");
    QDir(graph).removeRecursively();
    testing::writeCompiled(graph, encoder);
}

TEST(QuickTestEndToEnd, ASpokenTakeThenASilentOnePassTheTestAndPasteNothing)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")
        || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
    testing::TemporaryHome home;
    const QString support = AppEnvironment::supportDirectory(); // read before the bundle is replaced
    testing::ModelBundle bundle;
    bundle.put(QStringLiteral("BlazeFace"), testing::faceDetector());
    bundle.put(QStringLiteral("FaceMesh"), testing::scriptedMesh(testing::faceLandmarks(), { 1 }));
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
    Dataset dataset(support);
    std::vector<Cue> cues;
    // The capture hardware is the test's own devices, so its access is granted.
    testing::CaptureGranted permissions;
    testing::TakeParts parts({ routed, dataset, telemetry, [&](Cue cue) { cues.push_back(cue); }, permissions,
        home.path() + QStringLiteral("/parakeet"), testing::spelling(QStringLiteral("Everything works")) });
    ASSERT_TRUE(parts.keys.isWatching());
    Dictation& dictation = parts.dictation;
    Capture& camera = parts.camera;
    std::optional<int> finished; // the job of the take that has been kept, counted and checked
    dictation.finished = [&](int job, bool) { finished = job; };

    // The speaking step as the onboarding enters it: takes are answered, not
    // inserted, and the test judges only the takes after its start.
    dictation.setTesting(true);
    camera.setWarm(true);
    QuickTest test;
    test.start({ QStringLiteral("everything works"), QStringLiteral("everything works") }, dictation.job());
    LiveTest live(test, dictation, camera, QStringLiteral("Right Ctrl"), FaceTracker::Models::bundled());
    int passes = 0;
    live.passed = [&] { ++passes; };

    ASSERT_EQ(parts.holdAndRelease(desk.keyboard, clock), "");
    EXPECT_EQ(cues, (std::vector<Cue> { Cue::start, Cue::finish }));

    ASSERT_TRUE(waitUntil([&] { return !test.rights().isEmpty(); }, 60s))
        << "answer " << (dictation.answer() ? "given" : "none");
    EXPECT_EQ(test.rights(), QStringList { QStringLiteral("everything works") });
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(live.phaseKind(), TakeLine::Kind::right);
    // The clipboard is the user's, and nothing reached the line in front.
    EXPECT_TRUE(waitUntil(
        [&] {
            clock.advance(500ms);
            return desk.user.read([] { return false; }) == desk.users;
        },
        30s));
    EXPECT_EQ(fixture.text(QStringLiteral("line")), QStringLiteral("Hello"));
    // A test take is kept too (its movie written) but never counted as
    // finished; the objects go only after the keep.
    ASSERT_TRUE(waitUntil([&] { return dictation.kept() == 1; }, 30s));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(waitUntil([&] { return !dictation.isProcessing(); }));
    live.lineStood();
    EXPECT_EQ(test.shown(), 1);

    constexpr quint8 rightControl = 105;
    // Then the second phrase, mouthed in silence: the speech package spells
    // nothing, and a tiny lip-reading folder reads the scripted face. The
    // line of that phrase plays on the virtual clock, as the view's does.
    const QString quiet = home.path() + QStringLiteral("/parakeet-quiet");
    testing::writeParakeet(quiet, nothingSpoken());
    testing::finish(
        parts.audio.use(quiet, platform::ComputeUnits::cpuOnly, Engine::parakeet, QStringLiteral("audio/v3")));
    const QString lips = home.path() + QStringLiteral("/lips");
    writeMouthedPhrase(lips);
    ASSERT_TRUE(testing::finish(parts.reader.warm(lips)));
    TakeLine line;
    const auto follow = [&] {
        line.setPhrase(live.phrase());
        line.setPhase(live.phase());
    };
    follow();
    QObject::connect(&live, &LiveTest::lineChanged, &line, follow);
    QObject::connect(&line, &TakeLine::stood, &live, &LiveTest::lineStood);

    testing::Gate silentGate;
    silentGate.hold(camera.frameQueue());
    desk.keyboard.press(rightControl);
    ASSERT_TRUE(waitUntil([&] { return camera.isRecording(); }, 30s)) << "the press started no second take";
    clock.advance(100ms);
    silentGate.release();
    ASSERT_TRUE(waitUntil([&] { return dictation.isReady(); }, 60s));
    // Enough of the mouth for a reading.
    ASSERT_TRUE(waitUntil(
        [&] {
            return camera.frameQueue().sync([&] {
                const Cutting& cutting = camera.tracking().cutting;
                return cutting.measuredFrames() >= VideoRecognition::shortest
                    && cutting.cropped().size() >= VideoRecognition::shortest;
            });
        },
        60s))
        << "no mouth crops";
    clock.advance(1s);
    desk.keyboard.release(rightControl);
    ASSERT_TRUE(waitUntil([&] { return !camera.isRecording(); }, 30s)) << "the release finished no second take";

    ASSERT_TRUE(waitUntil([&] { return test.rights().size() == 2; }, 60s))
        << "answer " << (dictation.answer() ? "given" : "none");
    EXPECT_EQ(test.rights(), QStringList(2, QStringLiteral("everything works")));
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(live.phaseKind(), TakeLine::Kind::right);
    EXPECT_FALSE(test.stood()) << "before the line has played";
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(50ms);
        return test.stood();
    }));
    EXPECT_TRUE(test.isPassed());
    EXPECT_EQ(fixture.text(QStringLiteral("line")), QStringLiteral("Hello"));
    ASSERT_TRUE(waitUntil([&] { return dictation.kept() == 2; }, 30s));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(waitUntil([&] { return !dictation.isProcessing(); }));
    parts.reader.forget();
}

} // namespace
} // namespace veltrin
