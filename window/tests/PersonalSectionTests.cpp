// The personal-model section over the real PersonalModel, account and model
// holders: no stage shows no row; a flip shows at once and stays pending
// until the choice returns.

#include "window/PersonalSection.hpp"

#include "lipreading/VideoModel.hpp"
#include "lipreading/VideoReader.hpp"
#include "personal/PersonalModel.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "service/Account.hpp"
#include "service/tests/AccountTesting.hpp"
#include "speech/AudioModel.hpp"
#include "speech/tests/HolderTesting.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/Finish.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using namespace veltrin::testing;
namespace Schemas = veltrin::Components::Schemas;

class IdleReader final : public VideoReader {
public:
    QCoro::Task<bool> warm(QString, platform::TaskPriority) override { co_return true; }
    void forget() override { }
};

class PersonalSectionTest : public ::testing::Test, protected HolderRegistry {
protected:
    static Retry quickRetry()
    {
        Retry retry = Retry::standard();
        // The standard policy is kept but its pauses end at once, so a call that is tried again
        // costs the test no time.
        retry.sleep = [](Retry::Duration, std::stop_token) -> QCoro::Task<> { co_return; };
        return retry;
    }
    Account::Services accountServices()
    {
        return { credentials, Client(service.url(), credentials, quickRetry(), transport, APILog::none()),
            &platform::Defaults::standard(), u"veltrin"_qs, [](QUrl) -> QCoro::Task<bool> { co_return true; }, [] {},
            [](const APIError&) {} };
    }
    // Writes the stored copy that an Account reads when it is built, so it must run before the
    // Account it is meant for.
    static bool signIn(const QString& userId)
    {
        return platform::Defaults::standard().set(
            u"account"_qs, QStringLiteral("{\"userId\":\"%1\"}").arg(userId).toUtf8());
    }
    std::unique_ptr<PersonalModel> makePersonal(std::optional<Schemas::Models> answer)
    {
        return std::make_unique<PersonalModel>(
            PersonalModel::Services { account, audioModel, videoModel, models, downloader, home.catalog(), telemetry,
                platform::Defaults::standard(), clock, [answer]() -> QCoro::Task<Schemas::Models> {
                    // No answer stands for an unreachable service: the fetch throws inside the
                    // coroutine, and the error comes out where it is awaited.
                    if (!answer)
                        throw std::runtime_error("the service is unreachable");
                    co_return *answer;
                } });
    }
    PersonalSection::World world(PersonalModel& personal)
    {
        // speechReady is read through the fixture on each call, so a test can change it after the
        // section is built.
        return { personal, [this] { return speechReady; }, home.catalog(), platform::Defaults::standard(), clock };
    }

    FakeService service;
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
    std::shared_ptr<Credentials> credentials = Credentials::make(
        service.url(), store, quickRetry(), transport, APILog::none(), &QDateTime::currentMSecsSinceEpoch);
    // Kept as a member only for the effect of its initialiser, which has to run at this point in
    // the order.
    bool signedIn = signIn(u"u-1"_qs); // before the account reads its stored copy
    Account account { accountServices(), telemetry };
    AudioRecognition audio { platform::Defaults::standard(), home.routing(),
        [](const QString&, platform::ComputeUnits, Engine, const QString&) { return nullptr; } };
    AudioModel audioModel { audio, models,
        [](const QString&, platform::ComputeUnits, Engine, const QString&) { return nullptr; } };
    IdleReader reader;
    VideoModel videoModel { models, reader };
    bool speechReady = true;
};

// A list of models with a training under way; the percent is a whole number, so 40 shows as
// "Training 40%".
Schemas::Models training(qint64 percent)
{
    using Status = Schemas::Personal::StatusPayloadValue1;
    return {
        { { u"audio/v3"_qs, u"https://models.test/a"_qs }, std::nullopt, std::nullopt },
        { { u"video/v1"_qs, u"https://models.test/v"_qs } },
        { u"format/v1"_qs, u"https://models.test/f"_qs },
        std::nullopt,
        std::nullopt,
        std::nullopt,
        Schemas::Personal { { Status::training, u"training"_qs }, percent, { 0, 300 } },
    };
}

TEST_F(PersonalSectionTest, NoStageShowsNoRowAndARefreshedStageShowsIt)
{
    // The fixture starts signed in. Signed out there is no stage, so the section stays hidden
    // although the canned answer holds a training.
    account.signOut();
    auto personal = makePersonal(training(40));
    PersonalSection section(world(*personal));
    EXPECT_FALSE(section.shown());
    EXPECT_FALSE(section.row()->stage());

    signIn(u"u-1"_qs);
    // A second account, built after the sign-in so that it reads the stored copy as signed in.
    Account again(accountServices(), telemetry);
    auto following = std::make_unique<PersonalModel>(
        PersonalModel::Services { again, audioModel, videoModel, models, downloader, home.catalog(), telemetry,
            platform::Defaults::standard(), clock, []() -> QCoro::Task<Schemas::Models> { co_return training(40); } });
    PersonalSection shown(world(*following));
    // The section already exists when the stage arrives, so this shows that it follows the model
    // and does not only read it once.
    finish(following->refresh(false));
    ASSERT_TRUE(shown.shown());
    EXPECT_EQ(shown.row()->tagText(), u"Training 40%"_qs);
    again.signOut();
    EXPECT_FALSE(shown.shown());
}

TEST_F(PersonalSectionTest, AFlipShowsAtOnceAndStaysPendingUntilTheChoiceReturns)
{
    auto personal = makePersonal(training(40));
    PersonalSection section(world(*personal));
    EXPECT_FALSE(section.row()->isOn());
    Q_EMIT section.row()->switched(true); // as the switch does
    EXPECT_TRUE(section.row()->isOn());
    // An optional that holds the choice asked for, here true; it is empty when no choice is under
    // way.
    EXPECT_EQ(section.pending(), true);
    ASSERT_TRUE(waitUntil([&] { return !section.pending(); }));
    // Nothing is ready: the choice did not take, and the switch shows that.
    EXPECT_FALSE(section.row()->isOn());
    EXPECT_FALSE(personal->isPersonal());
}

TEST_F(PersonalSectionTest, TheSwitchWaitsForTheSpeechModel)
{
    // Stored before the model is built. This release is what makes the switch read as on at the
    // end.
    platform::Defaults::standard().set(u"audioModel"_qs, u"r-1"_qs); // dictation uses a personal release
    auto personal = makePersonal(training(40));
    speechReady = false;
    PersonalSection section(world(*personal));
    EXPECT_FALSE(section.row()->canSwitch());
    speechReady = true;
    // speechReady is a plain flag that nobody watches, so the section has to be told to ask again;
    // until then the switch stays locked.
    section.speechChanged();
    EXPECT_TRUE(section.row()->canSwitch()); // switched on: it can always go off
    EXPECT_TRUE(section.row()->isOn());
}

} // namespace
} // namespace veltrin
