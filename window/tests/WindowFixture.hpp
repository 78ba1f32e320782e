#pragma once
// A MainWindow over the real store in a temporary home, a real icon store
// over no installed application, and fakes for the world: the statistics
// read (scripted per call), the calendar, the login item and the camera.

#include "catalog/Catalog.hpp"
#include "dictation/Dictation.hpp"
#include "insights/AppIcons.hpp"
#include "insights/Statistics.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "platform/system/CalendarEvents.hpp"
#include "platform/ui/Appearance.hpp"
#include "store/Dataset.hpp"
#include "store/Take.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeDesktopEntries.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "window/MainWindow.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace veltrin::testing {

class FakeLoginItem final : public platform::LoginItem {
public:
    QCoro::Task<bool> isOn() override { co_return on; }
    bool setOn(bool value) override
    {
        if (fails)
            return false;
        on = value;
        return true;
    }
    bool on = false;
    bool fails = false;
};

// Statistics with `seconds` dictated in all, now.
inline Statistics dictated(double seconds)
{
    Statistics statistics(QDateTime::currentDateTime());
    statistics.add(std::nullopt, QStringLiteral("org.gnome.TextEditor"), { seconds, 0, 1, 0, 0 });
    return statistics;
}

// The statistics reads, one scripted answer per call; a call past the script
// waits until cancelled.
class ScriptedStatistics {
public:
    struct Answer {
        enum class Kind { answers, fails, waitsUntilCancelled, waitsUntilReleased } kind;
        std::optional<Statistics> statistics; // what it answers
        const bool* released = nullptr; // waitsUntilReleased: answers, cancelled or not, once this is true
        int* answered = nullptr; // counts the answers given
    };

    static Answer answers(Statistics statistics) { return { Answer::Kind::answers, std::move(statistics) }; }
    static Answer fails() { return { Answer::Kind::fails, std::nullopt }; }
    // Ignores its cancellation and answers once `released` is true.
    static Answer answersWhenReleased(Statistics statistics, const bool& released)
    {
        return { Answer::Kind::waitsUntilReleased, std::move(statistics), &released };
    }

    // A function, not a capturing lambda: its frame holds the answer.
    static QCoro::Task<Statistics> run(Answer answer, std::stop_token token)
    {
        switch (answer.kind) {
        case Answer::Kind::answers:
            break;
        case Answer::Kind::fails:
            throw std::runtime_error("the store file cannot be read");
        case Answer::Kind::waitsUntilCancelled:
            for (;;) {
                co_await platform::ContinuousClock::shared().sleep(std::chrono::hours(1), token);
                platform::checkCancellation(token);
            }
        case Answer::Kind::waitsUntilReleased:
            while (!*answer.released)
                co_await platform::ContinuousClock::shared().sleep(std::chrono::milliseconds(5), {});
            break;
        }
        ++*answer.answered;
        co_return *answer.statistics;
    }

    std::function<QCoro::Task<Statistics>(QString, std::stop_token)> closure()
    {
        return [this](QString silent, std::stop_token token) {
            ++calls;
            lastSilent = silent;
            Answer answer { Answer::Kind::waitsUntilCancelled, std::nullopt };
            if (!script.empty()) {
                answer = script.front();
                script.pop_front();
            }
            answer.answered = &answered;
            return run(std::move(answer), std::move(token));
        };
    }

    std::deque<Answer> script;
    int calls = 0;
    int answered = 0;
    QString lastSilent;
};

class WindowFixture {
public:
    // One icon store for the whole run, as the application has: a window's
    // preparation of icons may still run on the store's worker after the
    // window is gone.
    static AppIcons& sharedIcons()
    {
        static QTemporaryDir* folder = new QTemporaryDir;
        static FakeDesktopEntries* entries = new FakeDesktopEntries;
        static AppIcons* icons = new AppIcons(*entries, folder->path());
        return *icons;
    }

    std::unique_ptr<MainWindow> make()
    {
        return std::make_unique<MainWindow>(MainWindow::Models { dictation, dataset, icons },
            MainWindow::World {
                .defaults = platform::Defaults::standard(),
                .catalog = catalog,
                .appearance = appearance,
                .calendar = calendar,
                .loginItem = *loginItem,
                .statistics = statistics.closure(),
                .cameraGranted = [this] { return cameraGranted; },
                .requestCamera = [this]() -> QCoro::Task<bool> {
                    ++cameraRequests;
                    co_return answer;
                },
                .wake = [this] { ++wakes; },
            });
    }
    // Keeps `count` takes a minute apart, the newest `minutesAgo` ago.
    void keep(int count, int minutesAgo = 0)
    {
        for (int i = 0; i < count; ++i) {
            Take take;
            take.recordedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * (minutesAgo + count - i));
            take.mode = QStringLiteral("Auto");
            take.output = QStringLiteral("take %1").arg(i);
            take.duration = 3;
            bool done = false;
            auto keeping = [&]() -> QCoro::Task<> {
                (void)co_await dataset.keep(std::move(take));
                done = true;
            };
            auto running = keeping();
            ASSERT_TRUE(waitUntil([&] { return done; }));
        }
    }
    platform::Defaults& defaults() { return platform::Defaults::standard(); }

    TemporaryHome home;
    Dataset dataset { home.path() + QStringLiteral("/support") };
    AppIcons& icons = sharedIcons();
    Dictation dictation;
    platform::Appearance appearance;
    platform::CalendarEvents calendar;
    std::unique_ptr<platform::LoginItem> loginItem = std::make_unique<FakeLoginItem>();
    Catalog catalog { platform::Defaults::standard() };
    ScriptedStatistics statistics;
    bool cameraGranted = false;
    bool answer = false;
    int cameraRequests = 0;
    int wakes = 0;
};

} // namespace veltrin::testing
