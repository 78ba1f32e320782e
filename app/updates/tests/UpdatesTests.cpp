/*
 * Plays the update framework against a real `Updates` and checks the phase, status line and
 * version it exposes. `FakeUpdaterFactory` hands `Updates` a recording updater; a test then calls
 * the driver and delegate that updater was made with, as the framework would, and calls `check()`,
 * `update()` or `look()` as the application would. The fake only counts checks and never answers
 * them, so a phase moves only when the test makes the matching driver or delegate call, or
 * releases a go-ahead. Time comes from a fake clock, and queued work runs only when events are
 * drained.
 */
#include "app/updates/Updates.hpp"
#include "app/updates/tests/FakeUpdater.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/SystemInstallBundle.hpp"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using platform::UpdateChoice;
using platform::UpdateItem;
using platform::UpdaterError;
using platform::UpdateStage;
using Phase = Updates::Phase;

// One string fills both `version` and `displayVersion`, so a status text can be matched on it
// whichever of the two is shown.
UpdateItem item(const QString& version, bool informationOnly = false)
{
    UpdateItem result;
    result.version = version;
    result.displayVersion = version;
    result.informationOnly = informationOnly;
    return result;
}

// Only `reason` varies here, because the tests expect the status to follow from it and not from
// the message.
UpdaterError notFound(std::optional<int> reason)
{
    return UpdaterError { .message = QStringLiteral("none"), .reason = reason, .untrusted = false };
}

// Shared set-up: a started `Updates` whose start-up look has already run, so the background count
// is 1 when a test body begins. Member order matters, since members are built from top to bottom:
// the fake clock and the factory must be in place before `updates` is constructed, which is when
// it asks the shared factory for its updater.
class UpdatesTest : public ::testing::Test {
protected:
    // The driver and delegate the framework talks to.
    platform::UpdaterUserDriver& driver() { return factory.last->driver; }
    platform::UpdaterDelegate& delegate() { return factory.last->delegate; }
    testing::FakeUpdater& updater() { return *factory.last; }

    // An update found with the given stage; answers land in `replies`.
    void found(const QString& version, UpdateStage stage, bool informationOnly = false)
    {
        driver().showUpdateFound(
            item(version, informationOnly), stage, [this](UpdateChoice choice) { replies.push_back(choice); });
    }

    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
    testing::FakeUpdaterFactory factory;
    // The start-up look is put off to a later turn of the event loop. Draining here makes it
    // happen before the test body; otherwise it could land in the middle of a test and upset its
    // counts.
    std::unique_ptr<Updates> updates = [] {
        auto made = std::make_unique<Updates>();
        testing::drainEvents();
        return made;
    }();
    // Filled only by the reply that `found` passes in, so an empty list means the framework is
    // still waiting for its answer.
    std::vector<UpdateChoice> replies;
};

TEST_F(UpdatesTest, StartsWithTheStartMessageAndLooksOnceThenOnEachActivation)
{
    EXPECT_TRUE(updates->canCheck());
    EXPECT_TRUE(updates->automaticallyChecks());
    EXPECT_EQ(updates->phase(), Phase::idle());
    EXPECT_EQ(updates->status(), QStringLiteral("Check for the latest version of Veltrin."));
    EXPECT_EQ(updater().backgroundChecks, 1);

    // The signal is emitted by hand, as no real window gains or loses focus here. Becoming active
    // adds a look, becoming inactive does not, and an updater that cannot check suppresses it.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(updater().backgroundChecks, 2);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(updater().backgroundChecks, 2);
    updater().setCanCheck(false);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(updater().backgroundChecks, 2);
}

TEST_F(UpdatesTest, ATakeLooksAtMostOncePerHour)
{
    ASSERT_EQ(updater().backgroundChecks, 1); // the start-up look sets `looked`
    updates->look(true);
    // The limit is inclusive at 3600 s. The start-up look is at 0 s, so the take at 3599 s is
    // refused and the one at 3600 s passes. That look becomes the new starting point, and a
    // further take at the same moment is refused again.
    clock.advance(3599s);
    updates->look(true);
    EXPECT_EQ(updater().backgroundChecks, 1);
    clock.advance(1s);
    updates->look(true);
    EXPECT_EQ(updater().backgroundChecks, 2);
    updates->look(true);
    EXPECT_EQ(updater().backgroundChecks, 2);
    // Activation is not limited, but it resets the hour.
    updates->look(false);
    EXPECT_EQ(updater().backgroundChecks, 3);
    clock.advance(3600s);
    updates->look(true);
    EXPECT_EQ(updater().backgroundChecks, 4);
}

