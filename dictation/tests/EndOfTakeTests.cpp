// The end of a take over the real store, cursor, session state, lip-reading
// reader (with a tiny model) and "send it" rules, with the speech recogniser,
// the formatting model, the clipboard, the keys and the cues faked, on
// virtual time.

#include "dictation/EndOfTake.hpp"

#include "FakeAccessibility.hpp"
#include "formatting/tests/TestRules.hpp"
#include "lipreading/tests/VideoFolders.hpp"

#include "dictation/Cursor.hpp"
#include "dictation/Filming.hpp"
#include "dictation/Surroundings.hpp"
#include "dictation/Tracking.hpp"
#include "dictation/tests/TakeParts.hpp"
#include "formatting/FormatModel.hpp"
#include "formatting/SendIt.hpp"
#include "models/Models.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/input/PosterChoice.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "platform/persistence/PersistentContext.hpp"
#include "store/Dataset.hpp"
#include "store/Latency.hpp"
#include "store/Sample.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/MovieFile.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QFileInfo>
#include <QImage>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccessibility;
using testing::FakeClock;
using testing::RecordingTelemetry;
using Verb = RecordingTelemetry::Verb;

// The handover's front application and the cursor's front-application seam both give this name, so
// the take ends in the application it began in. The kept sample, the telemetry event and the list
// passed to `prepare` are later compared with it.
const QString chat = QStringLiteral("org.example.Chat");

// The cursor writes here from the paste queue while a test reads from its own thread, so the mutex
// guards the contents. A write that succeeds replaces the whole contents and raises the change
// number by one; a failed write leaves both as they were.
class FakeClipboard final : public platform::SystemClipboard {
public:
    qint64 change() override { return m_change; }
    std::optional<platform::ClipboardContents> read(const std::function<bool()>&) override
    {
        std::lock_guard lock(m_mutex);
        return m_contents;
    }
    std::optional<qint64> write(const platform::ClipboardContents& contents) override
    {
        // The hook runs before the lock is taken. It may therefore block for as long as it likes,
        // as the "WhilePasting" row does while it waits for the main thread, without shutting out
        // a test that calls `text()`.
        if (writing)
            writing();
        std::lock_guard lock(m_mutex);
        if (failWrites)
            return std::nullopt;
        m_contents = contents;
        // The number is raised before it is returned, so the first write, starting from 1, returns
        // 2, and `change()` gives the same 2 until the next write.
        return ++m_change;
    }

    // Returns the data of the first plain-text entry. An empty result can mean that nothing was
    // written, that no entry has this type, or that the text itself is empty.
    QByteArray text()
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [type, data] : m_contents) {
            if (type == "text/plain")
                return data;
        }
        return {};
    }

    // Atomic because a test sets it from its own thread while the paste queue reads it.
    std::atomic<bool> failWrites = false;
    std::function<void()> writing; // on the paste queue, before the text is written

private:
    std::mutex m_mutex;
    platform::ClipboardContents m_contents;
    std::atomic<qint64> m_change = 1;
};

// Keeps the posted keys as "paste" and "return" in the order they came, and reports success for
// each. Once `chosen` is set, its answers are passed on instead and nothing is added to
// `posted()`, so a test with its own poster has to judge by the outcome and not by the list.
class FakeKeys final : public platform::KeyPoster {
public:
    bool canPost() override { return chosen ? chosen->canPost() : true; }
    bool paste(Paste keys) override
    {
        // Called even when a chosen poster takes the keys, and before the mutex is locked, so the
        // hook may call `posted()` without blocking itself. Return has no such hook.
        if (pasting)
            pasting();
        return chosen ? chosen->paste(keys) : record("paste");
    }
    bool pressReturn() override { return chosen ? chosen->pressReturn() : record("return"); }

    // When set, the keys go to it instead: the poster a session chose.
    platform::KeyPoster* chosen = nullptr;

    std::vector<std::string> posted()
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

    std::function<void()> pasting; // on the paste queue, before the paste is posted

private:
    bool record(const char* key)
    {
        std::lock_guard lock(m_mutex);
        m_posted.emplace_back(key);
        return true;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_posted;
};

// The models need a downloader to be built. This one ends each fetch at once without reporting
// progress and has nothing to resume, so no test waits for a network.
class NoDownloads final : public Downloader {
public:
    QCoro::Task<> fetch(Kind, QString, QString, std::optional<QSet<QString>>, Report, std::stop_token) override
    {
        co_return;
    }
    std::optional<double> resumable(const QString&) const override { return std::nullopt; }
};

const SendIt::Rules& rules()
{
    // A static local is made on the first call and lives until the program ends, so the pointer
    // that the services hand out through `.rules` stays valid for each take, and the rules are
    // built once for all the tests.
    static const SendIt::Rules made(testing::testRules);
    return made;
}

// The handover holds its times as fractional seconds, so the clock's duration is converted here; a
// quarter of a second becomes 0.25.
double seconds(platform::ContinuousClock::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

class EndOfTakeTest : public ::testing::Test {
public:
    // Work still running on the global thread pool may refer to the fixture's members. GoogleTest
    // destroys the fixture after this call, so the wait has to be here.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    void SetUp() override
    {
        dictation.finished = [this](int job, bool earned) { finished.emplace_back(job, earned); };
        // Answers with the flag it was given, so the bool that arrives in `finished` shows which
        // flag the end of the take passed to the check. Without a check the reported value is
        // false, as a later test pins down.
        end.check = [](bool announcing) -> QCoro::Task<bool> { co_return announcing; };
        end.prepare = [this](QList<QString> ids) -> QCoro::Task<> {
            prepared.push_back(ids);
            co_return;
        };
    }

    // A take released 0.25 s before the clock's now, whose recognisers answer at once.
    EndOfTake::Handover handover()
    {
        // The clock is virtual and nothing here moves it, so the differences are exact. Key down
        // at 2.5 s and start at 2.25 s before now puts the recording 0.25 s after `pressedAt`;
        // start to release gives a duration of 2.0 s; release to now gives a latency of 0.25 s,
        // the 250 ms expected in the telemetry.
        const double now = seconds(clock.now());
        // Each call moves the dictation on to a new job, the one the answer is later compared
        // with. The caret's reader runs the read on the spot instead of on another thread, so a
        // test that needs text before the caret puts the focus on its field before it calls this.
        return EndOfTake::Handover {
            .job = dictation.advance(),
            .release = now - 0.25,
            .started = now - 2.25,
            .held = now - 2.5,
            .pressedAt = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)),
            .wake = { 0.25, 0.5 },
            .mode = EndOfTake::Mode::both,
            .testing = false,
            .front = chat,
            .terminal = false,
            .caret = Caret(accessibility, [](const std::function<void()>& read) { read(); }),
            .heard = true,
            .usable = false,
            .clip = {},
            .take = {},
            .movie = {},
            .offset = 0.125,
            .pcm = QByteArray(4800, '\1'),
            .reading = {},
            .ending = {},
            .unheard = {},
        };
    }

