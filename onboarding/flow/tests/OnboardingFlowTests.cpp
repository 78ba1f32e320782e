// The onboarding's step controller on virtual time, over the real account
// (against the fake service), a scripted pair of model holders, scripted
// permissions, recorded telemetry and taps; and its pages rendered offscreen.

#include "onboarding/flow/tests/FlowPlugins.hpp"
#include "onboarding/flow/tests/FlowView.hpp"

#include "onboarding/OnboardingQml.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "tests/support/QmlFixture.hpp"

#include <QQmlContext>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using namespace veltrin::testing;

class Flow : public ::testing::Test, protected Rig { };

TEST_F(Flow, oneStepAdvancesStraightToTheEndWithoutCompletionTelemetry)
{
    // With the camera missing the step has something left to ask for, so the tap and the end
    // counted below come from advance alone.
    granted.remove(camera);
    make({ Step::permissions });
    EXPECT_EQ(flow->at(), Step::permissions);
    const QVariantList capsules = flow->capsules();
    ASSERT_EQ(capsules.size(), 1);
    // The current step's capsule is the wide one, at 42; the features test below reads 12 for the
    // step still to come.
    EXPECT_EQ(capsules[0].toMap()[QStringLiteral("width")].toInt(), 42);
    flow->advance();
    EXPECT_EQ(dones, 1);
    // The list held no speaking step, so its end reaches the owner through dones while neither the
    // event nor the set is sent. In this file both outcomes, "skipped" and "passed", come from
    // runs that end on speaking.
    EXPECT_EQ(events(QStringLiteral("onboarding_completed")), 0);
    EXPECT_FALSE(telemetry.last(Verb::set));
    EXPECT_EQ(haptics.taps, 1);
}

TEST_F(Flow, signingInHandsWelcomeOverToTheFirstRemainingStepWithoutAWrite)
{
    granted.remove(microphone);
    make({ Step::welcome, Step::permissions });
    EXPECT_EQ(flow->at(), Step::welcome);
    EXPECT_EQ(flow->glow(), 0);
    flow->welcomeStarted();
    EXPECT_EQ(flow->glow(), 1);
    // Plays the part of the account once somebody is signed in: welcome has dropped out of the
    // list, so the flow has to land on the first step that is left and take its glow back from 1
    // to 0.
    flow->setSteps({ Step::permissions });
    EXPECT_EQ(flow->at(), Step::permissions);
    EXPECT_EQ(flow->glow(), 0);
    // Each step is reported as it is shown, in order and once, even when the change comes from a
    // new list and not from advance. That is also why no tap is counted below.
    EXPECT_EQ(viewed(), (QStringList { QStringLiteral("welcome"), QStringLiteral("permissions") }));
    EXPECT_EQ(haptics.taps, 0) << "no advance";
    EXPECT_EQ(dones, 0);
}

TEST_F(Flow, welcomeAloneNeverAdvancesNorCompletes)
{
    make({ Step::welcome });
    EXPECT_FALSE(flow->canContinue());
    // Twice the half second after which finished steps move on, so a wait started by mistake would
    // have run out by now.
    pass(1s);
    // Destroying the flow must not pass for completing it. The checks that follow read only the
    // rig's own records, since flow is empty from here on.
    flow.reset();
    EXPECT_EQ(dones, 0);
    EXPECT_EQ(events(QStringLiteral("onboarding_completed")), 0);
    EXPECT_FALSE(dictation.isTesting());
}

TEST_F(Flow, grantedPermissionsMoveOnAfterHalfASecondAndReadyModelsSkipPacking)
{
    make({ Step::permissions, Step::packing, Step::speaking });
    EXPECT_EQ(viewed(), (QStringList { QStringLiteral("permissions") }));
    // 499 ms and then 1 ms bracket the boundary on virtual time: the step must still stand just
    // before the half second and be gone exactly at it.
    pass(499ms);
    EXPECT_EQ(flow->at(), Step::permissions);
    pass(1ms);
    EXPECT_EQ(flow->at(), Step::speaking) << "packing passed over";
    // Packing is missing from the list because a step that is passed over is never shown, and so
    // not reported as viewed.
    EXPECT_EQ(viewed(), (QStringList { QStringLiteral("permissions"), QStringLiteral("speaking") }));
    EXPECT_TRUE(dictation.isTesting());
}

