/*
 * Builds an onboarding flow whose surroundings a test controls through plain members. A test class
 * derives from Rig, sets those members, calls make() with the steps, and then drives the flow by
 * its own methods, by setModels(), pass() and hear(). The closures handed to the flow read the
 * rig's members at the moment they are called, so a changed permission or model state counts from
 * the flow's next read. What the flow does outward ends up in counters, lists and the telemetry
 * records, which add up over the rig's life.
 */
#pragma once
// The onboarding flow's world for tests: the real account signed in from its
// stored copy (against the fake service), model states and permissions the
// test sets (or a permission system's own answers), a fake continuous clock,
// and everything else recorded. A test may hand in its own dictation and
// feedback, and a maker of the live test.

#include "onboarding/flow/OnboardingFlow.hpp"

#include "catalog/Catalog.hpp"
#include "onboarding/controls/Feedback.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Notifications.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/media/SoundFile.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "platform/ui/Haptics.hpp"
#include "service/Account.hpp"
#include "service/tests/AccountTesting.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/RecordingTelemetry.hpp"

#include <QDateTime>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace veltrin::testing {

using Step = Onboarding::Step;
using Verb = RecordingTelemetry::Verb;

constexpr auto camera = platform::Permission::camera;
constexpr auto microphone = platform::Permission::microphone;
constexpr auto accessibility = platform::Permission::accessibility;

// The standard policy with its wait replaced by a coroutine that finishes at once, so a failing
// request runs through its retries without slowing the test.
inline Retry quickRetry()
{
    Retry retry = Retry::standard();
    retry.sleep = [](Retry::Duration, std::stop_token) -> QCoro::Task<> { co_return; };
    return retry;
}

// The given dictation and feedback are only bound as references here, not used, and must outlive
// the flow. The parameter named feedback hides the member within the constructor.
class Rig {
protected:
    // Over the rig's own dictation and feedback unless others are given.
    explicit Rig(Dictation* takes = nullptr, Feedback* feedback = nullptr)
        : dictation(takes ? *takes : ownDictation)
        , feedback(feedback ? *feedback : ownFeedback)
    {
        // Written before the account is built, since the account is handed these defaults and
        // takes its signed-in user from them.
        defaults.set(QStringLiteral("account"), QByteArray(R"({"userId":"u-1"})"));
        account
            = std::make_unique<Account>(Account::Services { credentials,
                                            Client(service.url(), credentials, quickRetry(), transport, APILog::none()),
                                            &defaults, QStringLiteral("veltrin"),
                                            [this](QUrl) -> QCoro::Task<bool> {
                                                // Stands in for the desktop's browser: the attempt
                                                // is counted and the answer is whatever browserOpens
                                                // holds at that moment.
                                                ++browsed;
                                                co_return browserOpens;
                                            },
                                            [] {}, [](const APIError&) {} },
                telemetry);
    }
    ~Rig()
    {
        // The flow goes first, and the events are drained while the clock, account and recorders
        // still exist, so that work its end leaves queued can finish against living objects.
        flow.reset();
        drainEvents();
    }

    // Builds the flow over the rig's members. Called again, it constructs the new flow before the
    // old one is destroyed, so both exist for a moment. makeLive is copied here and must be set
    // beforehand; `system` is looked up at each call and may be set later.
    void make(QList<Step> steps)
    {
        QList<OnboardingFlow::PermissionRow> rows;
        for (const auto permission : { camera, microphone, accessibility })
            rows.append({ permission, QStringLiteral("Title"), QStringLiteral("Subtitle"), QStringLiteral("camera"),
                [this, permission] { return system ? system->isGranted(permission) : granted.contains(permission); },
                [this, permission]() -> QCoro::Task<bool> {
                    // Asking grants nothing: the request is noted and the answer is the same as
                    // isGranted's. A test that wants the user to agree must add the permission to
                    // `granted` itself.
                    requested.append(permission);
                    co_return system ? system->isGranted(permission) : granted.contains(permission);
                },
                [this, permission] { return system ? system->desktopRefusal(permission) : QString(); } });
        flow = std::make_unique<OnboardingFlow>(
            OnboardingFlow::World {
                .account = *account,
                .dictation = dictation,
                .audio = { [this] { return audio; },
                    [this]() -> QCoro::Task<> {
                        // Only the audio model's downloads are counted. Neither download changes a
                        // state; the test does that through setModels().
                        ++downloads;
                        co_return;
                    } },
                .video = { [this] { return video; }, []() -> QCoro::Task<> { co_return; } },
                .permissions = rows,
                .telemetry = telemetry,
                .defaults = defaults,
                .catalog = catalog,
                .notifications = platform::Notifications::center(),
                .settle = [this] { ++settles; },
                .clock = clock,
                .epochMilliseconds = [] { return qint64(1'800'000'000'000); },
                .feedback = feedback,
                .layout = nullptr,
                .website = [] { return QUrl(QStringLiteral("https://veltrin.example")); },
                .makeLive = makeLive,
                .copyText = [this](const QString& text) { copies.append(text); },
            },
            std::move(steps), [this] { ++dones; });
    }

