/*
 * These tests pin down the state object of a dictation: its initial values, its change signals and
 * its job counter. Setters signal only when the value differs from the current one. Advancing the
 * counter makes the new job the latest and outdates the earlier ones, and other threads may ask
 * which job is latest while the owner moves on. The threaded test uses promises and atomic flags
 * to force one exact interleaving, so its result does not depend on timing.
 */
#include "dictation/Dictation.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace veltrin {
namespace {

TEST(Dictation, StartsIdleSilentAndAtJobZero)
{
    const Dictation dictation;
    EXPECT_FALSE(dictation.isRecording());
    EXPECT_FALSE(dictation.isProcessing());
    EXPECT_FALSE(dictation.isLocked());
    EXPECT_FALSE(dictation.isReady());
    EXPECT_FALSE(dictation.isTesting());
    EXPECT_EQ(dictation.bands(), QList<double>({ 0, 0, 0 }));
    EXPECT_EQ(dictation.level(), 0);
    EXPECT_EQ(dictation.wake(), Dictation::Wake {});
    EXPECT_FALSE(dictation.answer());
    EXPECT_FALSE(dictation.completion());
    EXPECT_FALSE(dictation.celebration());
    EXPECT_FALSE(dictation.finished);
    EXPECT_EQ(dictation.job(), 0);
    EXPECT_EQ(dictation.kept(), 0);
    // Job 0 counts as the latest before any advance, so the first advance returns 1.
    EXPECT_TRUE(dictation.isLatest(0));
    EXPECT_EQ(Dictation::audio, 12);
}

TEST(Dictation, NotifiesOncePerRealChange)
{
    Dictation dictation;
    QSignalSpy processing(&dictation, &Dictation::isProcessingChanged);
    QSignalSpy bands(&dictation, &Dictation::bandsChanged);
    QSignalSpy answer(&dictation, &Dictation::answerChanged);
    QSignalSpy completion(&dictation, &Dictation::completionChanged);
    QSignalSpy wake(&dictation, &Dictation::wakeChanged);
    QSignalSpy celebration(&dictation, &Dictation::celebrationChanged);

    dictation.setProcessing(true);
    dictation.setProcessing(true);
    EXPECT_EQ(processing.count(), 1);

    // Equal to the initial bands, so even the first call to a setter stays silent when nothing
    // changes.
    dictation.setBands({ 0, 0, 0 });
    EXPECT_EQ(bands.count(), 0);
    dictation.setBands({ 0, 0.5, 0 });
    dictation.setBands({ 0, 0.5, 0 });
    EXPECT_EQ(bands.count(), 1);

    dictation.setAnswer(std::nullopt);
    EXPECT_EQ(answer.count(), 0);
    dictation.setAnswer(Dictation::Answer { 1, Dictation::Words { QStringLiteral("hi") } });
    // A separately built but equal answer, so the comparison is by value. The next one keeps job 1
    // and changes only the outcome, which makes the second signal.
    dictation.setAnswer(Dictation::Answer { 1, Dictation::Words { QStringLiteral("hi") } });
    dictation.setAnswer(Dictation::Answer { 1, Dictation::Unrecognised {} });
    EXPECT_EQ(answer.count(), 2);

    dictation.setCompletion(DictationCompletion::pasted);
    dictation.setCompletion(DictationCompletion::pasted);
    dictation.setCompletion(DictationCompletion::copied);
    EXPECT_EQ(completion.count(), 2);

    dictation.setWake({ 0.25, 0 });
    dictation.setWake({ 0.25, 0 });
    dictation.setWake({ 0.25, 0.5 });
    EXPECT_EQ(wake.count(), 2);

    const DictationCompletion::Badge badge { QStringLiteral("🔥"), QStringLiteral("On fire"), QStringLiteral("10 days"),
        3 };
    dictation.setCelebration(badge);
    dictation.setCelebration(badge);
    // Clearing is a change too: the badge and its removal give two signals, the repeated badge
    // none.
    dictation.setCelebration(std::nullopt);
    EXPECT_EQ(celebration.count(), 2);
}

TEST(Dictation, AdvanceMovesTheJobThatEveryThreadSeesAsLatest)
{
    Dictation dictation;
    QSignalSpy job(&dictation, &Dictation::jobChanged);
    bool latestWhenNotified = true;
    // Runs inside advance, when job() already returns the new number but isLatest does not accept
    // it yet.
    QObject::connect(
        &dictation, &Dictation::jobChanged, [&] { latestWhenNotified = dictation.isLatest(dictation.job()); });
    EXPECT_EQ(dictation.advance(), 1);
    EXPECT_FALSE(latestWhenNotified) << "the copy moves only after the observed job";
    EXPECT_EQ(dictation.advance(), 2);
    EXPECT_EQ(dictation.job(), 2);
    EXPECT_EQ(job.count(), 2);

    // The readers count mismatches instead of asserting in the loop. No advance runs meanwhile, so
    // each of the 4000 checks must see job 1 as outdated and job 2 as the latest.
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            for (int n = 0; n < 1000; ++n) {
                if (dictation.isLatest(1) || !dictation.isLatest(2))
                    ++wrong;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

// A step taken while a job is the latest (the paste keys) and the give-up of
// that job never overlap: an advance meanwhile waits for the step, and once
// the job has moved on no step runs.
TEST(Dictation, AStepWhileLatestHoldsOffTheNextAdvanceAndNoneRunsAfterIt)
{
    Dictation dictation;
    const int job = dictation.advance();
    std::atomic<bool> bumped = false; // the advance has begun
    std::atomic<bool> advanced = false; // the advance has returned
    // The direct connection runs the handler on the advancing thread. By default it would be
    // queued to this thread, whose event loop is not running, and the loop that waits for the flag
    // would never end.
    QObject::connect(
        &dictation, &Dictation::jobChanged, &dictation, [&] { bumped = true; }, Qt::DirectConnection);
    std::promise<void> entered;
    std::promise<void> release;
    // Starts true, so the test also fails if the step never gets to record the real value.
    std::atomic<bool> overlapped = true;
    std::thread stepping([&] {
        const bool ran = dictation.whileLatest(job, [&] {
            entered.set_value();
            release.get_future().wait();
            // Read while the step is still running: an advance that had already returned would
            // show up here as true.
            overlapped = advanced.load();
        });
        EXPECT_TRUE(ran);
    });
    // The step must be running before the second thread starts, or the advance could win and the
    // step would be refused.
    entered.get_future().wait();
    std::thread advancing([&] {
        dictation.advance();
        advanced = true;
    });
    // The signal comes before advance waits for the step, so this loop ends while the step is
    // still blocked. Only then is the step released, which guarantees that the two really met.
    while (!bumped)
        std::this_thread::yield();
    release.set_value();
    stepping.join();
    advancing.join();
    EXPECT_FALSE(overlapped) << "the advance ended while the step ran";
    EXPECT_FALSE(dictation.isLatest(job));
    bool ran = false;
    EXPECT_FALSE(dictation.whileLatest(job, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    // The first advance gave job 1 and the second moved to 2, so a step for job + 1 runs while one
    // for job is refused.
    EXPECT_TRUE(dictation.whileLatest(job + 1, [&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(Dictation, AnswersAreEqualOverJobAndOutcome)
{
    using A = Dictation::Answer;
    EXPECT_EQ((A { 3, Dictation::Words {} }), (A { 3, Dictation::Words { QString() } }));
    EXPECT_NE((A { 3, Dictation::Words {} }), (A { 4, Dictation::Words {} }));
    EXPECT_NE((A { 3, Dictation::Words {} }), (A { 3, Dictation::Unrecognised {} }));
    // Outcomes without any text still differ by kind, even for the same job.
    EXPECT_NE((A { 3, Dictation::Unrecorded {} }), (A { 3, Dictation::Unanswered {} }));
    EXPECT_NE((A { 3, Dictation::Words { QStringLiteral("a") } }), (A { 3, Dictation::Words { QStringLiteral("b") } }));
}

TEST(DictationCompletion, OnlyCopiedCarriesAText)
{
    EXPECT_NE(DictationCompletion::pasted, DictationCompletion::copied);
    EXPECT_FALSE(DictationCompletion::pasted.text);
    EXPECT_EQ(DictationCompletion::copied.text, QStringLiteral("Copied"));
}

} // namespace
} // namespace veltrin