TEST_F(Flow, packingMovesOnOnceBothModelsAreReadyUnlessOneLeavesReadyWithinHalfASecond)
{
    audio = ModelState::downloading(0.4);
    make({ Step::packing, Step::speaking });
    // Progress counts finished models, not downloaded shares: one of two is ready, which makes
    // 0.5. Averaging 0.4 and 1 would give 0.7.
    EXPECT_EQ(flow->progress(), 0.5);
    const QList<SetupList::Item> rows = flow->modelList()->items();
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("Downloading, so Veltrin can hear what you say."));
    EXPECT_EQ(rows[0].progress, 0.4);
    EXPECT_FALSE(rows[0].button);
    EXPECT_EQ(rows[1].subtitle, QStringLiteral("Ready to read your lips when you make no sound."));
    EXPECT_TRUE(rows[1].done);
    // The open row is the first one not done, here the model still downloading.
    EXPECT_EQ(flow->modelList()->current(), 0);

    // Both ready starts the half-second wait; 300 ms later one model falls back to loading. The
    // second 300 ms brings the clock to 600 ms, past the first deadline, so staying on packing
    // shows that the wait was dropped.
    setModels(ModelState::ready(), ModelState::ready());
    pass(300ms);
    setModels(ModelState::loading(), ModelState::ready());
    pass(300ms);
    EXPECT_EQ(flow->at(), Step::packing) << "the advance was cancelled";
    setModels(ModelState::ready(), ModelState::ready());
    // The wait starts over from zero: the full 500 ms are needed again, not the 200 ms that were
    // left of the first.
    pass(500ms);
    EXPECT_EQ(flow->at(), Step::speaking);
}

TEST_F(Flow, aMissingModelOffersItsDownload)
{
    audio = ModelState::missing();
    make({ Step::packing });
    // A copy, so it keeps the row as it was before the download is asked for.
    const SetupList::Item row = flow->modelList()->items()[0];
    EXPECT_EQ(row.subtitle, QStringLiteral("Something went wrong. Try again."));
    EXPECT_EQ(row.progress, 0);
    EXPECT_EQ(row.button, QStringLiteral("Download"));
    EXPECT_FALSE(row.working);
    flow->modelList()->act(0);
    // Runs whatever the row's action has queued before the count is read.
    drainEvents();
    EXPECT_EQ(downloads, 1);
}

TEST_F(Flow, aDownloadThatCannotReachTheServiceSaysSoAndOffersItAgain)
{
    audio = ModelState::unreachable();
    make({ Step::packing });
    const SetupList::Item row = flow->modelList()->items()[0];
    // Only the subtitle sets this apart from a missing model; the button is the same. The text is
    // taken from ModelState, so a change of wording there needs no change here.
    EXPECT_EQ(row.subtitle, ModelState::unreachableText());
    EXPECT_EQ(row.button, QStringLiteral("Download"));
    flow->modelList()->act(0);
    drainEvents();
    EXPECT_EQ(downloads, 1);
}

TEST_F(Flow, aSignInLinkNoBrowserOpenedIsShownOnWelcomeToCopy)
{
    browserOpens = false;
    make({ Step::welcome, Step::features });
    flow->signIn();
    WelcomeContent& welcome = *flow->welcome();
    // The link comes from the sign-in some time after signIn returns, so it is polled for. Without
    // the assertion the comparison with the account's link could also hold between two empty
    // strings.
    ASSERT_TRUE(waitUntil([&] { return !welcome.link().isEmpty(); }));
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(welcome.link(), account->link());
    EXPECT_EQ(welcome.failure(), Account::unopenedText());
    // A browser that did not open does not end the attempt: the sign-in stays pending, so the
    // copied link can still complete it.
    EXPECT_TRUE(flow->signingIn());
    EXPECT_FALSE(welcome.copied());
    flow->copySignInLink();
    EXPECT_EQ(copies, QStringList { account->link() });
    EXPECT_TRUE(welcome.copied());
}

