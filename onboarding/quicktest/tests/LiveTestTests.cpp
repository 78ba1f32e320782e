/*
 * Tests the live quick test from its phase rules up to the rendered view. The first suite sets up
 * fixed states and checks what LiveTest::phase() makes of them. The next fixture publishes answers
 * on a dictation and reads the effect back from the test, the live object and the face picture.
 * The last one loads the QML view and moves the clock by hand, so that the line can be checked at
 * chosen points of its play.
 */
#include "onboarding/quicktest/LiveTest.hpp"
#include "onboarding/quicktest/QuickTest.hpp"

#include "dictation/tests/CaptureFixture.hpp"
#include "dictation/tests/FaceFixture.hpp"
#include "onboarding/LiveFace.hpp"
#include "onboarding/OnboardingQml.hpp"
#include "platform/ui/Appearance.hpp"
#include "tests/support/QmlFixture.hpp"

#include <QQmlContext>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// Stands at global scope because the macro declares a symbol of the plugin, which would be a
// different one inside a namespace.
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_QuickTestPlugin)

#include <gmock/gmock.h>

using namespace veltrin;

namespace {

using Kind = TakeLine::Kind;

// The cases below are written by position, so a member added or moved here shifts their values.
struct PhaseCase {
    // Also serves as the parameter name in GoogleTest, so it must be unique and made of letters,
    // digits and underscores.
    const char* name;
    int shown; // 5: a run without phrases, so the phrase on show is out of range
    // Fed to hear() in order, so each has to match the phrase at its index.
    QStringList rights;
    bool recording, processing;
    int job; // the dictation's job; the run opened at 1
    std::optional<Dictation::Outcome> wrong;
    TakeLine::Phase phase;
};

// GoogleTest finds this by argument lookup and prints the case's name when a test fails.
void PrintTo(const PhaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class Phases : public ::testing::TestWithParam<PhaseCase> { };

TEST_P(Phases, theFirstRuleThatAppliesDecides)
{
    const PhaseCase& c = GetParam();
    QuickTest test;
    const QStringList phrases { QStringLiteral("one"), QStringLiteral("two") };
    test.start(c.shown < 2 ? phrases : QStringList {}, 1);
    int job = 1;
    // The run opened at 1 and only later jobs are judged, so the first answer goes in as job 2.
    for (const QString& right : c.rights)
        ASSERT_TRUE(test.hear({ ++job, Dictation::Words { right } }));
    for (int i = 0; i < c.shown && c.shown < 2; ++i)
        test.advance();
    // Set after the answers, because a right answer clears the wrong outcome and would wipe the
    // case's value.
    test.setWrong(c.wrong);
    Dictation dictation;
    while (dictation.job() < c.job)
        dictation.advance();
    dictation.setRecording(c.recording);
    dictation.setProcessing(c.processing);

    EXPECT_EQ(LiveTest::phase(test, dictation), c.phase);
}

using W = Dictation::Words;

// Some cases set several inputs at once to show which rule wins. The first expects right although
// recording, processing and a wrong outcome are all set; the second expects listening over wrong
// words. The two processing cases differ in the job alone: with the run opened at 1, job 2 listens
// and job 1 stays idle.
INSTANTIATE_TEST_SUITE_P(LiveTest, Phases,
    ::testing::Values(PhaseCase { "answeredShowsRight", 0, { QStringLiteral("one") }, true, true, 5,
                          Dictation::Unrecorded {}, { Kind::right, QStringLiteral("one") } },
        PhaseCase { "recordingListens", 0, {}, true, false, 1, W { QStringLiteral("nope") }, { Kind::listening, {} } },
        PhaseCase { "processingALaterTakeListens", 0, {}, false, true, 2, std::nullopt, { Kind::listening, {} } },
        PhaseCase { "processingAnEarlierTakeDoesNot", 0, {}, false, true, 1, std::nullopt, { Kind::idle, {} } },
        PhaseCase { "wrongWords", 0, {}, false, false, 3, W { QStringLiteral("nope") },
            { Kind::wrong, QStringLiteral("nope") } },
        PhaseCase { "emptyWordsMissed", 0, {}, false, false, 3, W { QString() }, { Kind::missed, {} } },
        PhaseCase { "unrecordedMissed", 0, {}, false, false, 3, Dictation::Unrecorded {}, { Kind::missed, {} } },
        PhaseCase { "unansweredMissed", 0, {}, false, false, 3, Dictation::Unanswered {}, { Kind::missed, {} } },
        PhaseCase { "nothingIsIdle", 0, {}, false, false, 3, std::nullopt, { Kind::idle, {} } },
        PhaseCase {
            "outOfRangeShownStillFollowsTheRules", 5, {}, true, false, 1, std::nullopt, { Kind::listening, {} } }),
    [](const auto& info) { return std::string(info.param.name); });

// The live test over the real capture, with the scripted face models in the
// bundle.
class LiveTestOnCapture : public veltrin::testing::CaptureView {
protected:
    LiveTestOnCapture()
    {
        // Both models go into the bundle before Models::bundled() is called for the LiveTest
        // below.
        bundle.put(QStringLiteral("BlazeFace"), veltrin::testing::faceDetector());
        bundle.put(
            QStringLiteral("FaceMesh"), veltrin::testing::scriptedMesh(veltrin::testing::faceLandmarks(), { 1 }));
        // Two equal phrases give a second trial to move on to. Starting at the current job makes
        // the first answer() count as a later take.
        test.start({ QStringLiteral("everything works"), QStringLiteral("everything works") }, dictation.job());
        live = std::make_unique<LiveTest>(
            test, dictation, view, QStringLiteral("Right Ctrl"), FaceTracker::Models::bundled());
        live->passed = [this] { ++passes; };
    }

    void answer(const Dictation::Outcome& outcome)
    {
        // Each call takes a new job number from advance(); with the number of an earlier take,
        // hear() could drop the answer as older than the run.
        dictation.setAnswer(Dictation::Answer { dictation.advance(), outcome });
    }

    // Members are destroyed in reverse order, so live goes before the test it was given and before
    // the bundle.
    veltrin::testing::ModelBundle bundle;
    QuickTest test;
    std::unique_ptr<LiveTest> live;
    int passes = 0;
};

TEST_F(LiveTestOnCapture, hearsNewAnswersAndClearsTheWrongOutcomeWhenATakeStarts)
{
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(test.wrong(), std::nullopt);

    answer(Dictation::Words { QStringLiteral("everything worked") });
    // One differing letter at the end is enough to fail, and the outcome holds the kept text.
    EXPECT_EQ(test.wrong(), Dictation::Outcome { Dictation::Words { QStringLiteral("everything worked") } });
    EXPECT_EQ(live->phaseKind(), Kind::wrong);

    dictation.setRecording(true);
    EXPECT_EQ(test.wrong(), std::nullopt);
    EXPECT_EQ(live->phaseKind(), Kind::listening);
    dictation.setRecording(false);

    // The capital and the exclamation mark drop out of the key, so this take passes.
    answer(Dictation::Words { QStringLiteral("Everything works!") });
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(live->phaseKind(), Kind::right);
    // The same answer again changes nothing, so nothing is heard twice.
    dictation.setAnswer(dictation.answer());
    EXPECT_EQ(passes, 1);

    // Called by hand in place of a line that has finished playing. The second phrase has no answer
    // yet, so the phase falls back to idle.
    live->lineStood();
    EXPECT_EQ(live->shown(), 1);
    EXPECT_EQ(live->phaseKind(), Kind::idle);
}

TEST_F(LiveTestOnCapture, framesReachThePictureOnlyWhileItIsInAWindow)
{
    static platform::Appearance appearance;
    QQuickWindow window;
    window.resize(272, 280);
    auto picture = std::make_unique<LiveFacePicture>(appearance);
    live->setPicture(picture.get());
    // Setting the picture is not enough; feeding starts once it has a window.
    EXPECT_FALSE(live->isFeeding());
    picture->setParentItem(window.contentItem());
    EXPECT_TRUE(live->isFeeding());

    const platform::CameraFrame face { platform::BgraFrame::fromImage(veltrin::testing::noise(256, 256, 7)),
        { 0, 25 } };
    std::int64_t frame = 0;
    // Frames are sent until the picture reports a face, since one frame may not be enough. The
    // counter gives each frame its own time.
    ASSERT_TRUE(veltrin::testing::waitUntil([&] {
        view.frameQueue().sync([&] { view.captureOutput({ face.frame, { frame++, 25 } }); });
        return picture->sees();
    }));

    picture->setParentItem(nullptr);
    EXPECT_FALSE(live->isFeeding());
    picture->setParentItem(window.contentItem());
    EXPECT_TRUE(live->isFeeding());
    // Destroying the picture must end the feeding too, without a call to setPicture().
    picture.reset();
    EXPECT_FALSE(live->isFeeding());

    // The sink is gone before the tracker: frames after it reach nothing.
    live.reset();
    view.frameQueue().sync([&] { view.captureOutput({ face.frame, { frame++, 25 } }); });
}

} // namespace

namespace {

// QML snippets rendered to PNGs, as a helper object of a capture test.
class Snippets final : public veltrin::testing::QmlFixture {
public:
    Snippets()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        // A static initialiser runs once per process, while a Snippets object is made for each
        // appearance.
        static const bool registered = [] {
            registerOnboardingQmlTypes();
            return true;
        }();
        Q_UNUSED(registered);
    }
    // TestBody() is pure virtual in GoogleTest's Test; the empty override lets the fixture be
    // created as a plain object.
    void TestBody() override { }
    using QmlFixture::engine;
    using QmlFixture::inkedPixels;
    using QmlFixture::load;
    using QmlFixture::render;
};

class LiveTestView : public LiveTestOnCapture {
protected:
    // Small steps with the events drained after each let the line's coroutines resume and begin
    // their next pause; one big jump would pass over pauses that have not started. The target is a
    // running total, so callers pass elapsed plus a span.
    void runTo(int ms)
    {
        for (; elapsed < ms; elapsed += 10) {
            clock.advance(std::chrono::milliseconds(10));
            veltrin::testing::drainEvents();
        }
    }
    int elapsed = 0;
};

TEST_F(LiveTestView, rendersIdleTypingSettledAndErased)
{
    for (const bool dark : { false, true }) {
        // The test and the clock carry over between the two passes, so the run is started afresh
        // from the current job.
        test.start({ QStringLiteral("everything works"), QStringLiteral("everything works") }, dictation.job());
        Snippets snippets;
        // Must be set before load(), as the snippet refers to testLive by name.
        snippets.engine->rootContext()->setContextProperty(QStringLiteral("testLive"), live.get());
        QQuickItem* view = snippets.load(QStringLiteral("import Veltrin.Onboarding.QuickTest\n"
                                                        "LiveTestView { live: testLive; reduceMotion: true; "
                                                        "accent: \"#ff2d55\" }"),
            dark);
        ASSERT_TRUE(view);
        veltrin::testing::drainEvents();
        auto* line = view->findChild<TakeLine*>();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->noteText(), QStringLiteral("Hold "));
        EXPECT_GT(snippets.inkedPixels(snippets.render(*view, dark, QStringLiteral("live-test-idle"))), 200);

        answer(Dictation::Words { QStringLiteral("Everything works.") });
        veltrin::testing::drainEvents();
        // The first piece comes at 20 ms and the second at 70 ms, so at 30 ms exactly one is
        // typed.
        runTo(elapsed + 30);
        EXPECT_EQ(line->typed(), 1);
        snippets.render(*view, dark, QStringLiteral("live-test-typing"));
        // With two pieces the line settles at 110 ms and its fade ends at 310 ms, so the picture
        // taken at 330 ms shows the full gradient.
        runTo(elapsed + 300);
        ASSERT_TRUE(line->settled());
        snippets.render(*view, dark, QStringLiteral("live-test-settled"));
        // The line reports stood at 1060 ms; this runs to 1130 ms, by when the second phrase is on
        // show.
        runTo(elapsed + 800);
        EXPECT_EQ(test.shown(), 1);

        answer(Dictation::Words { QStringLiteral("Everything worked") });
        veltrin::testing::drainEvents();
        // The view can hold more than one line around a change of phrase, so the one that plays
        // the wrong answer is picked by its phase.
        line = nullptr;
        for (TakeLine* candidate : view->findChildren<TakeLine*>())
            line = candidate->phaseKind() == TakeLine::Kind::wrong ? candidate : line;
        ASSERT_TRUE(line);
        // Two wrong pieces are typed by 70 ms, wait until 710, are gone by 800, and the line
        // counts as erased at 1050 ms.
        runTo(elapsed + 1100);
        EXPECT_TRUE(line->erased());
        EXPECT_EQ(line->noteText(), QStringLiteral("Try again"));
        snippets.render(*view, dark, QStringLiteral("live-test-erased"));
    }
}

} // namespace