// The count stays at 1, the start-up look, for two separate reasons: first automatic checks are
// off, then they are on again but a found update is waiting, so the phase is not idle.
TEST_F(UpdatesTest, LooksOnlyWhenAutomaticIdleAndAbleToCheck)
{
    updates->setAutomaticChecks(false);
    EXPECT_FALSE(updates->automaticallyChecks());
    EXPECT_FALSE(updater().automaticChecks);
    updates->look(false);
    EXPECT_EQ(updater().backgroundChecks, 1);

    updates->setAutomaticChecks(true);
    found(QStringLiteral("2.0"), UpdateStage::notDownloaded);
    updates->look(false);
    EXPECT_EQ(updater().backgroundChecks, 1);
}

TEST_F(UpdatesTest, CheckRunsOnlyWhenIdleAndAbleToCheck)
{
    updates->check();
    EXPECT_EQ(updater().userChecks, 1);
    // The fake's `checkForUpdates` reports nothing back, so the phase is still idle after
    // `check()`. This call plays the framework's answer and moves it to checking, which is what
    // blocks the next `check()`.
    driver().showUserInitiatedUpdateCheck([] {});
    EXPECT_EQ(updates->status(), QStringLiteral("Checking for updates…"));
    updates->check();
    EXPECT_EQ(updater().userChecks, 1);

    found(QStringLiteral("2.0"), UpdateStage::notDownloaded);
    updates->check();
    driver().showDownloadInitiated([] {});
    updates->check();
    EXPECT_EQ(updater().userChecks, 1);

    // Returns the phase from downloading to idle, so that the last `check()` can be refused only
    // because the updater cannot check.
    driver().dismissUpdateInstallation();
    updater().setCanCheck(false);
    EXPECT_FALSE(updates->canCheck());
    updates->check();
    EXPECT_EQ(updater().userChecks, 1);
}

