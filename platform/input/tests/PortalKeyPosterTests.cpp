// The remote desktop keyboard against a fake desktop portal on the test's
// private session bus: the session opened at once, the user's dialog granted,
// dismissed or kept waiting, the restore token kept where the portal's
// version offers it, a portal that restarts, and a typed text whose keysym
// the portal refuses part-way.

#include "platform/input/PortalKeyPoster.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "platform/wayland/WaylandKeymap.hpp"

#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakePortal.hpp"
#include "tests/support/PrivateSway.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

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
    // Waited for with the main thread's events running: blocking it kept the
    // poster's first request from going out when this case ran alone.
    ASSERT_TRUE(waitUntil([&] { return !portal.calls(QStringLiteral("Start")).isEmpty(); }));
    const auto asked = portal.calls(QStringLiteral("Start"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_TRUE(poster.failure().contains(QStringLiteral("Allow Veltrin")));
    EXPECT_TRUE(poster.isAsking());
    std::atomic<int> told = 0;
    poster.afterAsking([&] { ++told; });
    EXPECT_EQ(told, 0);
    // The call is recorded a moment before the portal holds its answer back.
    ASSERT_TRUE(waitUntil([&] { return portal.respond(asked[0].request, { FakePortal::success, {}, false }); }));
    EXPECT_TRUE(waitUntil([&] { return poster.canPost(); }));
    EXPECT_FALSE(poster.isAsking());
    // Told on the session's thread just after it counts as started.
    EXPECT_TRUE(waitUntil([&] { return told == 1; })) << told;
    poster.afterAsking([&] { ++told; }); // once answered, at once
    EXPECT_EQ(told, 2);
}

// GNOME closes the session of a dialog the user dismissed: the answer stands
// (no new session, no new dialog) until the user asks again.
TEST_F(PortalKeyPosterTest, ADismissedDialogIsNotAskedAgainUntilTheUserAsks)
{
    start.pending = true;
    std::optional<PortalKeyPoster> poster(std::in_place, 1, keychain);
    // Waited for with the main thread's events running: blocking it kept the
    // poster's first request from going out when this case ran alone.
    ASSERT_TRUE(waitUntil([&] { return !portal.calls(QStringLiteral("Start")).isEmpty(); }));
    const auto asked = portal.calls(QStringLiteral("Start"));
    ASSERT_EQ(asked.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return portal.respond(asked[0].request, { FakePortal::cancelled, {}, false }); }));
    ASSERT_TRUE(waitUntil([&] { return poster->canAskAgain(); }));
    portal.closeSession(portal.sessions().value(0));
    // A call answered after the Closed signal: the poster's thread has that
    // signal queued once the reply is here (one bus connection, in order).
    QDBusMessage get = QDBusMessage::createMethodCall(FakePortal::service, FakePortal::path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << remoteDesktop << QStringLiteral("version");
    ASSERT_EQ(QDBusConnection::sessionBus().call(get).type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(poster->paste(KeyPoster::Paste::controlV));
    EXPECT_TRUE(poster->failure().contains(QStringLiteral("Ask Again")));
    EXPECT_TRUE(poster->failure().contains(QStringLiteral("paste with Ctrl+V, or Ctrl+Shift+V in a terminal")))
        << poster->failure().toStdString();

    // The user asks again, this time allowing it.
    start.pending = false;
    poster->askAgain();
    ASSERT_TRUE(waitUntil([&] { return poster->canPost(); })) << poster->failure().toStdString();
    EXPECT_FALSE(poster->canAskAgain());
    poster.reset(); // after every signal it had queued
    EXPECT_EQ(portal.calls(QStringLiteral("CreateSession")).size(), 2);
    EXPECT_EQ(portal.calls(QStringLiteral("Start")).size(), 2);
}

// A portal that restarts after the user dismissed its dialog asks nothing
// either: the refusal stands until the user asks again.
TEST_F(PortalKeyPosterTest, ADismissedDialogOutlivesAPortalThatRestarts)
{
    start = { FakePortal::cancelled, {}, false };
    std::optional<PortalKeyPoster> poster(std::in_place, 1, keychain);
    ASSERT_TRUE(waitUntil([&] { return poster->canAskAgain(); })) << poster->failure().toStdString();
    portal.stop();
    ASSERT_TRUE(portal.start());
    // A call answered by the portal that came back: the poster's thread has
    // the bus's news of it queued once the reply is here, and its
    // destruction runs after what was queued.
    QDBusMessage get = QDBusMessage::createMethodCall(FakePortal::service, FakePortal::path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << remoteDesktop << QStringLiteral("version");
    ASSERT_EQ(QDBusConnection::sessionBus().call(get).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(poster->canAskAgain());
    poster.reset();
    EXPECT_EQ(portal.calls(QStringLiteral("CreateSession")).size(), 1);
}

// A portal that stops answering keys: the paste it leaves unanswered ends
// without its other keys, the next pastes fail at once, and once the portal
// answers the probe (the release of the key left down) keys go again.
TEST_F(PortalKeyPosterTest, AnUnansweredKeyEndsThePasteAndTheNextFailAtOnce)
{
    auto answering = std::make_shared<std::atomic<bool>>(true);
    portal.reply(remoteDesktop, QStringLiteral("NotifyKeyboardKeycode"), [answering](const FakePortal::Call&) {
        return *answering ? FakePortal::Reply {} : FakePortal::Reply::never();
    });
    PortalKeyPoster poster(1, keychain, std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); }));
    *answering = false;
    EXPECT_FALSE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_EQ(posted().size(), harmlessFirst.size() + 1); // Control's press alone
    EXPECT_FALSE(poster.canPost());
    EXPECT_TRUE(poster.failure().contains(QStringLiteral("stopped answering")));
    // Each look asks the portal at most once at a time; no chord goes.
    EXPECT_FALSE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_FALSE(poster.pressReturn());
    for (std::size_t key = harmlessFirst.size() + 1; key < posted().size(); ++key)
        EXPECT_EQ(posted()[key], (std::pair { KEY_LEFTCTRL, false }));

    *answering = true;
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); }));
    EXPECT_TRUE(poster.failure().isEmpty());
    EXPECT_EQ(posted().back(), (std::pair { KEY_LEFTCTRL, false })); // let go of what was left down
    const std::size_t before = posted().size();
    ASSERT_TRUE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_EQ(posted().size(), before + 4);
}