TEST_F(Flow, leavingLanguagesWithNothingStoredWritesTheDesktopsLanguagesSettlesAndPostsOnce)
{
    int posts = 0;
    // The observer below writes to posts by reference; context is declared after posts and
    // therefore destroyed before it.
    QObject context;
    platform::Notifications::center().observe(
        SpokenLanguage::confirmed(), &context, [&](const QVariantMap&) { ++posts; });
    make({ Step::languages, Step::permissions });
    // Makes sure that the value found at the end was written by advance and was not there from the
    // start.
    ASSERT_FALSE(defaults.string(SpokenLanguage::key()));
    // The expected list is worked out from the same catalog with nothing stored, so the test holds
    // whatever languages the machine is set to.
    const QList<SpokenLanguage> chosen = SpokenLanguage::chosen(catalog, std::nullopt);
    EXPECT_EQ(flow->canContinue(), !chosen.isEmpty());
    pass(1s);
    EXPECT_EQ(flow->at(), Step::languages) << "languages waits for its button";
    flow->advance();
    drainEvents();
    EXPECT_EQ(defaults.string(SpokenLanguage::key()), SpokenLanguage::stored(chosen));
    EXPECT_EQ(settles, 1);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(flow->at(), Step::permissions);
}

TEST_F(Flow, returnGoesOnOnlyWhenTheStepMayAndNeverSignsInPastWelcome)
{
    make({ Step::features, Step::languages });
    flow->act();
    EXPECT_EQ(flow->at(), Step::features) << "not agreed";
    // The same act is tried before and after the agreement, so the agreement is the one thing that
    // can account for the step changing.
    flow->setAgreed(true);
    flow->act();
    EXPECT_EQ(flow->at(), Step::languages);
    EXPECT_FALSE(flow->signingIn());
}

TEST_F(Flow, skipCompletesAsSkippedWithTheSecondsSinceTheStart)
{
    make({ Step::speaking });
    EXPECT_TRUE(dictation.isTesting());
    EXPECT_TRUE(flow->showsSkip());
    // 2.5 s must be reported as 2: whole seconds are cut off, not rounded up to 3.
    pass(2500ms);
    flow->skip();
    EXPECT_EQ(dones, 1);
    EXPECT_FALSE(dictation.isTesting());
    const auto completed = event(QStringLiteral("onboarding_completed"));
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->properties.at(QStringLiteral("test")), TelemetrySink::Value("skipped"));
    EXPECT_EQ(completed->properties.at(QStringLiteral("seconds")), TelemetrySink::Value::integer(2));
    // Completing after speaking also sends a set, which the run without that step did not.
    const auto set = telemetry.last(Verb::set);
    ASSERT_TRUE(set);
}

TEST_F(Flow, bothPhrasesRightButNotStoodHidesSkipAndWaitsForTheLine)
{
    make({ Step::speaking });
    const QStringList phrases = flow->test()->phrases();
    ASSERT_EQ(phrases.size(), 2);
    hear(phrases[0]);
    // This advances the test to its second phrase, not the flow to its next step.
    flow->test()->advance();
    hear(phrases[1]);
    // Passed and stood are two states. With both phrases right the progress is full and there is
    // nothing left to skip, yet the flow may not go on until the closing line has been shown.
    EXPECT_TRUE(flow->test()->isPassed());
    EXPECT_FALSE(flow->showsSkip());
    EXPECT_FALSE(flow->canContinue());
    EXPECT_EQ(flow->progress(), 1);
    pass(1s);
    EXPECT_EQ(dones, 0);
    flow->test()->advance(); // the line stood
    ASSERT_TRUE(flow->test()->stood());
    EXPECT_EQ(flow->trialList()->current(), std::nullopt);
    // The half second is counted from the moment the line stood; the second that passed before it
    // does not count.
    pass(500ms);
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(event(QStringLiteral("onboarding_completed"))->properties.at(QStringLiteral("test")),
        TelemetrySink::Value("passed"));
}

