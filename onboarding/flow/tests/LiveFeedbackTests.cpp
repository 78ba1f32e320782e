// The speaking step over a real capture: the flow makes the live test, and
// each take that passes it plays the flow's success sound once; a wrong take
// and the same answer again play nothing. The page is drawn with its live
// picture fed by the capture.

#include "onboarding/flow/tests/FlowPlugins.hpp"
#include "onboarding/flow/tests/FlowRig.hpp"

#include "dictation/tests/CaptureFixture.hpp"
#include "dictation/tests/FaceFixture.hpp"
#include "onboarding/OnboardingQml.hpp"
#include "onboarding/quicktest/LiveTest.hpp"
#include "onboarding/quicktest/QuickTest.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "tests/support/HearingSink.hpp"
#include "tests/support/QmlFixture.hpp"

#include <QFile>
#include <QQmlContext>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// CaptureView is the first base, so its dictation exists when Rig binds to it. Both bases have a
// member named dictation, hence the qualified names.
class SpeakingOnCapture : public testing::CaptureView, protected testing::Rig {
protected:
    // `sounding` is not constructed yet at this point; passing its address is fine only because
    // Rig merely binds a reference to it.
    SpeakingOnCapture()
        : Rig(&(CaptureView::dictation), &sounding)
    {
        bundle.put(QStringLiteral("BlazeFace"), testing::faceDetector());
        bundle.put(QStringLiteral("FaceMesh"), testing::scriptedMesh(testing::faceLandmarks(), { 1 }));
        makeLive = [this](QuickTest& test, const QString& key) {
            return std::make_unique<LiveTest>(test, CaptureView::dictation, view, key, FaceTracker::Models::bundled());
        };
    }
    // The flow must go here and not in Rig's destructor: the feedback and sound it uses are
    // members of this class and are destroyed before the bases are.
    ~SpeakingOnCapture() override { flow.reset(); }

    // Each call takes a new job from advance(), so even equal words count as a separate take.
    void answer(const QString& words)
    {
        Dictation& takes = CaptureView::dictation;
        takes.setAnswer(Dictation::Answer { takes.advance(), Dictation::Words { words } });
    }

    // The samples climb from 0 to 9900 in steps of 100 and start over, 24 times in 2400 samples,
    // well within 16 bits.
    static QString written(const QString& path)
    {
        std::vector<qint16> samples(2400);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = qint16((i % 100) * 100);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(testing::monoWav(samples));
        return path;
    }

    testing::ModelBundle bundle;
    testing::Heard heard;
    // Declared after `heard`, which its sink maker captures, and before `sounding`, which refers
    // to it.
    platform::SoundFile complete { written(CaptureView::home.path() + QStringLiteral("/complete.wav")),
        [this] { return testing::hearingSink(heard, false); } };
    Feedback sounding { haptics, complete };
};

TEST_F(SpeakingOnCapture, aPassOfTheLiveTestPlaysTheSuccessSoundOnce)
{
    // Welcome is not listed, so the flow starts on speaking, and entering that step at creation
    // makes the live test.
    make({ Onboarding::Step::speaking });
    ASSERT_NE(flow->live(), nullptr);
    const QString phrase = flow->test()->phrases().at(0);

    answer(QStringLiteral("not the phrase"));
    // The added "!" shows that punctuation does not spoil a pass; the phrase is recorded without
    // it.
    answer(phrase + QStringLiteral("!"));
    ASSERT_TRUE(testing::waitUntil([&] { return heard.ended() == 1; }));
    EXPECT_EQ(flow->test()->rights(), QStringList { phrase });
    // The same answer again is not heard twice.
    Dictation& takes = CaptureView::dictation;
    // Sets the stored answer again with its old job number, unlike answer(), which would make a
    // new take.
    takes.setAnswer(takes.answer());
    testing::drainEvents();
    // Counting the sinks as well shows that no second sound was even started, which the ended
    // count alone could miss while one was still playing.
    EXPECT_EQ(heard.sinks, 1);
    EXPECT_EQ(heard.ended(), 1);
    EXPECT_EQ(haptics.taps, 0) << "a pass is heard, not felt";
}

// The flow's view, loaded and drawn as a helper object of a capture test.
class Pages final : public testing::QmlFixture {
public:
    Pages()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        static const bool registered = (registerOnboardingQmlTypes(), true);
        (void)registered;
    }
    // The base leaves this pure virtual; an empty body lets the test create the fixture as an
    // ordinary object.
    void TestBody() override { }
    using QmlFixture::engine;
    using QmlFixture::inkedPixels;
    using QmlFixture::load;
    using QmlFixture::render;
};

TEST_F(SpeakingOnCapture, theSpeakingPageFeedsItsLivePictureFromTheCapture)
{
    make({ Onboarding::Step::speaking });
    // One flow serves both themes, while each round has its own engine and window, so the picture
    // must start feeding again after its earlier window has gone.
    for (const bool dark : { false, true }) {
        Pages pages;
        // At rest: the page's entrance would still be fading in.
        const int type = qmlTypeId("Veltrin.Platform.Ui", 1, 0, "ReduceMotion");
        auto& reduceMotion = *pages.engine->singletonInstance<platform::ReduceMotion*>(type);
        reduceMotion.setOverride(true);
        pages.engine->rootContext()->setContextProperty(QStringLiteral("testFlow"), flow.get());
        QQuickItem* root
            = pages.load(QStringLiteral("import Veltrin.Onboarding.Flow\nOnboardingView { flow: testFlow }"), dark);
        ASSERT_TRUE(root);
        testing::drainEvents();
        ASSERT_TRUE(root->findChild<TakeLine*>());
        EXPECT_EQ(root->findChild<TakeLine*>()->noteText(), QStringLiteral("Hold "));
        EXPECT_TRUE(flow->live()->isFeeding()) << "the picture is in a window";
        const QImage image = pages.render(*root, dark, QStringLiteral("onboarding-speaking-live"));
        EXPECT_GT(pages.inkedPixels(image), 1000);
        reduceMotion.setOverride(std::nullopt);
    }
    EXPECT_FALSE(flow->live()->isFeeding()) << "the picture left with its window";
}

} // namespace
} // namespace veltrin