// Answers of another form than (u a{sv}): a refusal that says what came.
struct MisshapenResponse {
    const char* name;
    const char* member;
    QVariant results;
    const char* signature;
};

class PortalMisshapenResponses : public PortalKeyPosterTest,
                                 public ::testing::WithParamInterface<MisshapenResponse> { };

TEST_P(PortalMisshapenResponses, AreARefusalThatSaysWhatCame)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const MisshapenResponse& misshapen = GetParam();
    portal.answer(remoteDesktop, QString::fromLatin1(misshapen.member), [&](const FakePortal::Call&) {
        FakePortal::Answer answer;
        answer.arguments = QVariantList { 0u, misshapen.results };
        return answer;
    });
    PortalKeyPoster poster(1, keychain);
    ASSERT_TRUE(waitUntil([&] { return poster.failure().contains(QStringLiteral("does not read")); }))
        << poster.failure().toStdString();
    EXPECT_TRUE(poster.failure().contains(QStringLiteral("\"%1\"").arg(QLatin1StringView(misshapen.signature))));
    EXPECT_FALSE(poster.canPost());
    EXPECT_FALSE(poster.canAskAgain());
}

INSTANTIATE_TEST_SUITE_P(Portal, PortalMisshapenResponses,
    ::testing::Values(
        MisshapenResponse { "CreatedWithIntegers", "CreateSession", QVariant::fromValue(QList<int> { 1 }), "uai" },
        MisshapenResponse { "StartedWithStrings", "Start",
            QVariant::fromValue(QMap<QString, QString> { { QStringLiteral("devices"), QStringLiteral("1") } }),
            "ua{ss}" }),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_TRUE(waitUntil([&] {
        return poster.failure().contains(QStringLiteral("left on the clipboard until it returns"));
    })) << poster.failure().toStdString();
    ASSERT_TRUE(portal.start());
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); }));
    ASSERT_TRUE(poster.paste(KeyPoster::Paste::controlV));
    const Keys after = posted();
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(Keys(after.end() - 4, after.end()),
        (Keys { { KEY_LEFTCTRL, true }, { KEY_V, true }, { KEY_V, false }, { KEY_LEFTCTRL, false } }));
}

// A portal that leaves one of the session's requests unanswered: after the
// patience the user is told, no dialog is taken to be up (the main window
// waits on none), and a late answer still opens the keyboard.
class PortalUnansweredRequests : public PortalKeyPosterTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(PortalUnansweredRequests, SayItAfterThePatienceAndStillTakeALateAnswer)
{
    const QString member = QString::fromLatin1(GetParam());
    if (member == u"Start")
        start.pending = true;
    else
        portal.answer(remoteDesktop, member, [](const FakePortal::Call&) {
            return FakePortal::Answer { FakePortal::success, {}, true };
        });
    PortalKeyPoster poster(1, keychain, PortalKeyPoster::defaultCallLimit, std::chrono::milliseconds(50));
    ASSERT_TRUE(waitUntil([&] {
        return poster.failure().contains(QStringLiteral("has not answered Veltrin's request"));
    })) << poster.failure().toStdString();
    EXPECT_FALSE(poster.isAsking());
    bool told = false;
    poster.afterAsking([&] { told = true; });
    EXPECT_TRUE(told);
    EXPECT_FALSE(poster.canPost());
    const QList<FakePortal::Call> asked = portal.calls(member);
    ASSERT_EQ(asked.size(), 1);
    FakePortal::Answer late { FakePortal::success, start.results, false };
    if (member == u"CreateSession")
        late.results = { { QStringLiteral("session_handle"), portal.sessions().value(0) } };
    ASSERT_TRUE(portal.respond(asked[0].request, late));
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); })) << poster.failure().toStdString();
    EXPECT_TRUE(poster.failure().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Portal, PortalUnansweredRequests, ::testing::Values("CreateSession", "SelectDevices", "Start"),
    [](const auto& info) { return std::string(info.param); });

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

