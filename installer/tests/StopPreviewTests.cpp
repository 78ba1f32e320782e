/*
 * Drives Installation::stopPreview against fake applications and a fake clock, so waits of up to
 * five seconds run without real delay. A test fills the list of running previews and sets the
 * condition under which they quit; the fixture then steps the clock until the task finishes and
 * hands back the sleeps it took and any error. The tests then compare these, and what the fake
 * recorded, with the expected rounds, covering quitting in time, quitting too late, nothing to
 * stop and cancellation.
 */
#include "installer/Installation.hpp"
#include "installer/InstallationError.hpp"
#include "installer/tests/InstallerTesting.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace veltrin {
namespace {

using namespace std::chrono_literals;

const QString preview = QStringLiteral("app.veltrin.preview.nightly");

struct Outcome {
    int sleeps = 0; // rounds the clock had to be advanced through
    std::exception_ptr error;
};

// Stops the preview on a fake clock, advancing it 0.1 s whenever the stop sleeps.
class StoppingPreviews : public ::testing::Test {
protected:
    // Runs the stop to its end and stores a failure instead of throwing it, so a test can check
    // the error and the number of sleeps together. With a source, cancellation is requested after
    // three sleeps, at 0.3 s on the fake clock.
    Outcome stop(const std::optional<QString>& identifier, std::stop_source* source = nullptr)
    {
        Outcome outcome;
        QCoro::Task<> task = Installation::stopPreview(identifier, source ? source->get_token() : std::stop_token());
        while (!task.isReady()) {
            // The clock may move only once the task is asleep on it; advancing earlier would count
            // a round that the task never waited through.
            if (!veltrin::testing::waitUntil([&] { return task.isReady() || m_clock.sleepers() == 1; }))
                throw std::runtime_error("the stop neither finished nor slept");
            if (task.isReady())
                break;
            // The clock is not advanced here, so only the cancellation can end the wait. If the
            // sleeper is still there on the next pass, the request is simply repeated, which has
            // no further effect.
            if (source && outcome.sleeps == 3) {
                source->request_stop();
                continue;
            }
            m_clock.advance(100ms);
            ++outcome.sleeps;
        }
        try {
            platform::outcome(task);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }

    void runningPreviews(int count)
    {
        for (int i = 0; i < count; ++i)
            m_applications->running[preview].append({ 100 + i, 7 });
    }

    veltrin::testing::FakeClock m_clock;
    // Members are built in this order and destroyed in reverse, so the clock outlives the object
    // that refers to it.
    veltrin::testing::UseFakeClock m_useClock { m_clock };
    std::shared_ptr<veltrin::testing::FakeApplications> m_applications
        = std::make_shared<veltrin::testing::FakeApplications>();
    veltrin::testing::UseFakes m_fakes { std::make_shared<veltrin::testing::FixedDiskImages>(QVariantMap()),
        m_applications, std::make_shared<veltrin::testing::RecordingLauncher>() };
};

class QuittingAtRound : public StoppingPreviews, public ::testing::WithParamInterface<int> { };

TEST_P(QuittingAtRound, goesOnOnceEveryPreviewIsGone)
{
    const int round = GetParam();
    runningPreviews(2);
    // Round 0 is true at the first check and needs no sleep; round 49 becomes true at 4.9 s, in
    // time for the fiftieth and last check.
    m_applications->quits = [&] { return m_clock.now() >= veltrin::testing::FakeClock::start + round * 100ms; };
    const Outcome outcome = stop(preview);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.sleeps, round);
    // A single entry shows that the applications are looked up once, not again in each round.
    EXPECT_EQ(m_applications->listed, QStringList { preview });
    EXPECT_EQ(m_applications->asked, m_applications->running[preview]); // each asked once
}

INSTANTIATE_TEST_SUITE_P(Installation, QuittingAtRound, ::testing::Values(0, 1, 7, 49),
    [](const ::testing::TestParamInfo<int>& info) { return "round" + std::to_string(info.param); });

TEST_F(StoppingPreviews, aPreviewThatNeverQuitsEndsTheRunAfterFiftyRounds)
{
    runningPreviews(1);
    m_applications->quits = [] { return false; };
    const Outcome outcome = stop(preview);
    EXPECT_EQ(outcome.sleeps, 50);
    EXPECT_EQ(m_applications->checks, 50); // no look after the last sleep
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const InstallationError& error) {
        EXPECT_EQ(error.kind(), InstallationError::Kind::previewRunning);
        EXPECT_EQ(error.description(), QStringLiteral("Quit the preview app and open the installer again."));
        EXPECT_EQ(Installation::describe(outcome.error), error.description());
    }
}

TEST_F(StoppingPreviews, quittingJustAfterTheLastSleepIsTooLate)
{
    runningPreviews(1);
    // The condition turns true at 5.0 s, which is reached only by the fiftieth sleep, and no check
    // follows that one.
    m_applications->quits = [&] { return m_clock.now() >= veltrin::testing::FakeClock::start + 50 * 100ms; };
    const Outcome outcome = stop(preview);
    EXPECT_EQ(outcome.sleeps, 50);
    EXPECT_TRUE(outcome.error);
}

TEST_F(StoppingPreviews, nothingRunningGoesOnAtOnce)
{
    const Outcome outcome = stop(preview);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.sleeps, 0);
    EXPECT_EQ(m_applications->listed, QStringList { preview });
}

TEST_F(StoppingPreviews, aReleaseOrNoIdentifierIsNeverAsked)
{
    m_applications->running[QStringLiteral("app.veltrin")].append({ 1, 1 });
    m_applications->quits = [] { return false; };
    // The last identifier begins with "app.veltrin.preview" but continues without a dot, so a bare
    // prefix match would wrongly take it for a preview.
    for (const std::optional<QString>& identifier : { std::optional<QString>(QStringLiteral("app.veltrin")),
             std::optional<QString>(), std::optional<QString>(QStringLiteral("app.veltrin.previewer")) }) {
        const Outcome outcome = stop(identifier);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.sleeps, 0);
    }
    // The lists collect over all three stops, so being empty means that none of them even looked
    // for running applications.
    EXPECT_TRUE(m_applications->listed.isEmpty());
    EXPECT_TRUE(m_applications->asked.isEmpty());
}

TEST_F(StoppingPreviews, aCancelledWaitFailsWithTheCancellation)
{
    runningPreviews(1);
    m_applications->quits = [] { return false; };
    std::stop_source source;
    const Outcome outcome = stop(preview, &source);
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), platform::CancellationError);
}

} // namespace
} // namespace veltrin
