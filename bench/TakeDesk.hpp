#pragma once
// Everything a take's end works with, over instant fakes: a clipboard whose
// snapshot is ready at once, a key poster that only notes when the paste
// was posted, no downloads, formatting off and a recogniser that answers at
// once; with the latency report of the benchmarks that time a take's end.

#include "dictation/Cursor.hpp"
#include "dictation/EndOfTake.hpp"
#include "dictation/Surroundings.hpp"
#include "dictation/tests/FakeAccessibility.hpp"
#include "dictation/tests/TakeParts.hpp"
#include "formatting/FormatModel.hpp"
#include "formatting/SendIt.hpp"
#include "models/Models.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Defaults.hpp"
#include "store/Dataset.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace veltrin::bench {

using Clock = std::chrono::steady_clock;

// The change count starts at 1 and goes up by one with each write, which returns the new count, so
// a caller can tell its own write from a later one. Reads leave the count alone and give the same
// text even after a write. The count is atomic, so it can be read and raised from different
// threads.
class InstantClipboard final : public platform::SystemClipboard {
public:
    qint64 change() override { return m_change; }
    std::optional<platform::ClipboardContents> read(const std::function<bool()>&) override
    {
        return platform::ClipboardContents { { "text/plain", "the user's own" } };
    }
    std::optional<qint64> write(const platform::ClipboardContents&) override { return ++m_change; }

private:
    std::atomic<qint64> m_change = 1;
};

// Notes when the paste was posted.
class NotingKeys final : public platform::KeyPoster {
public:
    bool canPost() override { return true; }
    bool paste(Paste) override
    {
        // The time is stored before the flag: a thread that sees pasted as true may then read
        // pastedAt, which is not atomic itself. Swapping the two lines would let it read an old
        // time.
        pastedAt = Clock::now();
        pasted = true;
        return true;
    }
    bool pressReturn() override { return true; }

    std::atomic<bool> pasted = false;
    Clock::time_point pastedAt;
};

// A fetch finishes without suspending and without calling its Report, and there is never a partial
// download to resume.
class NoDownloads final : public Downloader {
public:
    QCoro::Task<> fetch(Kind, QString, QString, std::optional<QSet<QString>>, Report, std::stop_token) override
    {
        co_return;
    }
    std::optional<double> resumable(const QString&) const override { return std::nullopt; }
};

// Sorts its own copy and takes the value at the index rounded down: with 100 figures, p50 is index
// 49 (from 49.5) and p99 index 98 (from 98.01). There must be at least one figure, since an empty
// list has no last element.
inline void report(benchmark::State& state, std::vector<double> milliseconds)
{
    std::sort(milliseconds.begin(), milliseconds.end());
    auto at = [&](double quantile) { return milliseconds[size_t(quantile * double(milliseconds.size() - 1))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = milliseconds.back();
}

inline double between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The bundle's "send it" rules.
inline const SendIt::Rules* shippedRules()
{
    // Runs once, on the first call. The main bundle is overridden before the Shipped object is
    // built, and that object is static too, so it outlives the lambda that returns a pointer
    // obtained from it.
    static const SendIt::Rules* rules = [] {
        platform::Bundle::overrideMain(platform::Bundle::at(QStringLiteral(VELTRIN_BUNDLE_DIR)));
        static SendIt::Shipped shipped;
        return shipped.rules();
    }();
    return rules;
}

// Everything a take's end works with, over instant fakes.
struct Desk {
    // The body runs after every member below is built, so formatting is switched off once the
    // models already hold formatDefaults.
    Desk()
    {
        formatDefaults.set(FormatModel::key, false);
        dictation.setProcessing(true);
    }

    // Members are built from top to bottom and destroyed in reverse. The home comes first because
    // later members take paths in it, and each member that refers to others must stay below them.
    testing::TemporaryHome home;
    platform::Defaults formatDefaults { home.path() + QStringLiteral("/format.json") };
    testing::RecordingTelemetry telemetry;
    Dictation dictation;
    testing::TestRouting routed { formatDefaults };
    AudioRecognition audio { formatDefaults, routed.routing };
    VideoReader reader;
    testing::FakeAccessibility accessibility;
    // The reads run at once on the calling thread, with no queue between.
    Surroundings surroundings { accessibility, [] { return std::optional<qint64>(); },
        [](const std::function<void()>& read) { read(); } };
    NoDownloads downloads;
    Formatting formatting;
    Models models { Model::Services { downloads, telemetry, platform::ContinuousClock::shared() }, routed.routing };
    FormatModel formatModel { models(FormatModel::model, Downloader::Kind::format), formatting, formatDefaults };
    InstantClipboard clipboard;
    NotingKeys keys;
    platform::SerialQueue pasting { QStringLiteral("cursor.paste") };
    // The front application is the same one that hold() names, so the target does not appear to
    // change during a take.
    Cursor cursor { Cursor::Seams { clipboard, clipboard, keys, accessibility,
                        [] {
                            return std::optional(platform::FrontApplication { 7, QStringLiteral("org.example.Chat") });
                        },
                        [] { return true; } },
        pasting };
    Dataset dataset { home.path() + QStringLiteral("/support") };
    QString heard = QStringLiteral("So, um, we meet at ten and bring the notes."); // what every take says
    // Comes last because it is given the whole desk. Its reader captures this, so a desk must stay
    // where it was built.
    EndOfTake end { testing::endOfTakeServices(*this,
        {
            .read = [this](AudioRecognition&) -> QCoro::Task<AudioRecognition::Reading> {
                // The text is looked up at each reading, so changing heard affects the next take.
                co_return AudioRecognition::Reading { heard, heard, QStringLiteral("audio/v3") };
            },
            .languages = [] { return QList { SpokenLanguage(QStringLiteral("en")) }; },
            .sendIt = [] { return true; },
            .rules = &shippedRules,
        }) };

    // A take of the dictation's next job; a testing take is answered, not inserted.
    EndOfTake::Handover handover(bool testing = false)
    {
        // Each call advances the dictation, so a handover belongs to one take and should not be
        // reused for another.
        return EndOfTake::Handover {
            .job = dictation.advance(),
            .release = 0,
            .started = 0,
            .held = 0,
            .pressedAt = QDateTime::currentDateTime(),
            .wake = {},
            .mode = EndOfTake::Mode::both,
            .testing = testing,
            .front = QStringLiteral("org.example.Chat"),
            .terminal = false,
            .caret = Caret(accessibility, [](const std::function<void()>& read) { read(); }),
            .heard = true,
            .usable = false,
            .clip = {},
            .take = {},
            .movie = {},
            .offset = 0,
            .pcm = QByteArray(48000, '\0'),
            .reading = {},
            .ending = {},
            .unheard = {},
        };
    }

    // A take starts: its clipboard snapshot is taken and given time to be ready.
    void hold()
    {
        // Cleared first, or a wait for this take's paste would end at once on the previous one's.
        keys.pasted = false;
        cursor.hold(platform::FrontApplication { 7, QStringLiteral("org.example.Chat") });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Runs the caller's event loop in passes of about 1 ms, so that work posted to it can go on,
    // and checks done before each pass. There is no time limit: a condition that never comes true
    // hangs the benchmark.
    static void until(const std::function<bool()>& done)
    {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

} // namespace veltrin::bench
