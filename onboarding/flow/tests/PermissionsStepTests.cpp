// The permissions step over the desktop's own answers: a private Xvfb with
// and without XTEST, the accessibility bus of a private session bus, and in a
// Wayland session the key poster chosen for it (a headless sway's virtual
// keyboard, or nothing that posts). Each state is rendered offscreen.

#include "onboarding/flow/tests/FlowPlugins.hpp"
#include "onboarding/flow/tests/FlowView.hpp"

#include "platform/input/PosterChoice.hpp"
#include "platform/permissions/DesktopPermissionSystem.hpp"
#include "platform/ui/DesktopSettings.hpp"
#include "platform/windows/XcbWindowSystem.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/PrivateSway.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <gtest/gtest.h>

#include <atomic>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using namespace veltrin::testing;

// Looks and motion said by no desktop: on the test's session bus, asking the
// portal would start the desktop's portal services, which outlive the bus.
class SilentDesktop final : public platform::DesktopSettings {
public:
    [[nodiscard]] platform::ColorScheme colorScheme() const override { return platform::ColorScheme::noPreference; }
    [[nodiscard]] std::optional<bool> animationsEnabled() const override { return std::nullopt; }
};

class QuietLooks final : public ::testing::Environment {
public:
    void SetUp() override { platform::DesktopSettings::setShared(&m_desktop); }

private:
    SilentDesktop m_desktop;
};

[[maybe_unused]] ::testing::Environment* const quietLooks = ::testing::AddGlobalTestEnvironment(new QuietLooks);

// Asked with no hurry first: the bus is started on demand, which under load
// takes longer than the permission check waits.
bool accessibilityBusStarted()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    return QDBusReply<QString>(QDBusConnection::sessionBus().call(call, QDBus::Block, 120000)).isValid();
}

struct StepCase {
    const char* name;
    bool xtest; // the X server (XWayland in a Wayland session) has XTEST
    bool wayland;
    bool virtualKeyboard; // a headless sway offers one
    bool granted; // Accessibility
    bool goesOn; // the step may go on
};

void PrintTo(const StepCase& c, std::ostream* out)
{
    *out << c.name;
}

class PermissionsStep : public FlowView {
protected:
    ~PermissionsStep() override { platform::WindowSystem::setShared(nullptr); }

    void SetUp() override
    {
        if (qgetenv("VELTRIN_TEST_PRIVATE_BUS") != "1")
            GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
        if (!PrivateXServer::isInstalled())
            GTEST_SKIP() << "Xvfb is not installed";
    }

    // The row texts drawn (the open row's only): the list's rows are items
    // of the view, not children of its objects.
    static void shownTexts(QQuickItem& item, QStringList& texts)
    {
        if (!item.isVisible() || item.opacity() == 0)
            return;
        if (item.objectName() == QStringLiteral("subtitle"))
            texts.append(item.property("text").toString());
        for (QQuickItem* child : item.childItems())
            shownTexts(*child, texts);
    }
    static QStringList shownTexts(QQuickItem& root)
    {
        QStringList texts;
        shownTexts(root, texts);
        return texts;
    }

    QTemporaryDir devices;
};

class PermissionsStepSessions : public PermissionsStep, public ::testing::WithParamInterface<StepCase> { };

