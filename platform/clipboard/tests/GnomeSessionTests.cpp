// A GNOME Wayland session of the test's own (mutter without a screen, with
// XWayland, and GNOME's portal): GNOME offers neither data control nor a
// virtual keyboard, so the text goes on XWayland's clipboard, which mutter
// hands on to native applications, and the paste chord through the portal's
// remote desktop keyboard, which GNOME grants only in a dialog of its own.
// The user's keys come through mutter's own remote desktop, as a user's
// keyboard would press them; the dialog is allowed over the accessibility bus.

#include "platform/clipboard/ClipboardChoice.hpp"
#include "platform/input/KeySession.hpp"
#include "platform/input/PortalKeyPoster.hpp"
#include "platform/input/PosterChoice.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "platform/permissions/DesktopPermissionSystem.hpp"

#include "tests/support/DesktopKeyboard.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/MutterKeyboard.hpp"
#include "tests/support/PrivateDesktop.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <string>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace veltrin::platform {
namespace {

using testing::PrivateDesktop;
using testing::waitUntil;

using UsersKeyboard = testing::MutterKeyboard;

class GnomeSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = PrivateDesktop::missing(PrivateDesktop::Desktop::gnome); !missing.empty())
            GTEST_SKIP() << missing;
        if (!desktop.start())
            GTEST_SKIP() << "mutter cannot run here: " << desktop.error();
    }

    // GNOME's session as the key poster's choice reads it: the portal's keyboard, no virtual one.
    [[nodiscard]] PostingSession posting() const
    {
        PostingSession session;
        session.wayland = true;
        session.x11 = true;
        session.compositor = probeWayland(desktop.socket());
        session.remoteDesktop = KeySession::offeredPortals()[KeySession::remoteDesktop];
        return session;
    }

    PrivateDesktop desktop { PrivateDesktop::Desktop::gnome };
    MemoryKeychain keychain;
};

TEST_F(GnomeSessionTest, XWaylandsClipboardAndThePortalsChordDeliverTheTextWhole)
{
    ASSERT_TRUE(desktop.startRecorder()) << desktop.error();
    PortalKeyPoster keys(KeySession::offeredPortals()[KeySession::remoteDesktop], keychain);
    // Accessibility means the portal's keyboard serves: not before the user allowed it.
    DesktopPermissionSystem permissions(keysReach(keys, posting()));
    EXPECT_FALSE(permissions.isGranted(Permission::accessibility));
    const std::string unready = testing::readyIntoRecorder(desktop, keys);
    ASSERT_TRUE(unready.empty()) << unready;
    EXPECT_TRUE(permissions.isGranted(Permission::accessibility));

    // The clipboard this session's choice makes, and the chord right after
    // its write: the write itself waits until mutter holds the text.
    const testing::EnvironmentVariable display("DISPLAY", desktop.x11Display());
    const testing::EnvironmentVariable authority("XAUTHORITY", desktop.x11Authority());
    const ClipboardSession gnome { .wayland = true, .compositor = probeWayland(desktop.socket()) };
    ASSERT_EQ(clipboardFor(gnome, ClipboardSelection::clipboard), ClipboardBackEnd::x11);
    const testing::LogCapture log;
    const auto clipboard = chooseClipboard(ClipboardSelection::clipboard, gnome);
    ASSERT_TRUE(clipboard->failure().isEmpty()) << clipboard->failure().toStdString();
    // Twice: the second text replaces one that mutter already holds.
    for (const QByteArray& text : { QByteArray("café € 👍 naïve"), QByteArray("ça coûte 5 € ✓") }) {
        desktop.clearRecorded();
        // As a take's text goes on the clipboard: marked as one a clipboard history should not keep.
        ASSERT_TRUE(clipboard->write({ { "UTF8_STRING", text }, { "text/plain;charset=utf-8", text },
            { "text/plain", text }, { "org.nspasteboard.TransientType", {} }, { "org.nspasteboard.ConcealedType", {} },
            { "x-kde-passwordManagerHint", "secret" } }));
        ASSERT_TRUE(keys.paste(KeyPoster::Paste::controlShiftV));
        EXPECT_TRUE(desktop.waitForRecorded(text)) << desktop.recorded().toHex().toStdString();
    }
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.message.contains(QStringLiteral("did not take"))) << line.message.toStdString();
}

TEST_F(GnomeSessionTest, TypesAsKeysymsOnlyATextTheLayoutHoldsWhole)
{
    ASSERT_TRUE(desktop.startRecorder()) << desktop.error();
    const testing::EnvironmentVariable wayland("WAYLAND_DISPLAY", desktop.socket());
    PortalKeyPoster keys(KeySession::offeredPortals()[KeySession::remoteDesktop], keychain);
    const std::string unready = testing::readyIntoRecorder(desktop, keys);
    ASSERT_TRUE(unready.empty()) << unready;

    // The US layout lacks "é" and "€": nothing of the text goes, not even its start.
    const QString outside = QStringLiteral("Typed café €");
    EXPECT_FALSE(keys.canType(outside));
    EXPECT_FALSE(keys.type(outside));

    const QByteArray text = "Hello, World! (42) ~a_b|c";
    ASSERT_TRUE(keys.canType(QString::fromUtf8(text)));
    ASSERT_TRUE(keys.type(QString::fromUtf8(text)));
    EXPECT_TRUE(desktop.waitForRecorded(text)) << desktop.recorded().toStdString();
}

TEST_F(GnomeSessionTest, ADismissedConsentDialogLeavesNothingPostedAndSaysSo)
{
    PortalKeyPoster keys(KeySession::offeredPortals()[KeySession::remoteDesktop], keychain);
    // GNOME asks in a dialog of its own, which takes the keyboard focus.
    ASSERT_TRUE(waitUntil([&] { return keys.failure().contains(QStringLiteral("Allow Veltrin")); }))
        << keys.failure().toStdString();
    UsersKeyboard user;
    ASSERT_TRUE(waitUntil(
        [&] {
            user.press(XKB_KEY_Escape);
            return waitUntil([&] { return keys.failure().contains(QStringLiteral("dismissed or denied")); },
                std::chrono::milliseconds(500));
            // A bound only: a loaded machine draws GNOME's dialog slowly.
        },
        std::chrono::seconds(60)))
        << keys.failure().toStdString();
    EXPECT_FALSE(keys.canPost());
    EXPECT_FALSE(keys.paste(KeyPoster::Paste::controlShiftV));
    DesktopPermissionSystem permissions(keysReach(keys, posting()));
    EXPECT_FALSE(permissions.isGranted(Permission::accessibility));
}

} // namespace
} // namespace veltrin::platform