    // The take's crops read "seen words" with the built-in lip-reading model.
    void lipRead(EndOfTake::Handover& take)
    {
        // Three lines are replaced by three, so the pieces behind them keep their numbers. The
        // bytes e2 96 81 are U+2581, the mark SentencePiece puts at the start of a word: "he" and
        // "llo" made one word, while "seen" and "words" both carry the mark and make two. The
        // third line is filled with a piece that the expected text does not use.
        QByteArray pieces = testing::pieceTable();
        pieces.replace("\xe2\x96\x81he\nllo\n\xe2\x96\x81world\n", "\xe2\x96\x81seen\n\xe2\x96\x81words\np3\n");
        testing::writeFolder(VideoRecognition::graphs(), testing::readingWeights(), pieces);
        // A failed assertion leaves this helper and not the calling test. `usable` is set after
        // it, so a take whose model did not load stays marked as having no usable lip pictures.
        ASSERT_TRUE(testing::finish(reader.warm(VideoRecognition::graphs())));
        take.usable = true;
        // Forty crops of one kind, with two pairs that differ from them and from each other, at 10
        // and 11 and at 20 and 21. The model gets its two words from this clip, so the positions
        // and values belong together with the weights used above.
        take.clip = testing::dark(40);
        take.clip[10] = take.clip[11] = testing::crop(150);
        take.clip[20] = take.clip[21] = testing::crop(200);
    }

    // Runs the end of `take` to its end, and the main-thread work it left.
    void run(EndOfTake::Handover take)
    {
        // Set beforehand, because the tests check that the end of the take, or its giving up,
        // clears it again.
        dictation.setProcessing(true);
        const platform::TaskHandle task = end.start(std::move(take));
        // The finished task and the drained events do not cover everything: timings, the prepared
        // applications and the posted keys may arrive later from other queues. Tests that look at
        // those wait for them with `waitUntil`.
        ASSERT_TRUE(testing::waitUntil([&] { return task.isFinished(); }));
        testing::drainEvents();
    }

    QList<std::shared_ptr<Latency>> latencies() { return dataset.container()->mainContext().fetch<Latency>({}); }
    QList<std::shared_ptr<Sample>> samples() { return dataset.page(std::nullopt); }
    std::optional<RecordingTelemetry::Record> finishedEvent() const { return telemetry.last(Verb::event); }

    // The order of the members matters, since they are made from top to bottom and destroyed in
    // reverse. The home and the fake clock come before whatever uses paths or time, and `end`
    // comes last because its services take the whole fixture: it is built when the others exist
    // and goes before they do.
    testing::TemporaryHome home;
    FakeClock clock;
    testing::UseFakeClock useClock { clock };
    RecordingTelemetry telemetry;
    Dictation dictation;
    testing::TestRouting routed { platform::Defaults::standard() };
    AudioRecognition audio { platform::Defaults::standard(), routed.routing };
    FakeAccessibility accessibility;
    std::optional<qint64> frontProcess;
    // The process is asked for through a lambda, so a test can set `frontProcess` after the
    // fixture is made, and the reads run on the calling thread. A test calls `take()` once its
    // focus and process are in place.
    Surroundings surroundings { accessibility, [this] { return frontProcess; },
        [](const std::function<void()>& read) { read(); } };
    NoDownloads downloads;
    Formatting formatting;
    Models models { Model::Services { downloads, telemetry, platform::ContinuousClock::shared() }, routed.routing };
    FormatModel formatModel { models(FormatModel::model, Downloader::Kind::format), formatting,
        platform::Defaults::standard() };
    FakeClipboard clipboard;
    FakeKeys keys;
    std::atomic<bool> trusted = true;
    // The cursor pastes on this queue, so the `writing` and `pasting` hooks of the fakes run on it
    // too and not on the main thread.
    platform::SerialQueue pasting { QStringLiteral("cursor.paste") };
    // One fake stands in for both clipboard seams, so what is written through either can be read
    // with `clipboard.text()`. `trusted` is asked again through the lambda at each call, which
    // lets a test withdraw it after the cursor was built.
    Cursor cursor { Cursor::Seams { clipboard, clipboard, keys, accessibility,
                        [] {
                            return std::optional(platform::FrontApplication { 7, chat });
                        },
                        [this] { return trusted.load(); } },
        pasting };
    Dataset dataset { home.path() + QStringLiteral("/support") };

    // What the fakes answer.
    AudioRecognition::Reading speech { QStringLiteral("hello there"), QStringLiteral("hello there"),
        QStringLiteral("audio/v3") };
    std::optional<Formatting::Result> formatted; // none: the text as it came
    std::vector<QString> formattedInputs;
    // Atomic because the caret test polls it from its own thread. It is raised after the text is
    // added to `formattedInputs`.
    std::atomic<bool> formatCalled = false;
    std::vector<Cue> cues;
    QList<SpokenLanguage> picked { SpokenLanguage(QStringLiteral("en")) };
    // What the take reported at its end: the job and the check's answer.
    std::vector<std::pair<int, bool>> finished;
    std::vector<QList<QString>> prepared;
    std::shared_ptr<HandOff> hearing; // the take's hearing, when the test makes one
    // Noted at the moment the recogniser is called: true when the test made no hearing, or when
    // its hearing was already done.
    std::atomic<bool> readAfterHearing = false;
    // Where a take waits, when set, until the test resumes it.
    std::optional<platform::Continuation<>> heldReading;
    std::optional<platform::Continuation<>> heldFormatting;
    std::atomic<bool> atReading = false;
    std::atomic<bool> atFormatting = false;

    // Where the take is given up as the watchdog gives it up: its job moves
    // on, processing ends and the take stays unanswered.
    enum class Stale { never, reading, formatting };
    Stale staleAt = Stale::never;
    // Has to run on the main thread, where the callers send it. The job number is read before it
    // is advanced, because the unanswered result belongs to the job given up and not to the next
    // one. The take still running then finds that its job is no longer the current one.
    void giveUp()
    {
        const int job = dictation.job();
        dictation.advance();
        dictation.setProcessing(false);
        dictation.setAnswer(Dictation::Answer { job, Dictation::Unanswered {} });
    }