TEST_F(Flow, signOutClearsTheConsentTheWatchedScenesAndTheLanguages)
{
    // Stored by hand, so that its absence after signOut is a removal and not a value that was
    // never written.
    defaults.set(SpokenLanguage::key(), QStringLiteral("de"));
    make({ Step::features, Step::languages });
    flow->setAgreed(true);
    // Consent, scene and language are all moved off their starting values first; otherwise the
    // checks after signOut would hold without any clearing.
    flow->chooseFeature(2);
    drainEvents();
    flow->signOut();
    EXPECT_FALSE(flow->agreed());
    EXPECT_EQ(flow->feature(), 0);
    EXPECT_FALSE(defaults.string(SpokenLanguage::key()));
    EXPECT_EQ(flow->at(), Step::features) << "until the account says nobody is signed in";
    EXPECT_FALSE(account->isSignedIn());
    // signOut leaves the step alone. It is the new list, with welcome back at its head, that moves
    // the flow.
    flow->setSteps({ Step::welcome, Step::features, Step::languages });
    EXPECT_EQ(flow->at(), Step::welcome);
}

TEST_F(Flow, theFeaturesCycleEveryThreeSecondsAndTheirCapsuleFillsByThirds)
{
    make({ Step::features, Step::languages });
    drainEvents();
    // Asks the flow anew on each call, because a map taken once would keep the old fill.
    auto capsule = [&] { return flow->capsules()[0].toMap(); };
    // The scene on show counts as watched from the start, so the fill opens at 1/3 and not at 0.
    EXPECT_NEAR(capsule()[QStringLiteral("fill")].toDouble(), 1.0 / 3, 1e-9);
    EXPECT_EQ(capsule()[QStringLiteral("duration")].toDouble(), 3);
    EXPECT_TRUE(capsule()[QStringLiteral("steady")].toBool());
    EXPECT_EQ(flow->capsules()[1].toMap()[QStringLiteral("width")].toInt(), 12);
    EXPECT_EQ(flow->progressValue(), QStringLiteral("Section 1 of 2, 33 percent"));

    // Picking the third restarts the wait; 3 s later the first shows again.
    pass(1s);
    flow->features()->click(2);
    EXPECT_EQ(flow->feature(), 2);
    pass(2999ms);
    EXPECT_EQ(flow->feature(), 2);
    pass(1ms);
    EXPECT_EQ(flow->feature(), 0);
    // Scene 1 was jumped over, so the set holds two of three although the cycle has already
    // wrapped from 2 to 0. The fill follows the set, not the position: 2/3 now, and 3/3 once scene
    // 1 has been shown.
    EXPECT_EQ(flow->watched(), (QSet<int> { 0, 2 }));
    EXPECT_NEAR(capsule()[QStringLiteral("fill")].toDouble(), 2.0 / 3, 1e-9);
    pass(3s);
    EXPECT_EQ(flow->watched(), (QSet<int> { 0, 1, 2 }));
    EXPECT_EQ(capsule()[QStringLiteral("fill")].toDouble(), 1);

    // Leaving features stops the cycle where it stands.
    flow->setAgreed(true);
    const int shown = flow->feature();
    flow->advance();
    EXPECT_EQ(event(QStringLiteral("consent_given"))->properties.at(QStringLiteral("documents")),
        TelemetrySink::Value("2026-10-13"));
    pass(10s);
    EXPECT_EQ(flow->feature(), shown);
    EXPECT_EQ(flow->capsules()[0].toMap()[QStringLiteral("fill")].toDouble(), 1);
    // A step left behind keeps its full capsule but gives up the slow 3 s fill for a short 0.3 s
    // change.
    EXPECT_EQ(flow->capsules()[0].toMap()[QStringLiteral("duration")].toDouble(), 0.3);

    flow->setReduceMotion(true);
    EXPECT_EQ(flow->capsules()[1].toMap()[QStringLiteral("duration")].toDouble(), 0);
}

