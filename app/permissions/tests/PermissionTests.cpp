/*
 * Pins the texts of the three permissions and what a request does with each: open its settings,
 * start the trust guide, or neither. Trust is built from a permission system, a window system and
 * a clock, and FakeDesktop fills the first two places at once. One test makes the request from a
 * serial queue to see that the coroutine comes back to it, and the last one puts the platform's
 * own permission system in place of the fake to start a stub settings program. Where a guide
 * starts, the test ends it by granting accessibility and running one check.
 */
#include "app/permissions/Permission.hpp"
#include "app/permissions/Trust.hpp"
#include "app/permissions/tests/Fakes.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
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
    };
    const Row rows[] = {
        { "camera", "Camera", "Reads your lips while you dictate.", "video" },
        { "microphone", "Microphone", "Hears you when you speak aloud.", "mic" },
        { "accessibility", "Accessibility", "Types the words where your cursor is.", "accessibility" },
    };
    // Fatal on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(permission::allCases.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Permission p = permission::allCases[i];
        EXPECT_EQ(permission::rawValue(p), QLatin1StringView(rows[i].raw));
        EXPECT_EQ(permission::id(p), QLatin1StringView(rows[i].raw));
        EXPECT_EQ(permission::from(QLatin1StringView(rows[i].raw)), p);
        EXPECT_EQ(permission::title(p), QLatin1StringView(rows[i].title));
        EXPECT_EQ(permission::subtitle(p), QLatin1StringView(rows[i].subtitle));
        EXPECT_EQ(permission::icon(p), QLatin1StringView(rows[i].icon));
    }
}

TEST(PermissionCases, OtherTextsAreNoCase)
{
    // The match is exact: case counts, and surrounding blanks are not trimmed.
    for (const char* text : { "Camera", "MICROPHONE", "", " camera", "camera ", "screen" })
        EXPECT_EQ(permission::from(QLatin1StringView(text)), std::nullopt) << text;
}

TEST(PermissionGranted, IsReadFromTheSystemEveryTime)
{
    // The constructor installs this object as the shared system, which is where the free function
    // permission::isGranted finds its answer.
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
    const char* opened; // nothing when null
    bool desktopRefuses = false; // a refusal only the desktop lifts stands while not granted
};

// The order of the members matters: trust is built from references to desktop and clock, so it
// comes after them and is destroyed first.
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
    if (c.desktopRefuses)
        desktop.refuse(c.permission, QStringLiteral("Allow the keyboard in the desktop's dialog."));
    // Taken before the request, so a row recorded by the request itself would be counted.
    Answers answers;

    const bool result = QCoro::waitFor(permission::request(c.permission, trust));

    EXPECT_EQ(result, c.granted);
    // Settled is wider than granted: a refusal that the desktop alone can lift also settles it,
    // though the request then returns false.
    EXPECT_EQ(permission::isSettled(c.permission), c.granted || c.desktopRefuses);
    EXPECT_EQ(desktop.opened(), c.opened ? QStringList { QLatin1StringView(c.opened) } : QStringList());
    EXPECT_EQ(trust.isRunning(), c.guide);
    EXPECT_TRUE(answers.recorded().isEmpty()); // only the guide's end records
    if (trust.isRunning()) {
        EXPECT_FALSE(trust.panel()->isVisible()); // the guide places it, not the request
        // The grant goes unnoticed until the next check, so one interval has to pass before the
        // guide is over.
        desktop.grant(Permission::accessibility, true);
        testing::nextCheck(clock, trust);
        EXPECT_FALSE(trust.isRunning());
    }
}

// Camera and microphone open their settings whether granted or not. Accessibility opens its
// settings in both cases too, but starts the guide just when it is not granted. In the last two
// rows the same refusal is set: without the grant nothing opens, with it the refusal no longer
// counts.
INSTANTIATE_TEST_SUITE_P(Table, PermissionRequest,
    ::testing::Values(RequestCase { "deniedCamera", Permission::camera, false, false, "settings:camera" },
        RequestCase { "grantedCamera", Permission::camera, true, false, "settings:camera" },
        RequestCase { "deniedMicrophone", Permission::microphone, false, false, "settings:microphone" },
        RequestCase { "grantedMicrophone", Permission::microphone, true, false, "settings:microphone" },
        RequestCase { "trustedAccessibility", Permission::accessibility, true, false, "settings:accessibility" },
        RequestCase { "untrustedAccessibility", Permission::accessibility, false, true, "settings:accessibility" },
        // The guide cannot lift what only the desktop refuses, nor can its settings.
        RequestCase { "accessibilityTheDesktopRefuses", Permission::accessibility, false, false, nullptr, true },
        RequestCase {
            "accessibilityTheDesktopGranted", Permission::accessibility, true, false, "settings:accessibility", true }),
    [](const auto& info) { return std::string(info.param.name); });

// The parameters are references into the waiting test, which must not return before the task ends.
QCoro::Task<bool> requestOnQueue(platform::SerialQueue& queue, Trust& trust, bool& stayedOnQueue)
{
    co_await platform::resumeOn(queue);
    const bool granted = co_await permission::request(Permission::accessibility, trust);
    // Read straight after the await, before the hop to the main queue below makes the answer
    // false.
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

    // waitFor runs an event loop, so the main thread can start the guide while the request is
    // pending on the queue; a plain blocking wait would hold up both. The result is false because
    // the request returns without waiting for the guide to end.
    EXPECT_FALSE(QCoro::waitFor(requestOnQueue(queue, trust, stayedOnQueue)));

    EXPECT_TRUE(stayedOnQueue);
    ASSERT_TRUE(trust.isRunning());
    desktop.grant(Permission::accessibility, true);
    testing::nextCheck(clock, trust);
    EXPECT_FALSE(trust.isRunning());
}

} // namespace
} // namespace veltrin

namespace veltrin {
namespace {

// The desktop's own settings program, a stub on a temporary PATH that writes
// the arguments it was started with.
TEST(PermissionRequestOnTheDesktop, StartsTheSettingsProgramAtThePermissionsPanel)
{
    platform::PermissionSystem::setShared(nullptr);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString written = folder.filePath(QStringLiteral("arguments"));
    QFile stub(folder.filePath(QStringLiteral("gnome-control-center")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    // The arguments go to a second file that is then renamed, so the awaited file appears with its
    // content complete. Each argument takes a line of its own.
    stub.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.partial\" && mv \"$0.partial\" '" + QFile::encodeName(written)
        + "'\n");
    // Closed before it is run, since Linux refuses to execute a file that is still open for
    // writing.
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The stub's folder comes first, so it wins over an installed program of that name; the others
    // supply mv for the script.
    testing::EnvironmentVariable path("PATH", QFile::encodeName(folder.path()) + ":/usr/bin:/bin");
    // The variable holds a list separated by colons, so GNOME has to be found among its entries.
    testing::EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    testing::FakeDesktop windows; // the guide's window system; never asked for the camera
    // Needed a second time, because constructing the FakeDesktop above made it the shared
    // permission system again.
    platform::PermissionSystem::setShared(nullptr);
    testing::FakeClock clock;
    Trust trust(platform::PermissionSystem::shared(), windows, clock);

    (void)QCoro::waitFor(permission::request(Permission::camera, trust));

    // The request can return before the started program has written anything.
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(written); }));
    QFile arguments(written);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // One line means one argument; a second argument would show up as a further line.
    EXPECT_EQ(arguments.readAll(), QByteArray("camera\n"));
}

} // namespace
} // namespace veltrin