    VideoReader reader;
    // The seams read the fixture's fields when they are called and not when `end` is built, so a
    // test may set the speech, formatting result, languages or gates up to the moment it starts
    // the take.
    EndOfTake end { testing::endOfTakeServices(*this,
        {
            .read = [this](AudioRecognition&) -> QCoro::Task<AudioRecognition::Reading> {
                readAfterHearing = hearing == nullptr || hearing->isDone();
                if (heldReading) {
                    // The copy shares its state with `heldReading`, so resuming the fixture's own
                    // continuation wakes the coroutine that waits on the copy.
                    platform::Continuation<> gate = *heldReading;
                    // Raised before the wait, since nothing behind the wait runs until the test
                    // resumes it, and the test resumes it after seeing this flag.
                    atReading = true;
                    co_await gate;
                }
                // Waits until the main thread has given the take up, so the recogniser's answer
                // reaches a take that is already stale. The same step in `.format` makes the
                // formatted text arrive too late.
                if (staleAt == Stale::reading)
                    co_await platform::runOn(platform::MainQueue::shared(), [this] { giveUp(); });
                co_return speech;
            },
            .format = [this](FormatModel&, QString text) -> QCoro::Task<Formatting::Result> {
                if (staleAt == Stale::formatting)
                    co_await platform::runOn(platform::MainQueue::shared(), [this] { giveUp(); });
                formattedInputs.push_back(text);
                formatCalled = true;
                if (heldFormatting) {
                    platform::Continuation<> gate = *heldFormatting;
                    atFormatting = true;
                    co_await gate;
                }
                // The second value is the time the formatting took. Without a prepared result the
                // text comes back with no time, which counts as a formatting that did not run, and
                // the kept sample then gets no formatted text unless something else changed it.
                co_return formatted.value_or(Formatting::Result { text, std::nullopt });
            },
            .play = [this](Cue cue) { cues.push_back(cue); },
            .languages = [this] { return picked; },
            .sendIt = [] { return SendIt::isOn(platform::Defaults::standard()); },
            .rules = [] { return &rules(); },
        }) };
};

// One way out of a take and what it leaves behind.
struct Way {
    // The fields below are compared exactly: `cues` and `keys` are whole lists in order, so an
    // empty list means that none came. An empty `completion` means that the overlay gets no
    // closing message.
    const char* name;
    std::function<void(EndOfTakeTest&, EndOfTake::Handover&)> arrange;
    Dictation::Outcome answer;
    std::optional<DictationCompletion> completion;
    std::vector<Cue> cues;
    bool kept;
    std::optional<QString> outcome; // of "dictation_finished"; none: not sent
    QString mode = QStringLiteral("audio"); // of "dictation_finished"
    bool sendIt = false; // of "dictation_finished"
    std::vector<std::string> keys = {}; // posted
};

class EndOfTakeWays : public EndOfTakeTest, public ::testing::WithParamInterface<Way> { };

// Runs each row through the real end of a take and compares everything it leaves: the answer, the
// overlay's completion, the cues, the stored sample, the telemetry event, the report to `finished`
// and the keys.
TEST_P(EndOfTakeWays, LeaveTheirOutcome)
{
    const Way& way = GetParam();
    auto take = handover();
    way.arrange(*this, take);
    // Job and test flag are copied now, because the take is moved into `run` and must not be read
    // afterwards.
    const int job = take.job;
    const bool testing = take.testing;
    // The dictation has its own test flag beside the one in the handover, and the two have to
    // agree before the take runs.
    dictation.setTesting(testing);
    run(std::move(take));

    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, way.answer }));
    EXPECT_EQ(dictation.completion(), way.completion);
    EXPECT_FALSE(dictation.isProcessing());
    EXPECT_EQ(cues, way.cues);
    const auto kept = samples();
    EXPECT_EQ(kept.size(), way.kept ? 1 : 0);
    EXPECT_EQ(dictation.kept(), way.kept ? 1 : 0);
    const auto event = finishedEvent();
    // An assertion and not an expectation, since the checks behind it read `way.outcome`, which
    // may be looked into only when both the event and the expected outcome are there.
    ASSERT_EQ(event.has_value(), way.outcome.has_value());
    if (event) {
        EXPECT_EQ(event->name, u"dictation_finished");
        auto properties = event->properties;
        EXPECT_EQ(properties.at(QStringLiteral("outcome")), *way.outcome);
        EXPECT_EQ(properties.at(QStringLiteral("mode")), way.mode);
        EXPECT_EQ(properties.at(QStringLiteral("app_id")), chat);
        EXPECT_EQ(properties.at(QStringLiteral("send_it")), way.sendIt);
        // A take that captured nothing was not recognised, so it has no latency to send. The other
        // rows send whole milliseconds: now minus the release, 0.25 s, gives 250.
        if (way.answer == Dictation::Outcome { Dictation::Unrecorded {} })
            EXPECT_FALSE(properties.contains(QStringLiteral("latency_ms")));
        else
            EXPECT_EQ(properties.at(QStringLiteral("latency_ms")), TelemetrySink::Value::integer(250));
        EXPECT_EQ(properties.contains(QStringLiteral("sample_id")), way.kept);
        if (way.kept) {
            EXPECT_EQ(properties.at(QStringLiteral("sample_id")), kept.first()->identifier());
        }
    }
    // A kept take is counted and checked; only a take with text out, outside the test, reports it.
    ASSERT_TRUE(testing::waitUntil([&] { return prepared.size() == (way.kept ? 1u : 0u); }));
    testing::drainEvents();
    // A row can be kept without being reported. "PasteFailed" and "FormattedTextEmpty" are stored
    // but have no completion, so `finished` stays empty; "TestTakeWithText" has a completion, but
    // the test flag holds the report back.
    const bool reports = way.completion && !testing;
    const std::vector<std::pair<int, bool>> reported
        = reports ? std::vector { std::pair(job, true) } : std::vector<std::pair<int, bool>> {};
    EXPECT_EQ(finished, reported);
    ASSERT_TRUE(testing::waitUntil([&] { return keys.posted() == way.keys; }));
}

// The text is given both as the result and as what was heard, so the take does not count as one
// whose words were filtered.
void audioText(EndOfTakeTest& test, const QString& text)
{
    test.speech = { text, text, QStringLiteral("audio/v3") };
}

// The microphone gave the take nothing; its lips read "seen words".
void unheardLips(EndOfTakeTest& test, EndOfTake::Handover& take)
{
    // Three things make this case: no text from the recogniser, nothing heard, and the name of the
    // microphone to blame. The name alone separates it from the plain lip-read row, and it turns
    // up in the completion message.
    audioText(test, {});
    take.heard = false;
    take.unheard = QStringLiteral("Desk Microphone");
    test.lipRead(take);
}