TEST_F(UpdatesTest, AnUpdateNotDownloadedWaitsForTheGoAheadThenDownloads)
{
    found(QStringLiteral("2.1"), UpdateStage::notDownloaded);
    EXPECT_EQ(updates->phase(), Phase::available(false));
    EXPECT_TRUE(updates->waiting());
    EXPECT_EQ(updates->status(), QStringLiteral("Version 2.1 is available."));
    EXPECT_TRUE(replies.empty());

    // The go-ahead moves the phase to downloading at once, before the framework reports a
    // download, with no fraction because no size is known. Releasing the reply also uses it up, so
    // the second `update()` sends nothing.
    updates->update();
    EXPECT_EQ(updates->phase(), Phase::downloading(std::nullopt));
    EXPECT_EQ(updates->status(), QStringLiteral("Downloading version 2.1…"));
    EXPECT_EQ(replies, std::vector { UpdateChoice::install });
    updates->update();
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(UpdatesTest, ADownloadedUpdateInstallsOnTheGoAhead)
{
    found(QStringLiteral("2.2"), UpdateStage::downloaded);
    EXPECT_EQ(updates->status(), QStringLiteral("Version 2.2 is ready to install."));
    // The cycle ends while the reply is still held. Falling back to idle here would take away the
    // prompt through which the user can release it; compare `DelegateEventsMoveThePhase`, where
    // the end of a cycle does end an installing phase.
    delegate().didFinishUpdateCycle(platform::UpdateCheck::background, std::nullopt);
    EXPECT_EQ(updates->phase(), Phase::available(true)); // survives the end of its cycle
    updates->update();
    EXPECT_EQ(updates->phase(), Phase::installing());
    EXPECT_EQ(updates->status(), QStringLiteral("Installing version 2.2…"));
    EXPECT_EQ(replies, std::vector { UpdateChoice::install });
}

// Only one go-ahead is kept. The second find overwrites the first, whose reply is never run, and
// the second `update()` finds nothing left to release.
TEST_F(UpdatesTest, ANewUpdateFoundReplacesTheOlderReply)
{
    std::vector<QString> sent;
    driver().showUpdateFound(item(QStringLiteral("2.0")), UpdateStage::notDownloaded,
        [&](UpdateChoice) { sent.push_back(QStringLiteral("2.0")); });
    driver().showUpdateFound(item(QStringLiteral("2.1")), UpdateStage::notDownloaded,
        [&](UpdateChoice) { sent.push_back(QStringLiteral("2.1")); });
    updates->update();
    updates->update();
    EXPECT_EQ(sent, std::vector { QStringLiteral("2.1") });
}

// Such an update has nothing to install, so it is answered with dismiss straight away and no
// go-ahead is stored. The single reply is that dismissal, and `update()` adds no other. The status
// still names the version although the phase is idle.
TEST_F(UpdatesTest, AnInformationOnlyUpdateIsDismissedAndShownAsIdle)
{
    found(QStringLiteral("3.0"), UpdateStage::notDownloaded, true);
    EXPECT_EQ(replies, std::vector { UpdateChoice::dismiss });
    EXPECT_EQ(updates->phase(), Phase::idle());
    EXPECT_FALSE(updates->waiting());
    EXPECT_EQ(updates->status(), QStringLiteral("Version 3.0 is available on the Veltrin website."));
    updates->update();
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(UpdatesTest, DownloadProgressIsFlooredToHundredthsAndCapped)
{
    std::vector<std::optional<double>> seen;
    // Records the fraction at each change signal, so the list at the end also proves which calls
    // changed nothing.
    QObject::connect(updates.get(), &Updates::phaseChanged, [&] { seen.push_back(updates->phase().fraction); });
    driver().showDownloadInitiated([] {});
    driver().showDownloadDidReceiveData(10); // before the size is known
    EXPECT_EQ(updates->phase(), Phase::downloading(std::nullopt));
    EXPECT_EQ(updates->fractionOrNone(), -1.0);

    // The 10 bytes received earlier must not count towards this download: kept, they would make
    // 100/300 and show 0.33 instead of 0.3. The phase is already downloading without a fraction,
    // so this call emits no signal.
    driver().showDownloadInitiated([] {}); // starts counting afresh
    driver().showDownloadDidReceiveExpectedContentLength(300);
    driver().showDownloadDidReceiveData(90);
    // Phases compare their fractions as exact doubles, so the computed hundredth must be the same
    // double as the literal 0.3, not merely close to it.
    EXPECT_EQ(updates->phase(), Phase::downloading(0.3));
    driver().showDownloadDidReceiveData(1); // 91/300 = 0.3033: the same hundredth, no change
    driver().showDownloadDidReceiveData(134); // 225/300
    EXPECT_EQ(updates->phase(), Phase::downloading(0.75));
    driver().showDownloadDidReceiveData(1); // 226/300 = 0.7533
    // The total is now 1226 of 300 bytes, which is capped at 1.0.
    driver().showDownloadDidReceiveData(1000);
    EXPECT_EQ(updates->phase(), Phase::downloading(1.0));
    EXPECT_EQ(seen, (std::vector<std::optional<double>> { std::nullopt, 0.3, 0.75, 1.0 }));

    driver().showDownloadDidStartExtractingUpdate();
    EXPECT_EQ(updates->phase(), Phase::installing());
}

TEST_F(UpdatesTest, ThirdsFloorRatherThanRound)
{
    driver().showDownloadInitiated([] {});
    driver().showDownloadDidReceiveExpectedContentLength(3);
    driver().showDownloadDidReceiveData(2);
    // 2/3 is 0.6667, which rounding would show as 0.67.
    EXPECT_EQ(updates->phase(), Phase::downloading(0.66));
}

// `before` brings `Updates` into the phase in which the error arrives. It takes the driver as an
// argument because the cases are built before any fixture exists.
struct ErrorCase {
    const char* name;
    std::function<void(platform::UpdaterUserDriver&)> before;
    UpdaterError error;
    QString status;
};

// `UpdatesTest` already derives from `::testing::Test`, so only the parameter interface is added;
// `TestWithParam` would bring in a second `Test` base.
class UpdatesErrorTest : public UpdatesTest, public ::testing::WithParamInterface<ErrorCase> { };

TEST_P(UpdatesErrorTest, EndsIdleWithTheMessageOfTheError)
{
    GetParam().before(driver());
    int acknowledged = 0;
    driver().showUpdaterError(GetParam().error, [&] { ++acknowledged; });
    // The acknowledgement has to run within the call itself, exactly once, and is not deferred as
    // an install reply is.
    EXPECT_EQ(acknowledged, 1);
    EXPECT_EQ(updates->phase(), Phase::idle());
    EXPECT_EQ(updates->status(), GetParam().status);
}

// Neither message appears in an expected status: the user sees the application's own wording,
// chosen by `untrusted` and the phase.
const UpdaterError plain { .message = QStringLiteral("broken"), .reason = std::nullopt, .untrusted = false };
const UpdaterError untrusted { .message = QStringLiteral("bad signature"), .reason = std::nullopt, .untrusted = true };

// For a plain error the phase decides: checking gives the text about checking, while downloading
// and idle share the text about completing the update. An untrusted error gives the verification
// text in both phases tried. The last lambda turns each case's name into its test name, so names
// must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(Errors, UpdatesErrorTest,
    ::testing::Values(ErrorCase { "WhileChecking", [](auto& d) { d.showUserInitiatedUpdateCheck([] {}); }, plain,
                          QStringLiteral("Couldn’t check for updates. Try again.") },
        ErrorCase { "WhileDownloading", [](auto& d) { d.showDownloadInitiated([] {}); }, plain,
            QStringLiteral("Couldn’t complete the update. Try again.") },
        ErrorCase { "WhileIdle", [](auto&) {}, plain, QStringLiteral("Couldn’t complete the update. Try again.") },
        ErrorCase { "Unsigned", [](auto& d) { d.showDownloadInitiated([] {}); }, untrusted,
            QStringLiteral("The update couldn’t be verified, so nothing was installed.") },
        ErrorCase { "UnsignedWhileChecking", [](auto& d) { d.showUserInitiatedUpdateCheck([] {}); }, untrusted,
            QStringLiteral("The update couldn’t be verified, so nothing was installed.") }),
    [](const auto& info) { return std::string(info.param.name); });

struct ReasonCase {
    const char* name;
    std::optional<int> reason;
    QString status;
};

class UpdatesNotFoundTest : public UpdatesTest, public ::testing::WithParamInterface<ReasonCase> { };

// Starts from checking, so the idle phase afterwards is a real change and not just the initial
// state.
TEST_P(UpdatesNotFoundTest, ShowsTheReason)
{
    driver().showUserInitiatedUpdateCheck([] {});
    int acknowledged = 0;
    driver().showUpdateNotFound(notFound(GetParam().reason), [&] { ++acknowledged; });
    EXPECT_EQ(acknowledged, 1);
    EXPECT_EQ(updates->phase(), Phase::idle());
    EXPECT_EQ(updates->status(), GetParam().status);
}

// Reasons 1 and 2 share one text. Zero is a reason that is present, yet it reads the same as none
// at all.
INSTANTIATE_TEST_SUITE_P(Reasons, UpdatesNotFoundTest,
    ::testing::Values(ReasonCase { "Latest", 1, QStringLiteral("You’re up to date.") },
        ReasonCase { "Newer", 2, QStringLiteral("You’re up to date.") },
        ReasonCase { "Zero", 0, QStringLiteral("No compatible update is available.") },
        ReasonCase { "None", std::nullopt, QStringLiteral("No compatible update is available.") }),
    [](const auto& info) { return std::string(info.param.name); });

// A dismissal while idle leaves the last result readable. One that ends a flow returns to the
// start message, not to the older result, and drops the held go-ahead unanswered, so a later
// `update()` cannot reply to a prompt that is gone.
TEST_F(UpdatesTest, ADismissalKeepsAnIdleMessageAndEndsAFlow)
{
    driver().showUpdateNotFound(notFound(2), [] {});
    driver().dismissUpdateInstallation();
    EXPECT_EQ(updates->status(), QStringLiteral("You’re up to date."));

    found(QStringLiteral("2.0"), UpdateStage::notDownloaded);
    driver().dismissUpdateInstallation();
    EXPECT_EQ(updates->phase(), Phase::idle());
    EXPECT_EQ(updates->status(), QStringLiteral("Check for the latest version of Veltrin."));
    updates->update();
    EXPECT_TRUE(replies.empty());
}

TEST_F(UpdatesTest, DelegateEventsMoveThePhase)
{
    // Covers a download announced only through the delegate, with no driver call before it: from
    // idle it sets both the phase and the version. Once installing, the same event is ignored.
    delegate().willDownloadUpdate(item(QStringLiteral("4.0")), QUrl());
    EXPECT_EQ(updates->phase(), Phase::downloading(std::nullopt));
    EXPECT_EQ(updates->version(), QStringLiteral("4.0"));
    driver().showInstallingUpdate(false, [] {});
    delegate().willDownloadUpdate(item(QStringLiteral("4.1")), QUrl()); // only from idle
    EXPECT_EQ(updates->phase(), Phase::installing());
    delegate().didFinishUpdateCycle(platform::UpdateCheck::userInitiated, std::nullopt);
    EXPECT_EQ(updates->phase(), Phase::idle());
}

// No prompt reaches the user here, so each reply must come during the call. The permission answer
// allows automatic checks but refuses the system profile, and an update that is ready to install
// is told to install without a second go-ahead.
TEST_F(UpdatesTest, AnswersThePromptsItDoesNotShow)
{
    std::optional<platform::UpdatePermissionResponse> permission;
    driver().showUpdatePermissionRequest([&](platform::UpdatePermissionResponse response) { permission = response; });
    ASSERT_TRUE(permission);
    EXPECT_TRUE(permission->automaticUpdateChecks);
    EXPECT_FALSE(permission->sendSystemProfile);

    std::vector<UpdateChoice> ready;
    driver().showReadyToInstallAndRelaunch([&](UpdateChoice choice) { ready.push_back(choice); });
    EXPECT_EQ(ready, std::vector { UpdateChoice::install });
    int acknowledged = 0;
    driver().showUpdateInstalledAndRelaunched(true, [&] { ++acknowledged; });
    EXPECT_EQ(acknowledged, 1);
}

TEST(UpdatesStartTest, AnUpdaterThatFailsToStartNeverLooks)
{
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
    testing::FakeUpdaterFactory factory;
    // Must be set before `Updates` is constructed, because the factory copies it into the updater
    // as it makes it.
    factory.startError
        = UpdaterError { .message = QStringLiteral("no feed"), .reason = std::nullopt, .untrusted = false };
    Updates updates;
    testing::drainEvents();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // The updater exists and the fake still says it can check, so the zero comes from the failed
    // start, which rules out both the start-up look and the one on activation.
    EXPECT_EQ(factory.last->backgroundChecks, 0);
    EXPECT_EQ(updates.status(), QStringLiteral("Updates aren’t available for this copy of Veltrin."));
}

// The package's marker in the running bundle: no updater is ever made, so
// nothing checks, looks or downloads, whatever the user asks.
TEST(UpdatesStartTest, ASystemInstallLeavesUpdatesToThePackageManager)
{
    testing::FakeUpdaterFactory factory;
    {
        // Declared before `updates`, so the marker is in place when the constructor runs and until
        // that object is destroyed. The block ends its effect before `built` is made.
        testing::SystemInstallBundle bundle;
        Updates updates;
        testing::drainEvents();
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        updates.check();
        updates.look(true);
        updates.setAutomaticChecks(true);
        EXPECT_EQ(factory.last, nullptr);
        EXPECT_TRUE(updates.byPackageManager());
        EXPECT_FALSE(updates.canCheck());
        // Stays false even after `setAutomaticChecks(true)`, which in a preview build would make
        // an updater.
        EXPECT_FALSE(updates.automaticallyChecks());
        EXPECT_EQ(updates.stage(), Updates::Stage::idle);
        EXPECT_EQ(updates.status(), QStringLiteral("Updates come through your package manager."));
    }
    // The counterpart: the same factory does make an updater once the marker is gone, so the null
    // pointer above was not caused by the set-up.
    Updates built;
    EXPECT_FALSE(built.byPackageManager()) << "a bundle without the marker";
    EXPECT_NE(factory.last, nullptr);
}

} // namespace
} // namespace veltrin