TEST_F(Flow, allowRequestsAndRefreshesAndAGrantIsPickedUpOnActivation)
{
    granted = { microphone };
    make({ Step::permissions, Step::speaking });
    // The microphone alone is granted: one of three permissions, hence 1/3.
    EXPECT_NEAR(flow->progress(), 1.0 / 3, 1e-9);
    EXPECT_EQ(flow->permissionList()->current(), 0);
    flow->permissionList()->act(0);
    drainEvents();
    EXPECT_EQ(requested, (QList { camera }));
    EXPECT_EQ(haptics.taps, 1);
    EXPECT_EQ(flow->permissionList()->current(), 0) << "refused: the row keeps its Allow";
    // The answer changes only now, so the second press on the same row finds the camera granted.
    granted.insert(camera);
    flow->permissionList()->act(0);
    drainEvents();
    // The open row jumps from 0 to 2, because row 1, the microphone, was granted before the step
    // opened.
    EXPECT_EQ(flow->permissionList()->current(), 2);
    // Granted outside the program, with no row pressed; the flow learns of it by reading the
    // permissions again when it becomes active.
    granted.insert(accessibility);
    flow->becameActive();
    EXPECT_TRUE(flow->canContinue());
    pass(500ms);
    EXPECT_EQ(flow->at(), Step::speaking);
}

TEST_F(Flow, isTestingIsOnExactlyOnSpeakingAndTheTestRestartsAfterTheCurrentJob)
{
    granted.remove(camera);
    // Speaking comes first here so that leaving it for another step, and not only ending the flow,
    // is seen to switch testing off.
    make({ Step::speaking, Step::permissions });
    EXPECT_TRUE(dictation.isTesting());
    EXPECT_EQ(flow->test()->opened(), dictation.job());
    flow->advance();
    EXPECT_EQ(flow->at(), Step::permissions);
    EXPECT_FALSE(dictation.isTesting());
}

TEST_F(Flow, aPillTapsBeforeItsWriteAndAFeatureRowTapsOnlyWhenItChangesTheSelection)
{
    make({ Step::languages });
    // -1 means that no write was seen and 0 would mean a write before the tap, so the 1 expected
    // below proves both that the write happened and that the tap came first.
    int tapsAtWrite = -1;
    QObject context;
    QObject::connect(&defaults, &platform::Defaults::changed, &context, [&](const QString& key) {
        if (key == SpokenLanguage::key())
            tapsAtWrite = haptics.taps;
    });
    ASSERT_GT(flow->cloud()->rowCount(), 0);
    int row = 0;
    // The cloud ignores a toggle on its divider, so the row used must carry a language.
    while (flow->cloud()->data(flow->cloud()->index(row), LanguageCloud::isDividerRole).toBool())
        ++row;
    flow->cloud()->toggle(row);
    EXPECT_EQ(tapsAtWrite, 1);
    EXPECT_TRUE(flow->canContinue());
    EXPECT_EQ(flow->progress(), 1);

    // Scene 0 is already on show, so this click changes nothing and the count stays at the pill's
    // 1; the click on 1 changes the scene and makes it 2.
    flow->features()->click(0);
    EXPECT_EQ(haptics.taps, 1);
    flow->features()->click(1);
    EXPECT_EQ(haptics.taps, 2);
    EXPECT_EQ(flow->feature(), 1);
}

// Every page in the window's frame, light and dark, with no QML warning.
class FlowPages : public FlowView { };