// A function: the completions are statics of another file, made at an unknown
// point of the start-up.
std::vector<Way> ways()
{
    // The rows follow a take from nothing captured to text out. Lost trust leaves the text copied,
    // with an error cue and no keys. A failed clipboard write still answers with the words and
    // keeps the take, but gives no completion and sends no event. A spoken command alone answers
    // with empty words, presses Return and still counts as pasted.
    return {
        { "NothingCaptured", [](EndOfTakeTest&, EndOfTake::Handover& take) { take.heard = false; },
            Dictation::Unrecorded {}, std::nullopt, {}, false, QStringLiteral("unrecorded"), QStringLiteral("both") },
        { "NoText", [](EndOfTakeTest& test, EndOfTake::Handover&) { audioText(test, {}); }, Dictation::Unrecognised {},
            std::nullopt, { Cue::cancel }, false, QStringLiteral("unrecognised"), QStringLiteral("both") },
        { "TextPasted", [](EndOfTakeTest&, EndOfTake::Handover&) {}, Dictation::Words { QStringLiteral("hello there") },
            DictationCompletion::pasted, {}, true, QStringLiteral("pasted"), QStringLiteral("audio"), false,
            { "paste" } },
        { "LipReadTextPasted",
            [](EndOfTakeTest& test, EndOfTake::Handover& take) {
                // Nothing is heard here either, but `unheard` stays empty, so the take ends with
                // the ordinary pasted message and not with the one that names a microphone.
                audioText(test, {});
                take.heard = false;
                test.lipRead(take);
            },
            Dictation::Words { QStringLiteral("seen words") }, DictationCompletion::pasted, {}, true,
            QStringLiteral("pasted"), QStringLiteral("video"), false, { "paste" } },
        // The microphone gave nothing; the lips were read.
        { "UnheardLipReadTextPasted", [](EndOfTakeTest& test, EndOfTake::Handover& take) { unheardLips(test, take); },
            Dictation::Words { QStringLiteral("seen words") },
            DictationCompletion { QStringLiteral("No sound from “Desk Microphone”") }, {}, true,
            QStringLiteral("pasted"), QStringLiteral("video"), false, { "paste" } },
        { "UnheardLipReadTextOnlyCopied",
            [](EndOfTakeTest& test, EndOfTake::Handover& take) {
                unheardLips(test, take);
                // Both notices could apply now, the silent microphone and the missing paste. The
                // row expects the copied one, because the user still has to paste the text.
                test.trusted = false;
            },
            Dictation::Words { QStringLiteral("seen words") }, DictationCompletion::copied, { Cue::error }, true,
            QStringLiteral("copied"), QStringLiteral("video") },
        { "TextOnlyCopied", [](EndOfTakeTest& test, EndOfTake::Handover&) { test.trusted = false; },
            Dictation::Words { QStringLiteral("hello there") }, DictationCompletion::copied, { Cue::error }, true,
            QStringLiteral("copied") },
        { "PasteFailed", [](EndOfTakeTest& test, EndOfTake::Handover&) { test.clipboard.failWrites = true; },
            Dictation::Words { QStringLiteral("hello there") }, std::nullopt, { Cue::error }, true, std::nullopt },
        { "CommandOnly", [](EndOfTakeTest& test, EndOfTake::Handover&) { audioText(test, QStringLiteral("Send it.")); },
            Dictation::Words {}, DictationCompletion::pasted, {}, true, QStringLiteral("pasted"),
            QStringLiteral("audio"), true, { "return" } },
        { "CommandOnlyUntrusted",
            [](EndOfTakeTest& test, EndOfTake::Handover&) {
                audioText(test, QStringLiteral("Send it."));
                // There is no text that could be left for the user to paste, so this row ends with
                // no completion, where "TextOnlyCopied" ends as copied. The take is kept all the
                // same.
                test.trusted = false;
            },
            Dictation::Words {}, std::nullopt, { Cue::error }, true, std::nullopt },
        { "TextThenCommand",
            [](EndOfTakeTest& test, EndOfTake::Handover&) { audioText(test, QStringLiteral("See you. Send it.")); },
            Dictation::Words { QStringLiteral("See you.") }, DictationCompletion::pasted, {}, true,
            QStringLiteral("pasted"), QStringLiteral("audio"), true, { "paste" } },
        { "FormattedTextEmpty",
            [](EndOfTakeTest& test, EndOfTake::Handover&) {
                // The recogniser did find words, so the take is kept, but the formatting ran for
                // 0.125 s and left nothing to paste. To the user it ends like a take without text:
                // cancel cue and the outcome "unrecognised".
                test.formatted = Formatting::Result { {}, 0.125 };
            },
            Dictation::Words {}, std::nullopt, { Cue::cancel }, true, QStringLiteral("unrecognised") },
        { "TestTakeWithText", [](EndOfTakeTest&, EndOfTake::Handover& take) { take.testing = true; },
            Dictation::Words { QStringLiteral("hello there") }, DictationCompletion::pasted, {}, true, std::nullopt },
    };
}

// GoogleTest uses the names as part of the test names, so they have to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Ways, EndOfTakeWays, ::testing::ValuesIn(ways()), [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndOfTakeTest, ATakeWithNothingCapturedRecordsOnlyItsWakes)
{
    auto take = handover();
    take.heard = false;
    run(std::move(take));

    // The timings are stored after the take's task is done, so the test waits for them. The
    // handover's wake pair { 0.25, 0.5 } comes back as microphone first and camera second; the
    // three latencies stay empty because no text was looked for.
    ASSERT_TRUE(testing::waitUntil([&] { return !latencies().isEmpty(); }));
    const auto latency = latencies().first();
    EXPECT_EQ(latency->micBoot(), 0.25);
    EXPECT_EQ(latency->cameraBoot(), 0.5);
    EXPECT_FALSE(latency->audioLatency());
    EXPECT_FALSE(latency->videoLatency());
    EXPECT_FALSE(latency->formatLatency());
}

// A Wayland session that lets nothing post keys (no virtual keyboard, no
// portal's remote desktop, no writable /dev/uinput): the take never passes
// for pasted. It is kept, the overlay says it was only copied, and its text
// waits on the clipboard for the user to paste.
TEST_F(EndOfTakeTest, WithNothingToPostKeysTheTakeIsKeptAndItsTextLeftOnTheClipboard)
{
    const platform::PostingSession nothing { true, false, {}, 0, false };
    // Makes sure that this session really leads to no poster. Otherwise the test would go on with
    // real keys or check a different case.
    ASSERT_EQ(platform::posterFor(nothing), platform::PosterBackEnd::none);
    const std::unique_ptr<platform::KeyPoster> none = platform::choosePoster(nothing);
    // `keys` holds a plain pointer, so `none` has to outlive the run. `trusted` stays true, which
    // leaves the poster as the one reason why the take is not pasted.
    keys.chosen = none.get();
    auto take = handover();
    const int job = take.job;
    run(std::move(take));

    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, Dictation::Words { QStringLiteral("hello there") } }));
    EXPECT_EQ(dictation.completion(), DictationCompletion::copied);
    EXPECT_EQ(cues, std::vector { Cue::error });
    EXPECT_EQ(clipboard.text(), QByteArray("hello there"));
    const auto kept = samples();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first()->text(), QStringLiteral("hello there"));
    const auto event = finishedEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->properties.at(QStringLiteral("outcome")), QStringLiteral("copied"));
}

