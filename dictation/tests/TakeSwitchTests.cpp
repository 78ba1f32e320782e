// The take switch over the capture: which takes are read, what a finished
// take hands over, the watchdog, and the streaming lip-reading take.

#include "dictation/tests/CaptureFixture.hpp"

#include "core/AppEnvironment.hpp"
#include "lipreading/VideoTake.hpp"
#include "lipreading/tests/VideoFolders.hpp"
#include "platform/concurrency/Continuation.hpp"

#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

namespace veltrin::testing {
namespace {

// The take switch: how long a take was held decides whether it is read.
TEST_F(CaptureView, ATakeHeldForLessThanAFifthOfASecondIsDroppedAndOneHeldLongerIsRead)
{
    struct Case {
        std::chrono::milliseconds held;
        bool reads;
    };
    // The limit itself counts as long enough: 190 ms is dropped, exactly 200 ms is read.
    for (const Case& c : { Case { std::chrono::milliseconds(190), false },
             Case { std::chrono::milliseconds(200), true }, Case { std::chrono::milliseconds(2000), true } }) {
        SCOPED_TRACE(c.held.count());
        // Taken anew in each round, because a take that is read raises the number and a dropped
        // one leaves it alone.
        const int job = dictation.job();
        frontApplication = platform::FrontApplication { 42, QStringLiteral("org.example.Editor") };
        startTake();
        EXPECT_TRUE(dictation.isRecording());
        EXPECT_EQ(takes.front(), QStringLiteral("org.example.Editor"));
        EXPECT_TRUE(view.tracking().recording);
        // The snapshot is not taken within the press itself, so the test waits for it. The counter
        // is reset at the end of each round, or the next round would pass on an old read.
        ASSERT_TRUE(testing::waitUntil([&] { return clipboard.reads > 0; })) << "the clipboard is snapshotted";
        EXPECT_FALSE(takes.reads());
        clock.advance(c.held);
        // The answer changes while the shortcut is still held, as soon as the virtual clock has
        // moved far enough; it does not wait for the release.
        EXPECT_EQ(takes.reads(), c.reads);
        takes.setRecording(false);
        EXPECT_EQ(end.inEnd(), c.reads ? 1 : 0) << "a finished take is in its end from its release on";
        // An empty item run in sync returns only after the work queued before it, so the tracking
        // state checked below is settled.
        view.frameQueue().sync([] {});
        EXPECT_FALSE(dictation.isRecording());
        EXPECT_FALSE(view.tracking().recording);
        EXPECT_EQ(dictation.job(), c.reads ? job + 1 : job);
        EXPECT_EQ(dictation.isProcessing(), c.reads);
        // Lets posted events run, so that a dropped take which was handed over by mistake would
        // show up in the list.
        testing::drainEvents();
        EXPECT_EQ(ended.size(), c.reads ? 1u : 0u) << "only a finished take is handed over";
        EXPECT_EQ(end.inEnd(), c.reads ? 1 : 0) << "with the take";
        // The count of takes in their end lasts as long as the handover does: destroying it here
        // brings inEnd() back to 0.
        ended.clear();
        EXPECT_EQ(end.inEnd(), 0);
        // No end of a take answers in this test, so it ends the processing itself before the next
        // round.
        dictation.setProcessing(false);
        clipboard.reads = 0;
    }
}

TEST_F(CaptureView, ACancelledTakeIsDroppedHoweverLongItWasHeldAndCancellingWhileIdleDoesNothing)
{
    int changes = 0;
    QObject::connect(&takes, &TakeSwitch::isRecordingChanged, [&] { ++changes; });
    takes.cancel();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(dictation.isRecording());

    startTake();
    // Far beyond the fifth of a second, so only the cancelling can be what drops the take.
    clock.advance(std::chrono::seconds(30));
    takes.cancel();
    view.frameQueue().sync([] {});
    // One change for the start and one for the cancel; the idle cancel above added none.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(takes.isRecording());
    EXPECT_FALSE(view.tracking().recording);
    EXPECT_EQ(dictation.job(), 0);
    EXPECT_FALSE(dictation.isProcessing());
}

TEST_F(CaptureView, TheLiveTestTakesNoClipboardSnapshotAndNamesTheProgramAsTheFrontApplication)
{
    dictation.setTesting(true);
    frontApplication = platform::FrontApplication { 42, QStringLiteral("org.example.Editor") };
    startTake();
    EXPECT_EQ(takes.front(), AppEnvironment::bundleID());
    // The next press must name the editor again, which shows that the mode is looked at for each
    // take.
    dictation.setTesting(false);
    takes.cancel();
    startTake();
    EXPECT_EQ(takes.front(), QStringLiteral("org.example.Editor"));
    frontApplication.reset();
    takes.cancel();
    startTake();
    EXPECT_EQ(takes.front(), QString()) << "no application in front";
}

TEST_F(CaptureView, AFinishedTakeStillProcessingAfterNinetySecondsIsGivenUp)
{
    startTake();
    clock.advance(std::chrono::seconds(1));
    takes.setRecording(false);
    // Read after the release, since finishing the take is what gives it its number.
    const int job = dictation.job();
    // The watchdog has to be asleep on the virtual clock before the clock moves, or its wait would
    // be counted from the later time.
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() > 0; }));
    // One millisecond short of the limit the take must still be processing; the last millisecond
    // is added below.
    clock.advance(TakeSwitch::patience - std::chrono::milliseconds(1));
    testing::drainEvents();
    EXPECT_TRUE(dictation.isProcessing());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing::waitUntil([&] { return !dictation.isProcessing(); }));
    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, Dictation::Unanswered {} }));
    // Giving up also outdates the job number, so that a late result can be told from a current
    // one.
    EXPECT_FALSE(dictation.isLatest(job)) << "whatever the take still produces is stale";
    EXPECT_EQ(cues, std::vector<Cue> { Cue::error });

    // A take that ended in time is left alone.
    startTake();
    clock.advance(std::chrono::seconds(1));
    takes.setRecording(false);
    const int answered = dictation.job();
    dictation.setProcessing(false);
    // The watchdog sleeps on even though the take has already ended. Its waking must then change
    // nothing: no new job number and no second error cue.
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() > 0; }));
    clock.advance(TakeSwitch::patience);
    testing::drainEvents();
    EXPECT_EQ(dictation.job(), answered);
    EXPECT_EQ(cues.size(), 1u);
    EXPECT_TRUE(testing::waitUntil([&] { return ended.size() == 2; })) << "both takes were handed over";
}

