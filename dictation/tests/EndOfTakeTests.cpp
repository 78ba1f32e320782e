// The end of a take over the real store, cursor, session state and "send
// it" rules, with the recognisers, the formatting model, the clipboard, the
// keys and the cues faked, on virtual time.

#include "dictation/EndOfTake.hpp"

#include "FakeAccessibility.hpp"
#include "TestRules.hpp"

#include "dictation/Cursor.hpp"
#include "dictation/SendIt.hpp"
#include "dictation/Surroundings.hpp"
#include "formatting/FormatModel.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "platform/persistence/PersistentContext.hpp"
#include "store/Dataset.hpp"
#include "store/Latency.hpp"
#include "store/Sample.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccessibility;
using testing::FakeClock;
using testing::RecordingTelemetry;
using Verb = RecordingTelemetry::Verb;

const QString chat = QStringLiteral("org.example.Chat");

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
        std::lock_guard lock(m_mutex);
        if (failWrites)
            return std::nullopt;
        m_contents = contents;
        return ++m_change;
    }

    std::atomic<bool> failWrites = false;

private:
    std::mutex m_mutex;
    platform::ClipboardContents m_contents;
    std::atomic<qint64> m_change = 1;
};

class FakeKeys final : public platform::KeyPoster {
public:
    bool canPost() override { return true; }
    bool paste(bool) override { return record("paste"); }
    bool pressReturn() override { return record("return"); }

    std::vector<std::string> posted()
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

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
    static const SendIt::Rules made(testing::testRules);
    return made;
}

double seconds(platform::ContinuousClock::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

class EndOfTakeTest : public ::testing::Test {
protected:
    // A take released 0.25 s before the clock's now, whose recognisers answer at once.
    EndOfTake::Handover handover()
    {
        const double now = seconds(clock.now());
        return EndOfTake::Handover {
            .job = dictation.advance(),
            .release = now - 0.25,
            .started = now - 2.25,
            .held = now - 2.5,
            .pressedAt = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)),
            .wake = { 0.25, 0.5 },
            .mode = QStringLiteral("both"),
            .testing = false,
            .front = chat,
            .caret = Caret(accessibility, [](const std::function<void()>& read) { read(); }),
            .dictation = dictation,
            .audio = audio,
            .surroundings = surroundings,
            .formatModel = formatModel,
            .heard = true,
            .usable = false,
            .clip = {},
            .take = {},
            .movie = {},
            .offset = 0.125,
            .pcm = QByteArray(4800, '\1'),
            .reading = {},
        };
    }

    // Runs the end of `take` to its end, and the main-thread work it left.
    void run(EndOfTake::Handover take)
    {
        dictation.setProcessing(true);
        const platform::TaskHandle task = end.start(std::move(take));
        ASSERT_TRUE(testing::waitUntil([&] { return task.isFinished(); }));
        testing::drainEvents();
    }

    QList<std::shared_ptr<Latency>> latencies() { return dataset.container()->mainContext().fetch<Latency>({}); }
    QList<std::shared_ptr<Sample>> samples() { return dataset.page(std::nullopt); }
    std::optional<RecordingTelemetry::Record> finishedEvent() const { return telemetry.last(Verb::event); }

    testing::TemporaryHome home;
    FakeClock clock;
    testing::UseFakeClock useClock { clock };
    RecordingTelemetry telemetry;
    Dictation dictation;
    AudioRecognition audio;
    FakeAccessibility accessibility;
    Surroundings surroundings { accessibility, [] { return std::optional<qint64>(); },
        [](const std::function<void()>& read) { read(); } };
    NoDownloads downloads;
    Formatting formatting;
    FormatModel formatModel { downloads, formatting, telemetry, platform::Defaults::standard(),
        home.path() + QStringLiteral("/format-v1") };
    FakeClipboard clipboard;
    FakeKeys keys;
    std::atomic<bool> trusted = true;
    platform::SerialQueue pasting { QStringLiteral("cursor.paste") };
    Cursor cursor { Cursor::Seams { clipboard, keys, accessibility,
                        [] {
                            return std::optional(platform::FrontApplication { 7, chat });
                        },
                        [this] { return trusted.load(); } },
        pasting };
    Dataset dataset { home.path() + QStringLiteral("/support") };

    // What the fakes answer.
    AudioRecognition::Reading speech { QStringLiteral("hello there"), QStringLiteral("hello there"),
        QStringLiteral("audio/v3") };
    EndOfTake::Lips lips { QStringLiteral("seen words"), QStringLiteral("video/v4") };
    std::optional<Formatting::Result> formatted; // none: the text as it came
    std::vector<QString> formattedInputs;
    std::vector<Cue> cues;

    EndOfTake end { EndOfTake::Services {
        .dataset = dataset,
        .telemetry = telemetry,
        .cursor = cursor,
        .seen = [this](VideoRecognition::Clip, std::shared_ptr<VideoTake>) -> QCoro::Task<EndOfTake::Lips> {
            co_return lips;
        },
        .read = [this](AudioRecognition&) -> QCoro::Task<AudioRecognition::Reading> { co_return speech; },
        .format = [this](FormatModel&, QString text) -> QCoro::Task<Formatting::Result> {
            formattedInputs.push_back(text);
            co_return formatted.value_or(Formatting::Result { text, std::nullopt });
        },
        .play = [this](Cue cue) { cues.push_back(cue); },
        .languages = {},
        .sendIt = {},
        .rules = [] { return &rules(); },
    } };
};

TEST_F(EndOfTakeTest, ATakeWithNothingCapturedIsUnrecordedAndNotKept)
{
    auto take = handover();
    take.heard = false;
    take.usable = false;
    const int job = take.job;
    run(std::move(take));

    EXPECT_EQ(dictation.answer(), (Dictation::Answer { job, Dictation::Unrecorded {} }));
    EXPECT_FALSE(dictation.isProcessing());
    EXPECT_FALSE(dictation.completion());
    EXPECT_TRUE(cues.empty());
    EXPECT_TRUE(samples().isEmpty());
    const auto event = finishedEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, u"dictation_finished");
    EXPECT_EQ(event->properties,
        (TelemetrySink::Properties { { QStringLiteral("outcome"), "unrecorded" }, { QStringLiteral("mode"), "both" },
            { QStringLiteral("app_id"), chat }, { QStringLiteral("send_it"), false } }));
    ASSERT_TRUE(testing::waitUntil([&] { return !latencies().isEmpty(); }));
    const auto latency = latencies().first();
    EXPECT_EQ(latency->micBoot(), 0.25);
    EXPECT_EQ(latency->cameraBoot(), 0.5);
    EXPECT_FALSE(latency->audioLatency());
    EXPECT_FALSE(latency->videoLatency());
    EXPECT_FALSE(latency->formatLatency());
}

} // namespace
} // namespace veltrin
