// A GNOME Wayland session of the test's own (mutter without a screen, with
// XWayland, and GNOME's portal): GNOME offers neither data control nor a
// virtual keyboard, so the paste chord goes through the portal's remote
// desktop keyboard, which GNOME grants only in a dialog of its own. The
// user's keys come through mutter's own remote desktop, as a user's keyboard
// would press them.

#include "platform/input/KeySession.hpp"
#include "platform/input/PortalKeyPoster.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/PrivateDesktop.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace veltrin::platform {
namespace {

using testing::PrivateDesktop;
using testing::waitUntil;

// The user's own keyboard: keysyms pressed through org.gnome.Mutter.RemoteDesktop.
class UsersKeyboard {
public:
    UsersKeyboard()
    {
        const QDBusMessage made = call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
            QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession"), {});
        m_session = made.arguments().value(0).value<QDBusObjectPath>().path();
        if (!m_session.isEmpty())
            call(m_session, session, QStringLiteral("Start"), {});
        // The first key of a new session is lost.
        press(XKB_KEY_Shift_L);
    }

    void press(uint keysym)
    {
        call(m_session, session, QStringLiteral("NotifyKeyboardKeysym"), { keysym, true });
        call(m_session, session, QStringLiteral("NotifyKeyboardKeysym"), { keysym, false });
    }

private:
    static QDBusMessage call(
        const QString& path, const QString& interface, const QString& member, QVariantList arguments)
    {
        QDBusMessage message
            = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path, interface, member);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    }

    static inline const QString session = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
    QString m_session;
};

class GnomeSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = PrivateDesktop::missing(PrivateDesktop::Desktop::gnome); !missing.empty())
            GTEST_SKIP() << missing;
        if (!desktop.start())
            GTEST_SKIP() << "mutter cannot run here: " << desktop.error();
    }

    PrivateDesktop desktop { PrivateDesktop::Desktop::gnome };
    MemoryKeychain keychain;
};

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
}

} // namespace
} // namespace veltrin::platform