// A take the watchdog gave up stays given up: when its recognition answers at
// last, it pastes, publishes and keeps nothing.
TEST_F(CaptureView, ATakeTheWatchdogGaveUpNeverPastesWhenItsRecognitionAnswersLate)
{
    // Stands for a recogniser that hangs: the reading below stays suspended on it until the test
    // resumes it. It is declared before the end of the take that uses it, so it is destroyed after
    // it.
    platform::Continuation<AudioRecognition::Reading> late;
    // Atomic because the reading may be started on another thread than the one that waits for it.
    std::atomic<bool> asked = false;
    // The fixture serves as the parts here, since its members bear the names that
    // endOfTakeServices asks for. Only the reading and the cue player are replaced.
    EndOfTake slow(endOfTakeServices(*this,
        { .read = [&late, &asked](AudioRecognition&) -> QCoro::Task<AudioRecognition::Reading> {
             asked = true;
             co_return co_await late;
         },
            .play = [this](Cue cue) { cues.push_back(cue); } }));
    startTake();
    clock.advance(std::chrono::seconds(1));
    takes.setRecording(false);
    const int job = dictation.job();
    ASSERT_TRUE(testing::waitUntil([&] { return ended.size() == 1; }));
    // The fixture's own end merely collects handovers, so the test moves this one out and starts
    // the real end with it.
    EndOfTake::Handover take = std::move(ended.front());
    ended.clear();
    // No device delivered sound during this take, so the test supplies 4800 samples and marks them
    // as heard.
    take.heard = true;
    take.pcm = pcm(std::vector<qint16>(4800, 7));
    const platform::TaskHandle task = slow.start(std::move(take));
    // The take must be waiting inside its recognition before time runs out; otherwise the late
    // answer would not be what is tested.
    ASSERT_TRUE(testing::waitUntil([&] { return asked.load(); }));

    clock.advance(TakeSwitch::patience);
    ASSERT_TRUE(testing::waitUntil([&] { return !dictation.isProcessing(); }));
    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, Dictation::Unanswered {} }));
    late.resume(AudioRecognition::Reading {
        QStringLiteral("hello there"), QStringLiteral("hello there"), QStringLiteral("audio/v3") });
    ASSERT_TRUE(testing::waitUntil([&] { return task.isFinished(); }));
    // Waits for work on the paste queue, and then for posted events, so that the checks for
    // nothing pasted or published do not pass merely by coming too early.
    pasting.sync([] {});
    testing::drainEvents();
    EXPECT_EQ(keys.pastes, 0);
    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, Dictation::Unanswered {} }));
    EXPECT_FALSE(dictation.completion());
    EXPECT_EQ(cues, std::vector<Cue> { Cue::error });
    EXPECT_TRUE(dataset.page(std::nullopt).isEmpty());
    EXPECT_EQ(dictation.kept(), 0);
}

