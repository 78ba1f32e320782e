#pragma once
// Driving a model holder from a test on the main thread: the registry it
// follows over a fresh model home, a task kept running while the test moves
// its downloads along, and the holder's view state as test output.

#include "models/ModelState.hpp"
#include "models/Models.hpp"
#include "models/tests/ModelsHome.hpp"
#include "models/tests/ScriptedDownloader.hpp"
#include "speech/tests/RecognitionTesting.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/RecordingTelemetry.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace veltrin {

inline void PrintTo(const ModelState& state, std::ostream* out)
{
    static const char* const names[] = { "downloading", "missing", "loading", "ready", "downloaded" };
    *out << names[int(state.phase())];
    if (state.phase() == ModelState::Phase::downloading)
        *out << '(' << state.progress() << ')';
}

namespace testing {

// The registry a holder follows, over a fresh model home, a fake shared clock
// and a downloader the test drives. A fixture's base, so that it is made
// before the holder and goes after it.
struct HolderRegistry {
    ModelsHome home;
    FakeClock clock;
    UseFakeClock useClock { clock };
    ScriptedDownloader downloader;
    RecordingTelemetry telemetry;
    Models models { Model::Services { downloader, telemetry, clock }, home.routing() };
};

// Starts `task` and keeps it running; `done()` tells when it has ended.
// Going out of scope waits for the end, so no frame outlives the test.
class Running {
public:
    explicit Running(QCoro::Task<> task)
        : m_root(settle(std::move(task), &m_outcome))
    {
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running()
    {
        EXPECT_TRUE(waitUntil([&] { return done(); }));
    }
    [[nodiscard]] bool done() const { return m_outcome.done; }

private:
    Outcome<void> m_outcome;
    QCoro::Task<> m_root;
};

} // namespace testing
} // namespace veltrin