TEST_F(FlowPages, everyStepIsDrawnInBothAppearances)
{
    struct Case {
        const char* name;
        QList<Step> steps;
    };
    const QList<Case> cases {
        { "welcome", { Step::welcome, Step::features } },
        { "features", { Step::features, Step::languages } },
        { "languages", { Step::languages, Step::permissions } },
        { "permissions", { Step::permissions, Step::speaking } },
        { "packing", { Step::packing, Step::speaking } },
        { "speaking", { Step::speaking } },
    };
    // Leaves the permissions and packing pages something unfinished to draw: a refused row and a
    // download at 0.4.
    granted.remove(camera);
    audio = ModelState::downloading(0.4);
    for (const Case& c : cases) {
        for (const bool dark : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
            flow.reset();
            make(c.steps);
            QQuickItem* root = show(dark);
            ASSERT_TRUE(root);
            EXPECT_EQ(flow->atName(), QString::fromLatin1(c.name));
            EXPECT_TRUE(root->findChild<QQuickItem*>(QStringLiteral("page-") + QString::fromLatin1(c.name)));
            const QImage image
                = render(*root, dark, QStringLiteral("onboarding-") + QString::fromLatin1(c.name) + suffix(*root));
            EXPECT_GT(inkedPixels(image), 1000);
            // The window goes before the flow its page is bound to, which the next round resets
            // first.
            windows.clear();
        }
    }
}

TEST_F(FlowPages, theFooterShowsTheButtonsOfItsStep)
{
    make({ Step::features, Step::languages });
    QQuickItem* root = show(false);
    ASSERT_TRUE(root);
    auto* next = root->findChild<QQuickItem*>(QStringLiteral("continue"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->width(), 148);
    EXPECT_EQ(next->property("text").toString(), QStringLiteral("Agree and continue"));
    EXPECT_DOUBLE_EQ(next->opacity(), 0.4);
    EXPECT_TRUE(root->findChild<QQuickItem*>(QStringLiteral("signOut"))->isVisible());
    EXPECT_FALSE(root->findChild<QQuickItem*>(QStringLiteral("skip"))->isVisible());
    flow->setAgreed(true);
    // Read with no event loop run in between, so the opacity has to follow the agreement at once.
    EXPECT_DOUBLE_EQ(next->opacity(), 1);
    auto* capsules = root->findChild<QQuickItem*>(QStringLiteral("capsules"));
    EXPECT_EQ(capsules->childItems().size(), 3); // two capsules and the repeater
    render(*root, false, QStringLiteral("onboarding-footer-features") + suffix(*root));
}

TEST_F(FlowPages, theFootersOfWelcomeAndSpeaking)
{
    struct Case {
        const char* name;
        QList<Step> steps;
        bool signIn, skip;
    };
    for (const Case& c : { Case { "welcome", { Step::welcome, Step::features }, true, false },
             Case { "speaking", { Step::speaking }, false, true } }) {
        SCOPED_TRACE(c.name);
        flow.reset();
        make(c.steps);
        QQuickItem* root = show(false);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->findChild<QQuickItem*>(QStringLiteral("signIn"))->isVisible(), c.signIn);
        // Welcome replaces the whole footer row with its sign-in button, so one flag settles both.
        EXPECT_EQ(root->findChild<QQuickItem*>(QStringLiteral("footerRow"))->isVisible(), !c.signIn);
        EXPECT_EQ(root->findChild<QQuickItem*>(QStringLiteral("skip"))->isVisible(), c.skip);
        EXPECT_FALSE(root->findChild<QQuickItem*>(QStringLiteral("signOut"))->isVisible());
        const QImage image
            = render(*root, false, QStringLiteral("onboarding-footer-") + QString::fromLatin1(c.name) + suffix(*root));
        EXPECT_GT(inkedPixels(image), 1000);
        windows.clear();
    }
}

} // namespace
} // namespace veltrin