TEST_P(PermissionsStepSessions, GoesOnUnlessTheProgramCanStillAskForAccessibility)
{
    const StepCase& c = GetParam();
    PrivateSway sway;
    if (c.virtualKeyboard) {
        if (const auto missing = PrivateSway::missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(sway.start()) << sway.error();
    }
    PrivateXServer server;
    ASSERT_TRUE(server.start(c.xtest ? QStringList() : QStringList { QStringLiteral("XTEST") })) << server.error();
    const EnvironmentVariable display("DISPLAY", server.display());
    const EnvironmentVariable wayland("WAYLAND_DISPLAY", c.virtualKeyboard ? sway.socket() : QByteArray());
    platform::XcbWindowSystem xcb;
    platform::WindowSystem::setShared(&xcb);
    ASSERT_TRUE(accessibilityBusStarted());

    platform::PostingSession session;
    session.wayland = c.wayland;
    session.x11 = true;
    if (c.virtualKeyboard)
        session.compositor = platform::probeWayland(sway.socket());
    const auto poster = platform::choosePoster(session);
    platform::DesktopPermissionSystem desktop(platform::keysReach(*poster, session), devices.path());
    system = &desktop;
    make({ Step::permissions, Step::speaking });

    // Refused where only the desktop can lift it: the poster says what to do.
    const bool desktopRefuses = c.wayland && !c.granted;
    const QString text = desktopRefuses ? poster->failure() : QStringLiteral("Subtitle");
    ASSERT_FALSE(text.isEmpty());
    ASSERT_EQ(flow->permissionList()->items().size(), 3);
    const SetupList::Item row = flow->permissionList()->items()[2];
    EXPECT_EQ(row.done, c.granted) << poster->failure().toStdString();
    EXPECT_EQ(row.subtitle, text);
    EXPECT_EQ(row.button, desktopRefuses ? std::nullopt : std::optional(QStringLiteral("Allow")));
    EXPECT_EQ(flow->canContinue(), c.goesOn);
    EXPECT_EQ(flow->desktopRefusals().contains(accessibility), desktopRefuses);

    QQuickItem* root = show(false);
    ASSERT_TRUE(root);
    if (!c.granted) {
        EXPECT_EQ(shownTexts(*root), QStringList { text });
    }
    EXPECT_GT(
        inkedPixels(render(*root, false, QStringLiteral("onboarding-permissions-") + QLatin1StringView(c.name))), 1000);

    flow->permissionList()->act(2);
    drainEvents();
    EXPECT_EQ(requested, !c.granted && !desktopRefuses ? QList { accessibility } : QList<platform::Permission> {})
        << "only a refusal the program can ask about starts a request";

    // A refusal to read is gone on from by Continue, never by itself.
    pass(OnboardingFlow::autoAdvance);
    EXPECT_EQ(flow->at(), c.granted ? Step::speaking : Step::permissions);
    if (c.goesOn && !c.granted) {
        flow->advance();
        EXPECT_EQ(flow->at(), Step::speaking);
    }
    windows.clear();
    flow.reset();
}

INSTANTIATE_TEST_SUITE_P(Sessions, PermissionsStepSessions,
    ::testing::Values(StepCase { "x11WithXTest", true, false, false, true, true },
        StepCase { "x11WithoutXTest", false, false, false, false, false },
        StepCase { "waylandWhereNothingPosts", true, true, false, false, true },
        StepCase { "waylandWithAVirtualKeyboard", false, true, true, true, true }),
    [](const ::testing::TestParamInfo<StepCase>& c) { return c.param.name; });

// The desktop's consent, which the session's poster waits for (the portal's
// dialog): the world outside, scripted.
class ConsentPoster final : public platform::KeyPoster {
public:
    bool canPost() override { return allowed; }
    bool paste(Paste) override { return allowed; }
    bool pressReturn() override { return allowed; }
    [[nodiscard]] QString failure() override
    {
        return allowed ? QString() : QStringLiteral("Allow Veltrin to control the keyboard in the desktop's dialog.");
    }
    std::atomic<bool> allowed = false;
};

TEST_F(PermissionsStep, TheRowTurnsGrantedOnceTheDesktopAllowsThePoster)
{
    PrivateXServer server;
    ASSERT_TRUE(server.start()) << server.error();
    const EnvironmentVariable display("DISPLAY", server.display());
    platform::XcbWindowSystem xcb;
    platform::WindowSystem::setShared(&xcb);
    ASSERT_TRUE(accessibilityBusStarted());

    platform::PostingSession session;
    session.wayland = true;
    session.x11 = true;
    session.remoteDesktop = 1;
    ConsentPoster poster;
    platform::DesktopPermissionSystem desktop(platform::keysReach(poster, session), devices.path());
    system = &desktop;
    make({ Step::permissions, Step::speaking });
    EXPECT_EQ(flow->permissionList()->items()[2].subtitle, poster.failure());
    EXPECT_TRUE(flow->canContinue());

    poster.allowed = true;
    flow->becameActive();
    const SetupList::Item row = flow->permissionList()->items()[2];
    EXPECT_TRUE(row.done);
    EXPECT_EQ(row.subtitle, QStringLiteral("Subtitle"));
    EXPECT_TRUE(flow->desktopRefusals().isEmpty());
    pass(OnboardingFlow::autoAdvance);
    EXPECT_EQ(flow->at(), Step::speaking) << "all granted: the step goes on by itself again";
    flow.reset();
}

} // namespace
} // namespace veltrin