// What keep() is given as the formatted text.
struct Kept {
    const char* name;
    AudioRecognition::Reading speech;
    std::optional<Formatting::Result> formatted;
    // An empty string stands for a sample that stores no formatted text.
    QString stored;
};

class EndOfTakeKept : public EndOfTakeTest, public ::testing::WithParamInterface<Kept> { };

TEST_P(EndOfTakeKept, FormattedText)
{
    speech = GetParam().speech;
    formatted = GetParam().formatted;
    run(handover());

    const auto kept = samples();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first()->formatted(), GetParam().stored);
}

// A streaming model's take with one picked language keeps that language; the
// engine is the one the end's own catalogue gives the model.
TEST_F(EndOfTakeTest, TheKeptLanguageFollowsTheEngineItsCatalogueGivesTheModel)
{
    // The text is too short to tell its language by, as the next test shows with the same words.
    // The language kept here comes from the single picked one, together with the engine that the
    // catalogue gives this model.
    picked = { SpokenLanguage(QStringLiteral("de")) };
    speech = { QStringLiteral("hello there"), QStringLiteral("hello there"), QStringLiteral("audio/nemotron-v1") };
    run(handover());
    ASSERT_EQ(samples().size(), 1);
    EXPECT_EQ(samples().first()->language(), QStringLiteral("de"));
}

TEST_F(EndOfTakeTest, AModelItsCatalogueDoesNotListKeepsNoLanguageForAShortText)
{
    // The new catalogue lists one speech model, the first of the built-in ones, so the model named
    // below is unknown to it. The test depends on that first entry being a different model.
    routed.catalog.store({ { Catalog::builtIn().speech.first() }, Catalog::builtIn().video });
    picked = { SpokenLanguage(QStringLiteral("de")) };
    speech = { QStringLiteral("hello there"), QStringLiteral("hello there"), QStringLiteral("audio/nemotron-v1") };
    run(handover());
    ASSERT_EQ(samples().size(), 1);
    EXPECT_EQ(samples().first()->language(), QString());
}

// Leaving out `heard` means that nothing was filtered. Giving a longer one, such as "hello you"
// for "hello", makes a take whose text was cut down after recognition.
AudioRecognition::Reading said(const char* text, const char* heard = nullptr)
{
    return { QString::fromUtf8(text), QString::fromUtf8(heard ? heard : text), QStringLiteral("audio/v3") };
}

// What is stored depends on more than a changed text. With a time, an unchanged "hello there" is
// stored because the formatting ran; without one it is not. A filtered "hello" is stored even when
// formatting did not run or left nothing. The comparison is with the text given to the formatting:
// "See you. Send it." is cut to "See you." first and "um hello there" to "hello there", so neither
// counts as changed.
INSTANTIATE_TEST_SUITE_P(Kept, EndOfTakeKept,
    ::testing::Values(Kept { "NotRunAndUnchanged", said("hello there"), std::nullopt, QString() },
        Kept { "NotRunButAdjusted", said("hello there"),
            Formatting::Result { QStringLiteral("hello there!"), std::nullopt }, QStringLiteral("hello there!") },
        Kept { "RanAndUnchanged", said("hello there"), Formatting::Result { QStringLiteral("hello there"), 0.25 },
            QStringLiteral("hello there") },
        Kept { "Filtered", said("hello", "hello you"), std::nullopt, QStringLiteral("hello") },
        Kept { "FilteredAndFormattedAway", said("hello", "hello you"), Formatting::Result { {}, 0.25 },
            QStringLiteral("hello") },
        Kept { "AgainstTheTextBeforeTheCommand", said("See you. Send it."), std::nullopt, QString() },
        Kept { "AgainstTheTextWithoutFillers", said("um hello there"), std::nullopt, QString() },
        Kept { "CommandOnly", said("Send it."), std::nullopt, QString() }),
    [](const auto& info) { return std::string(info.param.name); });

// Where "send it" is looked for, and what is formatted then.
struct Search {
    const char* name;
    std::function<void(EndOfTakeTest&, EndOfTake::Handover&)> arrange;
    // The whole list is compared, so one entry also says that the formatting was called once.
    std::vector<QString> formatted; // the texts formatted
};

class EndOfTakeSearch : public EndOfTakeTest, public ::testing::WithParamInterface<Search> { };

TEST_P(EndOfTakeSearch, ForTheCommand)
{
    speech = said("See you. Send it.");
    auto take = handover();
    // Has to come before the dictation's test flag is set, since one of the rows changes the
    // take's own flag and the two must agree.
    GetParam().arrange(*this, take);
    dictation.setTesting(take.testing);
    run(std::move(take));

    EXPECT_EQ(formattedInputs, GetParam().formatted);
}

// The formatting gets the whole text when no command was looked for or found, and the shorter one
// when the command was cut off its end.
const QString whole = QStringLiteral("See you. Send it.");
const QString before = QStringLiteral("See you.");