    // Needs a flow, because it tells the flow of the change. To choose the states before make(),
    // assign `audio` and `video` directly.
    void setModels(ModelState a, ModelState v)
    {
        audio = a;
        video = v;
        flow->modelsChanged();
    }

    // Lets every task due run, then moves the clock.
    void pass(std::chrono::milliseconds time)
    {
        // The first drain lets a task that was just started begin its wait before the clock moves;
        // otherwise the 500 ms of the automatic advance would be counted from the later time. The
        // second drain runs what fell due.
        drainEvents();
        clock.advance(time);
        drainEvents();
    }

    // The steps in the order they were reported, repeats included. A step property that is not a
    // string gives an empty entry instead of being dropped, so the length still equals the number
    // of events.
    QStringList viewed() const
    {
        QStringList steps;
        for (const auto& record : telemetry.records())
            if (record.verb == Verb::event && record.name == QStringLiteral("onboarding_step_viewed"))
                steps.append(record.properties.at(QStringLiteral("step")).json().toString().value_or(QString()));
        return steps;
    }

    int events(const QString& name) const
    {
        int count = 0;
        for (const auto& record : telemetry.records())
            count += record.verb == Verb::event && record.name == name;
        return count;
    }

    // A copy of the first event of that name; later ones are reached only through events() or the
    // records.
    std::optional<RecordingTelemetry::Record> event(const QString& name) const
    {
        for (const auto& record : telemetry.records())
            if (record.verb == Verb::event && record.name == name)
                return record;
        return std::nullopt;
    }

    // Hands an answer straight to the quick test, past the dictation. The test is restarted after
    // the dictation's current job, so the answer carries the next number: with job() at 4 it is 5.
    // The dictation itself does not move on, so a second call uses the same number again.
    void hear(const QString& text) { flow->test()->hear({ dictation.job() + 1, Dictation::Words { text } }); }

    // The order of the members matters from here on: each is built from ones above it, as the
    // defaults from this folder's path and the credentials from the service, store and transport.
    // The flow stands last.
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    platform::Defaults noCatalogue { folder.filePath(QStringLiteral("catalogue.json")) };
    Catalog catalog { noCatalogue };
    FakeService service;
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
    // Tokens are judged by the real time of day, not by the fake clock, so pass() does not age
    // them.
    std::shared_ptr<Credentials> credentials = Credentials::make(
        service.url(), store, quickRetry(), transport, APILog::none(), &QDateTime::currentMSecsSinceEpoch);
    RecordingTelemetry telemetry;
    std::unique_ptr<Account> account;
    Dictation ownDictation;
    Dictation& dictation;
    FakeClock clock;
    platform::RecordingHaptics haptics;
    platform::SoundFile silence { QString() };
    Feedback ownFeedback { haptics, silence };
    Feedback& feedback;
    std::function<std::unique_ptr<LiveTest>(QuickTest&, const QString& key)> makeLive;
    // Everything is granted at the start, so the permissions step may go on at once unless a test
    // takes something out.
    QSet<platform::Permission> granted { camera, microphone, accessibility };
    platform::PermissionSystem* system = nullptr; // answers in place of `granted`
    QList<platform::Permission> requested;
    // With both models ready the flow passes over packing; a test of that step has to set another
    // state first.
    ModelState audio = ModelState::ready();
    ModelState video = ModelState::ready();
    int downloads = 0;
    int browsed = 0;
    bool browserOpens = true;
    QStringList copies;
    int settles = 0;
    int dones = 0;
    std::unique_ptr<OnboardingFlow> flow;
};

} // namespace veltrin::testing
