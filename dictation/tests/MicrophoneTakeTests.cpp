// Takes through the real microphone pipeline, ended as the program ends
// them: a microphone that gives nothing, and one that answers before the
// take's reset has reached the sound queue.

#include "dictation/tests/CaptureFixture.hpp"
#include "tests/support/LogCapture.hpp"

#include <QDir>

#include <gtest/gtest.h>

namespace veltrin::testing {
namespace {

using namespace std::chrono_literals;
using Verb = RecordingTelemetry::Verb;

// Only records of the log verb come back, in the order they were recorded, so the tests below can
// count log lines whatever else the take reports.
std::vector<RecordingTelemetry::Record> logs(const RecordingTelemetry& telemetry)
{
    std::vector<RecordingTelemetry::Record> lines;
    for (const auto& record : telemetry.records()) {
        if (record.verb == Verb::log)
            lines.push_back(record);
    }
    return lines;
}

// One row of the table. An empty `microphone` plugs no device at all, and then `runs` is false,
// because there is nothing to start.
struct Unheard {
    const char* name;
    std::optional<QString> microphone; // the device plugged, if any
    bool runs; // the microphone session runs during the take
    QString says;
    TelemetrySink::Properties logged;
    QString written; // on the program's log
};

// The fixture supplies the pipeline and the table row supplies the case, so both bases are needed
// for `GetParam` to work beside the fixture's members.
class SilentMicrophone : public CaptureView, public ::testing::WithParamInterface<Unheard> { };

TEST_P(SilentMicrophone, ATakeItGaveNothingSaysSoOnceAndKeepsNoSound)
{
    const Unheard& c = GetParam();
    if (c.microphone) {
        TestDevice silent = TestDevices::silentMicrophone(*c.microphone, *c.microphone);
        silent.isDefault = true;
        devices.plug(silent);
    }
    source(u"Audio");
    end.ends = true;
    // The capture begins before the press, so a line written at any point of the take is counted
    // below.
    const LogCapture written;

    takes.setRecording(true);
    EXPECT_EQ(view.runs(CaptureKind::microphone), c.runs) << "a silent source starts like any other";
    clock.advance(1s);
    takes.setRecording(false);
    // The answer arrives after the release has returned. Everything checked below is settled by
    // it, so the wait has to come first.
    ASSERT_TRUE(waitUntil([&] { return dictation.answer().has_value(); }));

    EXPECT_FALSE(dictation.isProcessing());
    EXPECT_EQ(dictation.completion(), DictationCompletion { c.says });
    EXPECT_EQ(dictation.answer()->outcome, Dictation::Outcome(Dictation::Unrecorded {}));
    const auto lines = logs(telemetry);
    ASSERT_EQ(lines.size(), 1u) << "one line, and no failed start";
    EXPECT_EQ(lines[0].name, QStringLiteral("microphone gave no sound"));
    EXPECT_EQ(lines[0].level, TelemetrySink::Level::error);
    EXPECT_EQ(lines[0].properties, c.logged);
    // The log may carry unrelated lines, so only those with this opening are kept. Comparing with
    // a list of one fails on a missing line as well as on a repeated one.
    QStringList said;
    for (const LogLine& line : written.lines()) {
        if (line.message.startsWith(QStringLiteral("microphone gave no sound")))
            said.append(line.message);
    }
    EXPECT_EQ(said, QStringList { c.written }) << "once, on the program's log";
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].heard);
    EXPECT_TRUE(ended[0].pcm.isEmpty());
    EXPECT_TRUE(QDir(dataset.samples()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) << "nothing kept";
}

INSTANTIATE_TEST_SUITE_P(Takes, SilentMicrophone,
    ::testing::Values(
        Unheard { "Silent", QStringLiteral("Desk Microphone"), true, QStringLiteral("No sound from “Desk Microphone”"),
            { { QStringLiteral("microphone"), QStringLiteral("Desk Microphone") } },
            QStringLiteral("microphone gave no sound: “Desk Microphone”") },
        Unheard { "None", std::nullopt, false, QStringLiteral("No microphone found"), {},
            QStringLiteral("microphone gave no sound: no microphone found") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureView, ATakeWhoseMicrophoneAnswersAtOnceKeepsItsSoundFromThePress)
{
    devices.plug(defaultMicrophone(QStringLiteral("Mic")));
    source(u"Audio");
    end.ends = true;

    // The take's reset waits behind the frame queue while the microphone,
    // started by the press, already delivers.
    Gate gate;
    // The frame queue must be held before the press. Otherwise the reset could run at once and no
    // sound would come ahead of it.
    gate.hold(view.frameQueue());
    takes.setRecording(true);
    // The tracking's sound state is read in a job on the sound queue, so it cannot change during
    // the copy.
    auto early = [this] { return view.soundQueue().sync([this] { return view.tracking().early; }); };
    ASSERT_TRUE(waitUntil([&] { return early().size() >= 3; }));
    // Copied while the gate is still closed: the early buffers are gone once the reset has run.
    const platform::SoundBuffer first = early().front().first;
    gate.release();
    // This empty job stands behind the reset on the frame queue, so the reset has run when it
    // returns. The read below then queues behind whatever the reset sent to the sound queue.
    view.frameQueue().sync([] {});

    // All three values are taken in one job, so they describe the same moment although the
    // microphone keeps delivering.
    const auto [runs, audio, waiting] = view.soundQueue().sync([this] {
        const Tracking& t = view.tracking();
        return std::tuple(t.runs, t.audio, t.early.size());
    });
    ASSERT_EQ(runs.size(), 1) << "one contiguous stretch from the first buffer on";
    EXPECT_EQ(runs[0].at, first.at);
    EXPECT_TRUE(audio.startsWith(first.bytes));
    EXPECT_EQ(waiting, 0u);

    clock.advance(1s);
    takes.setRecording(false);
    ASSERT_TRUE(waitUntil([&] { return dictation.answer().has_value(); }));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].heard);
    EXPECT_FALSE(ended[0].unheard);
    // Later buffers follow the first one, so only the beginning of the sound is compared.
    EXPECT_TRUE(ended[0].pcm.startsWith(first.bytes));
    EXPECT_EQ(dictation.completion(), std::nullopt);
    EXPECT_TRUE(logs(telemetry).empty());
}

} // namespace
} // namespace veltrin::testing