// An empty choice of languages falls back to English, so the phrase is found. With German alone
// picked there is no fallback, and the English words stay part of the text. In the row with the
// setting off, the default is written before the take starts and read while it ends.
INSTANTIATE_TEST_SUITE_P(Search, EndOfTakeSearch,
    ::testing::Values(Search { "InThePickedLanguages", [](EndOfTakeTest&, EndOfTake::Handover&) {}, { before } },
        Search { "InEnglishWhenNoneIsPicked", [](EndOfTakeTest& test, EndOfTake::Handover&) { test.picked.clear(); },
            { before } },
        Search { "OnlyInThePickedLanguages",
            [](EndOfTakeTest& test, EndOfTake::Handover&) { test.picked = { SpokenLanguage(QStringLiteral("de")) }; },
            { whole } },
        Search { "NotWhenTheSettingIsOff",
            [](EndOfTakeTest&, EndOfTake::Handover&) { platform::Defaults::standard().set(SendIt::key(), false); },
            { whole } },
        Search { "NotInATestTake", [](EndOfTakeTest&, EndOfTake::Handover& take) { take.testing = true; }, { whole } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndOfTakeTest, ATextOfFillersOnlyIsPastedAsItCame)
{
    // Fillers are normally dropped, as "um hello there" becomes "hello there" elsewhere in these
    // tests. Here nothing would be left, so the text stays whole.
    speech = said("um uh");
    run(handover());

    EXPECT_EQ(formattedInputs, std::vector { QStringLiteral("um uh") });
    EXPECT_EQ(clipboard.text(), "um uh");
    EXPECT_EQ(dictation.completion(), DictationCompletion::pasted);
}

TEST_F(EndOfTakeTest, AKeptTakeCarriesItsTextTimesAndPlaceAndItsTimings)
{
    // The nodes belong to process 42, the number `frontProcess` is set to, so the surroundings
    // find them. The caret stands at 8, the end of "Dear Sam", which makes the whole text the text
    // before the caret.
    const auto window = accessibility.add(std::nullopt, FakeAccessibility::Node().of(42));
    const auto field = accessibility.add(window,
        FakeAccessibility::Node()
            .withValue(QStringLiteral("Dear Sam"))
            .withRole(QStringLiteral("entry"))
            .withCaret(8)
            .editable()
            .of(42));
    accessibility.focus(field);
    frontProcess = 42;
    // Reads the context at once, so the focus and the process have to be set first. The "Dear Sam"
    // kept in the sample comes from here.
    surroundings.take();
    speech = { QStringLiteral("um hello there"), QStringLiteral("um hello there"), QStringLiteral("audio/v3") };
    formatted = Formatting::Result { QStringLiteral("Hello there."), 0.5 };
    auto take = handover();
    const QDateTime pressedAt = take.pressedAt;
    run(std::move(take));

    EXPECT_EQ(formattedInputs, std::vector { QStringLiteral("hello there") });
    // The field's text ends without a full stop, so the paste adds one and a space before the new
    // sentence: "Dear Sam" becomes "Dear Sam. Hello there."
    EXPECT_EQ(clipboard.text(), ". Hello there.");
    const auto kept = samples();
    ASSERT_EQ(kept.size(), 1);
    const Sample& sample = *kept.first();
    // Key down was 2.5 s and the start 2.25 s before now, so the recording began 250 ms after the
    // press. The duration below is 2.25 less 0.25, which is 2.0 s.
    EXPECT_EQ(sample.recordedAt(), pressedAt.addMSecs(250));
    EXPECT_DOUBLE_EQ(sample.duration(), 2.0);
    EXPECT_DOUBLE_EQ(sample.offset(), 0.125);
    EXPECT_EQ(sample.mode(), u"Audio");
    EXPECT_EQ(sample.appId(), chat);
    EXPECT_EQ(sample.context(), u"Dear Sam");
    // The sample keeps the recogniser's text with its filler, beside the formatted one. Its word
    // count of 3 fits "um hello there" and not the two words that were pasted.
    EXPECT_EQ(sample.output(), u"um hello there");
    EXPECT_EQ(sample.model(), u"audio/v3");
    EXPECT_EQ(sample.formatted(), u"Hello there.");
    EXPECT_EQ(sample.words(), 3);
    const auto timings = latencies();
    ASSERT_EQ(timings.size(), 1);
    EXPECT_EQ(timings.first()->micBoot(), 0.25);
    EXPECT_EQ(timings.first()->cameraBoot(), 0.5);
    EXPECT_EQ(timings.first()->audioLatency(), 0.25);
    EXPECT_FALSE(timings.first()->videoLatency());
    // This is the time the formatting reported for itself. The audio latency above is measured
    // from the release to the clock's now, and the video latency is empty because the text came
    // from the speech.
    EXPECT_EQ(timings.first()->formatLatency(), 0.5);
}

TEST_F(EndOfTakeTest, AFastRecogniserWaitsForTheCaretReadBeforeJoining)
{
    // The caret at 14 is the end of "Dictated here:". The colon already closes the text before it,
    // so the join adds a space and no full stop.
    const auto field = accessibility.add(std::nullopt,
        FakeAccessibility::Node().withValue(QStringLiteral("Dictated here:")).editable().withCaret(14).of(42));
    accessibility.focus(field);
    formatted = Formatting::Result { QStringLiteral("Hello world."), 0.5 };
    auto take = handover();
    // The read finishes only once the recogniser has answered and formatting begun.
    std::thread reading;
    // The read spins until formatting was called. A take that waited for the caret before it
    // formatted would hang here, and one that pasted without waiting would lose the leading space.
    // The reader may be called once only, since assigning to a thread that was not joined ends the
    // program.
    take.caret = Caret(accessibility, [&](std::function<void()> read) {
        reading = std::thread([this, read = std::move(read)] {
            while (!formatCalled)
                std::this_thread::yield();
            read();
        });
    });
    run(std::move(take));
    // The thread has to be joined before `reading` goes out of scope, because destroying a
    // joinable `std::thread` ends the program.
    reading.join();

    EXPECT_EQ(clipboard.text(), " Hello world.");
}

// A terminal's command is not prose: "echo V1" with a take must not become
// "echo V1. Hello world.", and where the terminal shows its text to nobody
// the take still must not run into the command. Into an application
// nobody names, which may be a terminal, a take that cannot be joined to the
// text before it gets a space.
struct Join {
    const char* name;
    bool terminal;
    bool readable; // the text before the caret can be read
    QByteArray pasted;
    bool unknown = false; // nothing names the application
};

class EndOfTakeJoin : public EndOfTakeTest, public ::testing::WithParamInterface<Join> { };

TEST_P(EndOfTakeJoin, PutsAFullStopOnlyIntoProse)
{
    const Join& c = GetParam();
    // The caret at 7 is the end of "echo V1", a text without a full stop. The full stop in the
    // result therefore depends on the place and not on different words.
    auto node = FakeAccessibility::Node()
                    .withValue(QStringLiteral("echo V1"))
                    .withRole(c.terminal ? QStringLiteral("terminal") : QStringLiteral("text"))
                    .withCaret(7)
                    .of(42);
    node.settable = !c.terminal;
    const auto field = accessibility.add(std::nullopt, node);
    // Without the focus the field is there but is not found, which plays the case where the text
    // before the caret cannot be read.
    if (c.readable)
        accessibility.focus(field);
    formatted = Formatting::Result { QStringLiteral("Hello world."), 0.5 };
    auto take = handover();
    take.terminal = c.terminal;
    take.unknown = c.unknown;
    run(std::move(take));
    EXPECT_EQ(clipboard.text(), c.pasted);
}

// Text that was read gets a full stop and a space, except in a terminal, where it gets a space.
// When nothing was read, a known editor gets the words as they are, while a terminal or an unnamed
// application gets a space in front. An unnamed application whose text could be read is treated as
// an editor.
INSTANTIATE_TEST_SUITE_P(Places, EndOfTakeJoin,
    ::testing::Values(Join { "EditorRead", false, true, ". Hello world." },
        Join { "EditorUnread", false, false, "Hello world." }, Join { "TerminalRead", true, true, " Hello world." },
        Join { "TerminalUnread", true, false, " Hello world." },
        Join { "UnknownRead", false, true, ". Hello world.", true },
        Join { "UnknownUnread", false, false, " Hello world.", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndOfTakeTest, ALipReadTakeRecordsItsLatencyAsTheVideoLatency)
{
    // The take still counts as heard, but the recogniser has no text, so the words come from the
    // lips. That moves the 0.25 s from the audio to the video latency and sets the mode and model
    // of the sample.
    speech = {};
    auto take = handover();
    lipRead(take);
    run(std::move(take));

    const auto timings = latencies();
    ASSERT_EQ(timings.size(), 1);
    EXPECT_FALSE(timings.first()->audioLatency());
    EXPECT_EQ(timings.first()->videoLatency(), 0.25);
    const auto kept = samples();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first()->mode(), u"Video");
    EXPECT_EQ(kept.first()->output(), u"seen words");
    EXPECT_EQ(kept.first()->model(), u"video/v4");
}

TEST_F(EndOfTakeTest, ATakeWithoutTextRecordsItsLatencyByWhereTheTextWasLookedFor)
{
    // The handover asks for both ways of reading, and neither gives a text. The latency then goes
    // to the video side, where the text was looked for last.
    speech = {};
    run(handover());

    ASSERT_TRUE(testing::waitUntil([&] { return !latencies().isEmpty(); }));
    EXPECT_FALSE(latencies().first()->audioLatency());
    EXPECT_EQ(latencies().first()->videoLatency(), 0.25);
}

// A take given up at one of its steps, as the watchdog gives it up.
struct GivenUp {
    const char* name;
    std::function<void(EndOfTakeTest&)> arrange;
    // The timings are stored between recognition and formatting. A take given up while recognising
    // has none, and one given up later has a single entry although nothing else of it is kept.
    bool timed; // the timings were recorded before
    std::vector<std::string> keys;
};

class EndOfTakeGivenUp : public EndOfTakeTest, public ::testing::WithParamInterface<GivenUp> { };

TEST_P(EndOfTakeGivenUp, PublishesAndKeepsNothing)
{
    GetParam().arrange(*this);
    auto take = handover();
    const int job = take.job;
    run(std::move(take));
    // Waited for because the keys are posted on the paste queue and can come in after the run is
    // over.
    ASSERT_TRUE(testing::waitUntil([&] { return keys.posted() == GetParam().keys; }));

    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, Dictation::Unanswered {} }));
    EXPECT_FALSE(dictation.isProcessing());
    EXPECT_FALSE(dictation.completion());
    EXPECT_TRUE(cues.empty());
    EXPECT_TRUE(samples().isEmpty());
    EXPECT_EQ(dictation.kept(), 0);
    EXPECT_FALSE(finishedEvent());
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(prepared.empty());
    if (GetParam().timed)
        EXPECT_TRUE(testing::waitUntil([&] { return latencies().size() == 1; }));
    else
        EXPECT_TRUE(latencies().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Stale, EndOfTakeGivenUp,
    ::testing::Values(GivenUp { "WhileRecognising",
                          [](EndOfTakeTest& test) { test.staleAt = EndOfTakeTest::Stale::reading; }, false, {} },
        GivenUp {
            "WhileFormatting", [](EndOfTakeTest& test) { test.staleAt = EndOfTakeTest::Stale::formatting; }, true, {} },
        // Given up the moment before the paste keys: they never go.
        GivenUp { "WhilePasting",
            [](EndOfTakeTest& test) {
                // `std::function` needs a target that can be copied and `std::once_flag` cannot
                // be, hence the shared pointer. The flag keeps a second write from giving up
                // another job.
                test.clipboard.writing = [&test, once = std::make_shared<std::once_flag>()] {
                    std::call_once(*once, [&test] {
                        // The paste queue stands still until the main thread has given the take
                        // up, so the take is surely stale before the text is written and the keys
                        // are due. This needs the main queue to keep running meanwhile. The wait
                        // also keeps `done` alive while the queued block refers to it.
                        std::promise<void> done;
                        platform::MainQueue::async([&] {
                            test.giveUp();
                            done.set_value();
                        });
                        done.get_future().wait();
                    });
                };
            },
            true, {} },
        // Given up while the paste keys go: the give-up waits for them, and
        // the main thread gives the take up before the result can be
        // published there.
        GivenUp { "WhileTheResultIsOnItsWay",
            [](EndOfTakeTest& test) {
                // Queued without waiting for it, unlike the row before: the paste goes on, and
                // "paste" is posted as this row expects, although the take is then given up.
                test.keys.pasting = [&test] { platform::MainQueue::async([&test] { test.giveUp(); }); };
            },
            true, { "paste" } }),
    [](const auto& info) { return std::string(info.param.name); });

// The program quitting at a stage of a take's end: hastened, the take goes
// on without formatting, is pasted and kept, and only then is it no longer
// in its end.
struct Hastened {
    const char* name;
    std::function<void(EndOfTakeTest&)> hold; // where the take waits for the quit
    std::function<bool(EndOfTakeTest&)> held; // the take waits there
    bool formats; // the formatting began before the quit
    QString stored; // the kept take's formatted text
};

class EndOfTakeHastened : public EndOfTakeTest, public ::testing::WithParamInterface<Hastened> { };

TEST_P(EndOfTakeHastened, PastesAndKeepsTheUnformattedText)
{
    const Hastened& stage = GetParam();
    formatted = Formatting::Result { QStringLiteral("Formatted."), 0.5 }; // never reaches the user
    // In the "AtTheRelease" row this already hastens the end, before there is a take; the other
    // rows fill a gate here. Either way it has to come before the start.
    stage.hold(*this);
    auto take = handover();
    // This token is what counts the take as being in its end, so the count is 1 before the task
    // has even started.
    take.ending = end.ending();
    const int job = take.job;
    EXPECT_EQ(end.inEnd(), 1);
    bool ended = false;
    // The coroutine uses the lambda's captures after its first wait, and those live in the lambda
    // object. It therefore needs a name and has to stay in scope until `ended` is set; a lambda
    // called on the spot would be gone by then.
    auto waitForTheEnd = [&]() -> QCoro::Task<> {
        co_await end.ended();
        ended = true;
    };
    auto waiting = waitForTheEnd();
    dictation.setProcessing(true);
    const platform::TaskHandle task = end.start(std::move(take));
    ASSERT_TRUE(testing::waitUntil([&] { return stage.held(*this); }));
    EXPECT_FALSE(ended);

    end.hasten();
    // The recogniser still has to answer, since a hastened take needs its text. The formatting
    // gate is left closed on purpose: the take has to finish without that answer.
    if (heldReading)
        heldReading->resume();
    ASSERT_TRUE(testing::waitUntil([&] { return task.isFinished() && ended; }));
    EXPECT_EQ(end.inEnd(), 0);
    EXPECT_EQ(formatCalled.load(), stage.formats);
    EXPECT_EQ(clipboard.text(), "hello there");
    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, Dictation::Words { QStringLiteral("hello there") } }));
    const auto kept = samples();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first()->formatted(), stage.stored);
    EXPECT_EQ(kept.first()->output(), QStringLiteral("hello there"));

    // The formatting that was given up answers late: nothing changes.
    if (heldFormatting)
        heldFormatting->resume();
    testing::drainEvents();
    EXPECT_EQ(samples().size(), 1);
    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, Dictation::Words { QStringLiteral("hello there") } }));

    testing::finish(end.ended()); // none in its end: at once
}

