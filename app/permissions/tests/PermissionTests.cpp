#include "app/permissions/Permission.hpp"
#include "app/permissions/Trust.hpp"
#include "app/permissions/tests/Fakes.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "tests/support/EventLoop.hpp"

#include <QCoro/QCoroTask>
#include <QWindow>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::Answers;
using testing::FakeDesktop;

TEST(PermissionCases, AreCameraMicrophoneAccessibilityWithTheirTexts)
{
    struct Row {
        const char* raw;
        const char* title;
        const char* subtitle;
        const char* icon;
        const char* settings;
    };
    const Row rows[] = {
        { "camera", "Camera", "Reads your lips while you dictate.", "video", "settings:privacy?Privacy_Camera" },
        { "microphone", "Microphone", "Hears you when you speak aloud.", "mic", "settings:privacy?Privacy_Microphone" },
        { "accessibility", "Accessibility", "Types the words where your cursor is.", "accessibility",
            "settings:privacy?Privacy_Accessibility" },
    };
    ASSERT_EQ(permission::allCases.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Permission p = permission::allCases[i];
        EXPECT_EQ(permission::rawValue(p), QLatin1StringView(rows[i].raw));
        EXPECT_EQ(permission::id(p), QLatin1StringView(rows[i].raw));
        EXPECT_EQ(permission::from(QLatin1StringView(rows[i].raw)), p);
        EXPECT_EQ(permission::title(p), QLatin1StringView(rows[i].title));
        EXPECT_EQ(permission::subtitle(p), QLatin1StringView(rows[i].subtitle));
        EXPECT_EQ(permission::icon(p), QLatin1StringView(rows[i].icon));
        EXPECT_EQ(permission::settingsUrl(p).toString(), QLatin1StringView(rows[i].settings));
        EXPECT_TRUE(permission::settingsUrl(p).isValid());
    }
}

TEST(PermissionCases, OtherTextsAreNoCase)
{
    for (const char* text : { "Camera", "MICROPHONE", "", " camera", "camera ", "screen" })
        EXPECT_EQ(permission::from(QLatin1StringView(text)), std::nullopt) << text;
}

TEST(PermissionGranted, IsReadFromTheSystemEveryTime)
{
    FakeDesktop desktop;
    EXPECT_FALSE(permission::isGranted(Permission::microphone));
    desktop.grant(Permission::microphone, true);
    EXPECT_TRUE(permission::isGranted(Permission::microphone));
    EXPECT_FALSE(permission::isGranted(Permission::camera));
}

struct RequestCase {
    const char* name;
    Permission permission;
    bool granted;
    bool guide; // the trust guide starts
    const char* opened;
};

class PermissionRequest : public ::testing::TestWithParam<RequestCase> {
protected:
    FakeDesktop desktop;
    testing::FakeClock clock;
    Trust trust { desktop, desktop, clock };
};

TEST_P(PermissionRequest, OpensTheSettingsOrStartsTheGuide)
{
    const RequestCase& c = GetParam();
    desktop.grant(c.permission, c.granted);
    Answers answers;

    const bool result = QCoro::waitFor(permission::request(c.permission, trust));

    EXPECT_EQ(result, c.granted);
    EXPECT_EQ(desktop.opened(), QStringList { QLatin1StringView(c.opened) });
    EXPECT_EQ(trust.isRunning(), c.guide);
    EXPECT_TRUE(answers.recorded().isEmpty()); // only the guide's end records
    if (trust.isRunning()) {
        EXPECT_FALSE(trust.panel()->isVisible()); // the guide places it, not the request
        desktop.grant(Permission::accessibility, true);
        testing::nextCheck(clock, trust);
        EXPECT_FALSE(trust.isRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PermissionRequest,
    ::testing::Values(
        RequestCase { "deniedCamera", Permission::camera, false, false, "settings:privacy?Privacy_Camera" },
        RequestCase { "grantedCamera", Permission::camera, true, false, "settings:privacy?Privacy_Camera" },
        RequestCase { "deniedMicrophone", Permission::microphone, false, false, "settings:privacy?Privacy_Microphone" },
        RequestCase { "grantedMicrophone", Permission::microphone, true, false, "settings:privacy?Privacy_Microphone" },
        RequestCase {
            "trustedAccessibility", Permission::accessibility, true, false, "settings:privacy?Privacy_Accessibility" },
        RequestCase { "untrustedAccessibility", Permission::accessibility, false, true,
            "settings:privacy?Privacy_Accessibility" }),
    [](const auto& info) { return std::string(info.param.name); });

QCoro::Task<bool> requestOnQueue(platform::SerialQueue& queue, Trust& trust, bool& stayedOnQueue)
{
    co_await platform::resumeOn(queue);
    const bool granted = co_await permission::request(Permission::accessibility, trust);
    stayedOnQueue = queue.isCurrent();
    co_await platform::resumeOn(platform::MainQueue::shared());
    co_return granted;
}

TEST(PermissionRequestOffMain, StartsTheGuideOnTheMainThreadAndComesBack)
{
    FakeDesktop desktop;
    testing::FakeClock clock;
    Trust trust(desktop, desktop, clock);
    platform::SerialQueue queue(QStringLiteral("permissions.test"));
    bool stayedOnQueue = false;

    EXPECT_FALSE(QCoro::waitFor(requestOnQueue(queue, trust, stayedOnQueue)));

    EXPECT_TRUE(stayedOnQueue);
    ASSERT_TRUE(trust.isRunning());
    desktop.grant(Permission::accessibility, true);
    testing::nextCheck(clock, trust);
    EXPECT_FALSE(trust.isRunning());
}

} // namespace
} // namespace veltrin