// A finished take hands its times, capture mode, audio and hearing chain to
// the end of the take, with whether a terminal was in front at the press; the
// camera's wake counts only when the source uses it.
TEST_F(CaptureView, AFinishedTakeHandsOverItsTimesModeAudioAndChain)
{
    using platform::MediaTime;
    // The wake holds the microphone's delay first and the camera's second, with 0 for a device
    // that has not delivered. The earliest delay among the devices in use counts: Auto with 0.25
    // and 0.125 starts at 0.125, Audio with the same pair at 0.25, and Audio with 0 and 0.5 at the
    // press itself. Video is handed over as "both", like Auto.
    struct Case {
        const char16_t* source;
        Dictation::Wake wake;
        const char* mode;
        double first; // after the press, when the first device delivered
        bool audio;
        bool terminal = false; // the application in front
        bool unlisted = false; // no desktop entry names it: the take keeps its id
    };
    const QByteArray bytes = pcm(std::vector<qint16>(480, 7));
    for (const Case& c :
        { Case { u"Auto", { 0.25, 0.125 }, "both", 0.125, true }, Case { u"Video", { 0, 0.5 }, "both", 0.5, true },
            Case { u"Auto", { 0, 0 }, "both", 0, false }, Case { u"Audio", { 0.25, 0.125 }, "audio", 0.25, true },
            Case { u"Audio", { 0, 0.5 }, "audio", 0, false, true },
            Case { u"Audio", { 0.25, 0.125 }, "audio", 0.25, true, false, true } }) {
        SCOPED_TRACE(QString::fromUtf16(c.source).toStdString() + " " + std::to_string(c.first));
        source(c.source);
        frontApplication
            = platform::FrontApplication { 42, QStringLiteral("org.example.Editor"), c.terminal, c.unlisted };
        startTake();
        const double held = view.held();
        dictation.setWake(c.wake);
        clock.advance(std::chrono::seconds(1));
        if (c.audio)
            deliver(bytes, MediaTime(24000, 24000));
        const int job = dictation.job();
        takes.setRecording(false);
        ASSERT_TRUE(testing::waitUntil([&] { return ended.size() == 1; }));
        const EndOfTake::Handover& take = ended.back();
        EXPECT_EQ(take.job, job + 1);
        EXPECT_DOUBLE_EQ(take.held, held);
        EXPECT_DOUBLE_EQ(take.release, held + 1);
        EXPECT_DOUBLE_EQ(take.started, held + c.first);
        EXPECT_TRUE(take.pressedAt.isValid());
        // The camera's delay is handed over even when the source is Audio; it is left out only
        // when the start is worked out.
        EXPECT_EQ(take.wake, c.wake) << "as it was";
        EXPECT_EQ(EndOfTake::modes.rawValue(take.mode), QString::fromLatin1(c.mode));
        EXPECT_FALSE(take.testing);
        EXPECT_EQ(take.front, QStringLiteral("org.example.Editor"));
        EXPECT_EQ(take.terminal, c.terminal);
        EXPECT_EQ(take.unknown, c.unlisted);
        EXPECT_EQ(take.heard, c.audio);
        EXPECT_EQ(take.pcm, c.audio ? bytes : QByteArray());
        ASSERT_TRUE(take.reading) << "the take's open() at least";
        EXPECT_FALSE(take.usable) << "no mouth crops";
        EXPECT_FALSE(take.take) << "no recogniser cached";
        EXPECT_FALSE(take.movie);
        EXPECT_EQ(take.offset, 0);
        EXPECT_TRUE(view.soundQueue().sync([this] { return view.tracking().audio.isEmpty(); }));
        // The view keeps the same hearing chain that it handed over, while the sound itself has
        // been emptied for the next take.
        EXPECT_EQ(view.soundQueue().sync([this] { return view.tracking().reading; }), take.reading)
            << "the next take chains behind it";
        EXPECT_TRUE(testing::waitUntil([&] { return take.reading->isDone(); }));
        // The reference used above points into this list, so it is cleared only after the last
        // check.
        ended.clear();
        dictation.setProcessing(false);
    }
}