// The first row has nothing to wait for, and its end is hastened a second time by the test, which
// changes nothing. Just the row that had begun formatting stores a formatted text, the same words
// as the output; the other two skip formatting and store none.
INSTANTIATE_TEST_SUITE_P(Quit, EndOfTakeHastened,
    ::testing::Values(Hastened { "AtTheRelease", [](EndOfTakeTest& test) { test.end.hasten(); },
                          [](EndOfTakeTest&) { return true; }, false, QString() },
        Hastened { "WhileRecognising", [](EndOfTakeTest& test) { test.heldReading.emplace(); },
            [](EndOfTakeTest& test) { return test.atReading.load(); }, false, QString() },
        // As a formatting past its deadline: the text kept as the formatted one.
        Hastened { "WhileFormatting", [](EndOfTakeTest& test) { test.heldFormatting.emplace(); },
            [](EndOfTakeTest& test) { return test.atFormatting.load(); }, true, QStringLiteral("hello there") }),
    [](const auto& info) { return std::string(info.param.name); });

// A take in its end is so wherever it is handed on, and until every copy is gone.
TEST_F(EndOfTakeTest, ATakeIsInItsEndUntilItsLastHandOverGoes)
{
    testing::finish(end.ended());
    // Held in an optional so that the original can be destroyed early, while the copy lives on.
    std::optional<EndOfTake::Handover> take = handover();
    take->ending = end.ending();
    EndOfTake::Handover copy = *take;
    // Two handovers share one token, so they count as one take.
    EXPECT_EQ(end.inEnd(), 1);
    bool ended = false;
    auto waitForTheEnd = [&]() -> QCoro::Task<> {
        co_await end.ended();
        ended = true;
    };
    auto waiting = waitForTheEnd();
    take.reset();
    testing::drainEvents();
    EXPECT_FALSE(ended);
    EXPECT_EQ(end.inEnd(), 1);
    // The last handover is moved into the run and goes with it. Only then may the waiting
    // coroutine continue and the count drop to 0.
    run(std::move(copy));
    EXPECT_TRUE(testing::waitUntil([&] { return ended; }));
    EXPECT_EQ(end.inEnd(), 0);
}

