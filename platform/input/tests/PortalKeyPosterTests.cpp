// The remote desktop keyboard against a fake desktop portal on the test's
// private session bus: the session opened at once, the user's dialog granted,
// dismissed or kept waiting, the restore token kept where the portal's
// version offers it, and a portal that restarts.

#include "platform/input/PortalKeyPoster.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/FakePortal.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

namespace veltrin::platform {
namespace {

using testing::FakePortal;
using testing::waitUntil;

const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

// The keys posted, as (evdev code, pressed) pairs.
using Keys = std::vector<std::pair<int, bool>>;

class PortalKeyPosterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
        offer(1);
    }

    void offer(uint version)
    {
        portal.offer(remoteDesktop, version);
        for (const char* member : { "CreateSession", "SelectDevices" })
            portal.answer(remoteDesktop, QString::fromLatin1(member),
                [](const FakePortal::Call&) { return FakePortal::Answer {}; });
        portal.answer(remoteDesktop, QStringLiteral("Start"), [this](const FakePortal::Call&) { return start; });
        portal.reply(remoteDesktop, QStringLiteral("NotifyKeyboardKeycode"),
            [](const FakePortal::Call&) { return QVariantList {}; });
        ASSERT_TRUE(portal.start()) << portal.failure().toStdString();
    }

    Keys posted()
    {
        Keys keys;
        for (const auto& call : portal.calls(QStringLiteral("NotifyKeyboardKeycode")))
            keys.emplace_back(call.arguments.value(2).toInt(), call.arguments.value(3).toUInt() == 1);
        return keys;
    }

    QVariantMap selected(int index = 0)
    {
        const QVariant options = portal.calls(QStringLiteral("SelectDevices")).value(index).arguments.value(1);
        return qdbus_cast<QVariantMap>(options.value<QDBusArgument>());
    }

    FakePortal portal;
    FakePortal::Answer start { FakePortal::success, { { QStringLiteral("devices"), 1u } }, false };
    MemoryKeychain keychain;
};

const Keys harmlessFirst { { KEY_LEFTSHIFT, true }, { KEY_LEFTSHIFT, false } };

TEST_F(PortalKeyPosterTest, OpensTheSessionAtOnceAndPostsAfterAHarmlessFirstKey)
{
    PortalKeyPoster poster(1, keychain);
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); })) << poster.failure().toStdString();
    EXPECT_TRUE(poster.failure().isEmpty());
    // The keyboard alone, and no persistence the first version does not know.
    EXPECT_EQ(selected(),
        (QVariantMap { { QStringLiteral("types"), 1u },
            { QStringLiteral("handle_token"), selected().value(QStringLiteral("handle_token")) } }));
    ASSERT_TRUE(poster.paste(KeyPoster::Paste::controlShiftV));
    ASSERT_TRUE(poster.pressReturn());
    Keys expected = harmlessFirst;
    expected.insert(expected.end(),
        { { KEY_LEFTCTRL, true }, { KEY_LEFTSHIFT, true }, { KEY_V, true }, { KEY_V, false }, { KEY_LEFTSHIFT, false },
            { KEY_LEFTCTRL, false }, { KEY_ENTER, true }, { KEY_ENTER, false } });
    EXPECT_EQ(posted(), expected);
    // Every key names the session.
    const auto session = portal.sessions().value(0);
    for (const auto& call : portal.calls(QStringLiteral("NotifyKeyboardKeycode")))
        EXPECT_EQ(call.arguments.value(0).value<QDBusObjectPath>().path(), session);
}

TEST_F(PortalKeyPosterTest, ADismissedDialogPostsNothingAndSaysWhatToDo)
{
    start = { FakePortal::cancelled, {}, false };
    PortalKeyPoster poster(1, keychain);
    ASSERT_TRUE(waitUntil([&] { return poster.failure().contains(QStringLiteral("dismissed or denied")); }))
        << poster.failure().toStdString();
    EXPECT_FALSE(poster.canPost());
    EXPECT_FALSE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_TRUE(poster.failure().contains(QStringLiteral("left on the clipboard")));
    EXPECT_TRUE(posted().empty());
}

TEST_F(PortalKeyPosterTest, WhileTheDialogWaitsTheUserIsToldToAllowIt)
{
    start.pending = true;
    PortalKeyPoster poster(1, keychain);
    const auto asked = portal.waitForCall(QStringLiteral("Start"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_TRUE(poster.failure().contains(QStringLiteral("Allow Veltrin")));
    // The call is recorded a moment before the portal holds its answer back.
    ASSERT_TRUE(waitUntil([&] { return portal.respond(asked[0].request, { FakePortal::success, {}, false }); }));
    EXPECT_TRUE(waitUntil([&] { return poster.canPost(); }));
}

TEST_F(PortalKeyPosterTest, AnotherRefusalIsNamedAsTheDesktopsOwn)
{
    start = { FakePortal::ended, {}, false };
    PortalKeyPoster poster(1, keychain);
    EXPECT_TRUE(waitUntil(
        [&] { return poster.failure() == QStringLiteral("The desktop portal refused a remote desktop keyboard."); }));
}

TEST_F(PortalKeyPosterTest, ASessionThePortalClosesOrAPortalThatRestartsIsOpenedAgain)
{
    PortalKeyPoster poster(1, keychain);
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); }));
    portal.closeSession(portal.sessions().value(0));
    ASSERT_EQ(portal.waitForCall(QStringLiteral("Start"), 2).size(), 2);
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); }));
    portal.stop();
    EXPECT_TRUE(waitUntil([&] { return !poster.canPost(); }));
    ASSERT_TRUE(portal.start());
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); }));
    ASSERT_TRUE(poster.paste(KeyPoster::Paste::controlV));
    const Keys after = posted();
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(Keys(after.end() - 4, after.end()),
        (Keys { { KEY_LEFTCTRL, true }, { KEY_V, true }, { KEY_V, false }, { KEY_LEFTCTRL, false } }));
}

class PortalRestoreTokenTest : public PortalKeyPosterTest {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
        offer(2);
    }
};

TEST_F(PortalRestoreTokenTest, TheTokenIsAskedForKeptAndReplaced)
{
    ASSERT_EQ(keychain.write(QString(PortalKeyPoster::tokenService), {}, "old-token"), KeychainStatus::ok);
    // A token the portal no longer honours: it asks the user and gives a new one.
    start.results.insert(QStringLiteral("restore_token"), QStringLiteral("new-token"));
    {
        PortalKeyPoster poster(2, keychain);
        ASSERT_TRUE(waitUntil([&] { return poster.canPost(); }));
        EXPECT_EQ(selected().value(QStringLiteral("persist_mode")), QVariant(2u));
        EXPECT_EQ(selected().value(QStringLiteral("restore_token")), QVariant(QStringLiteral("old-token")));
        EXPECT_EQ(keychain.read(QString(PortalKeyPoster::tokenService)).data, "new-token");
    }
    // A portal that keeps nothing this time: no token is left to offer.
    start.results.remove(QStringLiteral("restore_token"));
    PortalKeyPoster poster(2, keychain);
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); }));
    EXPECT_EQ(selected(1).value(QStringLiteral("restore_token")), QVariant(QStringLiteral("new-token")));
    EXPECT_EQ(keychain.read(QString(PortalKeyPoster::tokenService)).status, KeychainStatus::notFound);
}

} // namespace
} // namespace veltrin::platform