// The characters before the caret are read while the shortcut is held: the
// focus gone by the release changes nothing of what the take is joined to.
TEST_F(CaptureView, ATakeReadsTheCharactersBeforeTheCaretAtThePress)
{
    using Node = FakeAccessibility::Node;
    const auto application = accessibility.add(std::nullopt, Node().of(42));
    // The caret at 11 stands behind the last letter of "Hello there".
    const auto field
        = accessibility.add(application, Node().withValue(QStringLiteral("Hello there")).editable().withCaret(11));
    accessibility.focus(field);
    startTake();
    // The read has to happen before the focus goes, otherwise the test would say nothing about
    // when the caret is read.
    ASSERT_TRUE(testing::waitUntil([&] { return accessibility.texts > 0; })) << "nothing read while held";
    accessibility.focus(std::nullopt);
    clock.advance(std::chrono::seconds(1));
    takes.setRecording(false);
    ASSERT_TRUE(testing::waitUntil([&] { return ended.size() == 1; }));
    // The eight characters before the caret, positions 3 to 10 of the field's text.
    EXPECT_EQ(ended.back().caret.settled(), QStringLiteral("lo there"));
    dictation.setProcessing(false);
}

// Takes over a reader warmed with a tiny model folder.
class StreamingTakes : public CaptureView {
protected:
    // Runs before the fixture's own members are destroyed, so work left in the thread pool ends
    // while the objects it may use still exist.
    ~StreamingTakes() override
    {
        reader.forget();
        QThreadPool::globalInstance()->waitForDone();
    }
    QString folder(const QString& name)
    {
        const QString path = home.path() + u'/' + name;
        writeFolder(path);
        return path;
    }
};

// The folder is warmed to the end first, because a take streams only to a recogniser that is
// already cached when it starts.
TEST_F(StreamingTakes, ATakeStreamsToTheCachedRecogniserUnlessTheSourceIsAudio)
{
    ASSERT_TRUE(finish(reader.warm(folder(QStringLiteral("lips")))));
    struct Case {
        const char16_t* source;
        bool streams;
    };
    for (const Case& c : { Case { u"Auto", true }, Case { u"Audio", false }, Case { u"Video", true } }) {
        source(c.source);
        startTake();
        // Read on the frame queue, like every look at this field here; the shared pointer keeps
        // the streaming take alive for the check afterwards.
        const std::shared_ptr<VideoTake> streaming = view.frameQueue().sync([this] { return view.tracking().video; });
        EXPECT_EQ(streaming != nullptr, c.streams) << QString::fromUtf16(c.source).toStdString();
        stopTake();
        EXPECT_FALSE(view.frameQueue().sync([this] { return view.tracking().video != nullptr; }));
        // A finished take hands its streaming take over.
        startTake();
        clock.advance(std::chrono::seconds(1));
        takes.setRecording(false);
        ASSERT_TRUE(testing::waitUntil([&] { return ended.size() == 1; }));
        EXPECT_EQ(ended.back().take != nullptr, c.streams);
        EXPECT_FALSE(view.frameQueue().sync([this] { return view.tracking().video != nullptr; }));
        // Nothing in this test reads the streaming take to its end, so it is cancelled before the
        // handover goes.
        if (ended.back().take)
            ended.back().take->cancel();
        ended.clear();
        dictation.setProcessing(false);
    }
    // Auto streamed in the first round, so the missing take below can only come from the emptied
    // cache.
    reader.forget();
    source(u"Auto");
    startTake();
    EXPECT_FALSE(view.frameQueue().sync([this] { return view.tracking().video != nullptr; })) << "nothing cached";
}

} // namespace
} // namespace veltrin::testing