TEST_F(EndOfTakeTest, WithoutAnAchievementCheckATakeReportsNoNewBadge)
{
    // Both hooks are taken away after `SetUp` filled them. The take is still kept and still
    // reported, with false in place of the check's answer.
    end.check = nullptr;
    end.prepare = nullptr;
    auto take = handover();
    const int job = take.job;
    run(std::move(take));

    ASSERT_TRUE(testing::waitUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, (std::vector { std::pair(job, false) }));
    EXPECT_EQ(dictation.kept(), 1);
}

TEST_F(EndOfTakeTest, AKeptTakeHasItsApplicationPreparedForTheHistory)
{
    run(handover());

    ASSERT_TRUE(testing::waitUntil([&] { return !prepared.empty(); }));
    EXPECT_EQ(prepared, (std::vector { QList { chat } }));
}

TEST_F(EndOfTakeTest, TheSpeechIsReadOnceEveryBufferOfTheTakeWasHeard)
{
    platform::SerialQueue handOffs { QStringLiteral("camera.handoffs") };
    platform::Continuation<> lastBuffer;
    // The hearing is done once `lastBuffer` is resumed. The lambda holds a copy, which shares its
    // state with the one the test resumes.
    hearing = HandOff::after(nullptr, handOffs, [lastBuffer]() -> QCoro::Task<> { co_await lastBuffer; });
    auto take = handover();
    take.reading = hearing;
    // Started by hand and not with `run`, which would wait for an end that cannot come before the
    // last buffer is released.
    dictation.setProcessing(true);
    const platform::TaskHandle task = end.start(std::move(take));
    testing::drainEvents();
    EXPECT_FALSE(task.isFinished());

    lastBuffer.resume();
    ASSERT_TRUE(testing::waitUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(readAfterHearing);
    EXPECT_EQ(dictation.completion(), DictationCompletion::pasted);
}

// A movie of a few red pictures, as the frame path leaves it at the hand-over.
std::shared_ptr<Filming> movie()
{
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(Qt::red);
    const auto frame = platform::BgraFrame::fromImage(image, {});
    const auto start = platform::MediaTime::fromNanoseconds(10'000'000'000);
    // The file is already on disk when the filming is handed over, which the tests rely on when
    // they take its path. Three frames follow, at 0, 1/25 and 2/25 of a second after the start.
    std::shared_ptr<Filming> filming = Filming::create(frame, start);
    for (int i = 0; i < 3; ++i)
        filming->add(frame, start + platform::MediaTime(i, 25));
    return filming;
}

TEST_F(EndOfTakeTest, AKeptTakeTakesItsFinishedMovieAlong)
{
    auto take = handover();
    take.movie = movie();
    // The path is read before the take, and the movie with it, is moved into the run.
    const QString written = take.movie->path();
    run(std::move(take));

    const auto kept = samples();
    ASSERT_EQ(kept.size(), 1);
    const auto stored
        = testing::readMovie(dataset.samples() + u'/' + kept.first()->folder() + QStringLiteral("/video.mov"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->codec, u"h264");
    EXPECT_EQ(stored->width, 48);
    // The movie now lies in the sample's own folder, and nothing is left at the place where it was
    // filmed.
    EXPECT_FALSE(QFileInfo::exists(written));
}

TEST_F(EndOfTakeTest, ATakeThatKeepsNothingLeavesNoMovieBehind)
{
    // The two ways to keep nothing: first a take that captured nothing at all, then one that was
    // heard but gave no text. Both have to remove the file.
    for (const bool captured : { false, true }) {
        speech = {};
        auto take = handover();
        take.heard = captured;
        take.movie = movie();
        const QString written = take.movie->path();
        // Shows that the file was there before the run, so that its absence afterwards means it
        // was removed and not that it was never written.
        ASSERT_TRUE(QFileInfo::exists(written));
        run(std::move(take));

        EXPECT_FALSE(QFileInfo::exists(written)) << captured;
        EXPECT_TRUE(samples().isEmpty());
    }
}

} // namespace
} // namespace veltrin