// The portal refuses the Nth NotifyKeyboardKeysym call of "abCd" on the
// layout of a headless sway's keyboard (us), where the calls go
//   1 a pressed, 2 a released beside 3 b pressed, 4 b released beside
//   5 C pressed (the compositor holds Shift), 6 C released, 7 d pressed,
//   8 d released.
struct Refusal {
    const char* name;
    int refused; // the call refused, from 1; 0 for none
    int pressed; // how many characters of the text are pressed, refused or not
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class PortalTypingRefusal : public PortalKeyPosterTest, public ::testing::WithParamInterface<Refusal> {
protected:
    static void SetUpTestSuite()
    {
        if (!testing::PrivateSway::missing().empty())
            return;
        sway = std::make_unique<testing::PrivateSway>();
        if (!sway->start())
            return;
        // The seat offers its keyboard to a new client once sway has taken it in.
        QString failure;
        keymapReady = waitUntil([&] { return !readWaylandKeymap(sway->socket(), failure).isEmpty(); });
    }

    static void TearDownTestSuite() { sway.reset(); }

    void SetUp() override
    {
        if (const auto missing = testing::PrivateSway::missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(sway && sway->error().empty()) << (sway ? sway->error() : std::string());
        ASSERT_TRUE(keymapReady) << "sway's keyboard has no keymap";
        PortalKeyPosterTest::SetUp();
    }

    static inline std::unique_ptr<testing::PrivateSway> sway;
    static inline bool keymapReady = false;
};

TEST_P(PortalTypingRefusal, ARefusedKeysymLeavesNoKeyDownAndTypesNothingAfterIt)
{
    const Refusal refusal = GetParam();
    const QString text = QStringLiteral("abCd");
    portal.reply(remoteDesktop, QStringLiteral("NotifyKeyboardKeysym"),
        [refusal, calls = std::make_shared<std::atomic<int>>(0)](const FakePortal::Call&) {
            if (++*calls == refusal.refused)
                return FakePortal::Reply::refused(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                    QStringLiteral("The keyboard is not allowed."));
            return FakePortal::Reply {};
        });
    const testing::EnvironmentVariable wayland("WAYLAND_DISPLAY", sway->socket());
    PortalKeyPoster poster(1, keychain);
    ASSERT_TRUE(waitUntil([&] { return poster.canPost(); })) << poster.failure().toStdString();

    EXPECT_EQ(poster.type(text), refusal.refused == 0);

    // The keys down as the portal's accepted calls leave them, and every press it was sent.
    const auto sent = portal.calls(QStringLiteral("NotifyKeyboardKeysym"));
    ASSERT_GE(sent.size(), refusal.refused);
    std::map<int, int> down; // keysym → presses not yet released
    std::vector<int> presses;
    for (int call = 0; call < sent.size(); ++call) {
        const int keysym = sent[call].arguments.value(2).toInt();
        const bool pressed = sent[call].arguments.value(3).toUInt() == 1;
        if (pressed)
            presses.push_back(keysym);
        if (call + 1 == refusal.refused)
            continue;
        if (pressed)
            ++down[keysym];
        else if (down[keysym] > 0)
            --down[keysym];
    }
    for (const auto& [keysym, count] : down)
        EXPECT_EQ(count, 0) << "keysym 0x" << std::hex << keysym << " is left down";
    std::vector<int> expected;
    for (const QChar character : text.left(refusal.pressed))
        expected.push_back(character.unicode());
    EXPECT_EQ(presses, expected);
}

INSTANTIATE_TEST_SUITE_P(Calls, PortalTypingRefusal,
    ::testing::Values(Refusal { "NoneRefused", 0, 4 }, Refusal { "TheFirstPress", 1, 1 },
        Refusal { "APressBesideARelease", 3, 2 }, Refusal { "APlainKeysReleaseBesideAPress", 4, 3 },
        Refusal { "ACapitalsRelease", 6, 3 }, Refusal { "TheLastKeysRelease", 8, 4 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin::platform
