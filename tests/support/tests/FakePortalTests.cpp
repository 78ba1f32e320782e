// The fake portal answers as the portal's documentation says: Request
// handles named after the caller and its token, Response after the reply,
// sessions, the version property, calls kept back, and a restart that the
// bus announces.

#include "tests/support/EventLoop.hpp"
#include "tests/support/FakePortal.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace veltrin::testing {
namespace {

// Every test here goes through this one interface; SetUp offers it at version 1, and the version
// test reads that number back.
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Collects the Response signals of one request path.
class Responses : public QObject {
    Q_OBJECT

public:
    // Construct this before making the call: the Response can follow the reply at once, and a
    // subscription added afterwards could miss it. That is why the request path is worked out from
    // the token and not taken from the reply.
    Responses(const QString& request)
    {
        // The slot is looked up by its normalised signature, in which a const reference counts as
        // a plain value, so this text has to change together with the parameters of responded().
        QDBusConnection::sessionBus().connect(FakePortal::service, request,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
            SLOT(responded(uint, QVariantMap)));
    }
    QList<std::pair<uint, QVariantMap>> received;

public slots:
    void responded(uint response, const QVariantMap& results) { received.push_back({ response, results }); }
};

// Predicts the handle for a token of this connection. A unique name such as ":1.42" loses its
// colon, and its dots become underscores because object paths don't allow them, so token "t1"
// gives a path ending in "/request/1_42/t1".
QString requestPath(const QString& token)
{
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    return FakePortal::path + QStringLiteral("/request/") + sender.replace(u'.', u'_') + u'/' + token;
}

// Waits up to five seconds without running the event loop. A timeout or a D-Bus error comes back
// as an ErrorMessage, so callers check the type before they read arguments.
QDBusMessage call(const QString& member, const QVariantList& arguments)
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(FakePortal::service, FakePortal::path, shortcutsInterface, member);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

class FakePortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no test touches a missing
        // bus.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
        portal.offer(shortcutsInterface, 1);
        // An empty Answer stands for immediate success; the first test relies on this, and on the
        // fake adding the session handle to the results itself.
        portal.answer(shortcutsInterface, QStringLiteral("CreateSession"),
            [](const FakePortal::Call&) { return FakePortal::Answer {}; });
        // A fatal failure here also prevents the test body from running against a portal that did
        // not start.
        ASSERT_TRUE(portal.start()) << portal.failure().toStdString();
    }

    FakePortal portal;
};

TEST_F(FakePortalTest, AnswersARequestAfterItsHandleAndMakesTheSession)
{
    Responses responses(requestPath(QStringLiteral("t1")));
    // The two tokens name different objects: handle_token the request, session_handle_token the
    // session that it creates.
    const QDBusMessage reply = call(QStringLiteral("CreateSession"),
        { QVariantMap { { QStringLiteral("handle_token"), QStringLiteral("t1") },
            { QStringLiteral("session_handle_token"), QStringLiteral("s1") } } });
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).value<QDBusObjectPath>().path(), requestPath(QStringLiteral("t1")));
    // The signal reaches the slot through the event loop, which the blocking call did not run, so
    // the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return !responses.received.isEmpty(); }));
    EXPECT_EQ(responses.received[0].first, FakePortal::success);
    // Session handles have the same shape as request handles apart from one path element, so "s1"
    // gives a path ending in "/session/1_42/s1" for the sender ":1.42".
    QString session
        = requestPath(QStringLiteral("s1")).replace(QStringLiteral("/request/"), QStringLiteral("/session/"));
    EXPECT_EQ(responses.received[0].second.value(QStringLiteral("session_handle")).toString(), session);
    EXPECT_EQ(portal.sessions(), QStringList { session });
    ASSERT_EQ(portal.calls(QStringLiteral("CreateSession")).size(), 1);
    // The recorded sender is the raw unique name with its colon and dots, not the escaped form
    // used in paths.
    EXPECT_EQ(portal.calls(QStringLiteral("CreateSession"))[0].sender, QDBusConnection::sessionBus().baseService());
}

TEST_F(FakePortalTest, OffersTheVersionOfItsInterfacesOnly)
{
    // Builds its own message because call() is tied to the shortcuts interface, while properties
    // are read through the standard Properties interface, which wraps the value in a variant.
    auto get = [](const QString& interface) {
        QDBusMessage message = QDBusMessage::createMethodCall(FakePortal::service, FakePortal::path,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << interface << QStringLiteral("version");
        return QDBusReply<QDBusVariant>(QDBusConnection::sessionBus().call(message, QDBus::Block, 5000));
    };
    const QDBusReply<QDBusVariant> offered = get(shortcutsInterface);
    ASSERT_TRUE(offered.isValid());
    EXPECT_EQ(offered.value().variant().toUInt(), 1u);
    EXPECT_FALSE(get(QStringLiteral("org.freedesktop.portal.RemoteDesktop")).isValid());
    // Offering an interface is not enough for its methods to work: no answer was registered for
    // ListShortcuts, so calling it is an error.
    EXPECT_EQ(call(QStringLiteral("ListShortcuts"), {}).type(), QDBusMessage::ErrorMessage);
}

TEST_F(FakePortalTest, KeepsAnAnswerBackUntilTheTestGivesIt)
{
    portal.answer(shortcutsInterface, QStringLiteral("BindShortcuts"), [](const FakePortal::Call& call) {
        FakePortal::Answer answer;
        // A pending answer still lets the method call return its request handle; only the Response
        // is held until respond() is called.
        answer.pending = true;
        // Decodes the caller's list and encodes it again, so both conversions run on a list that
        // has travelled over the bus.
        answer.results.insert(
            QStringLiteral("shortcuts"), FakePortal::shortcutList(FakePortal::shortcuts(call.arguments.value(1))));
        return answer;
    });
    Responses responses(requestPath(QStringLiteral("b1")));
    const FakePortal::Shortcuts wanted { { QStringLiteral("dictate"),
        { { QStringLiteral("description"), QStringLiteral("Dictate") } } } };
    // The session path "/x" was never created; the test expects an ordinary reply all the same, as
    // it is only about when the Response comes.
    const QDBusMessage reply = call(QStringLiteral("BindShortcuts"),
        { QVariant::fromValue(QDBusObjectPath(QStringLiteral("/x"))), FakePortal::shortcutList(wanted), QString(),
            QVariantMap { { QStringLiteral("handle_token"), QStringLiteral("b1") } } });
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // If no call arrived, value(0) yields a default Call, so the comparison below fails instead of
    // reading out of range.
    const FakePortal::Call bind = portal.waitForCall(QStringLiteral("BindShortcuts")).value(0);
    EXPECT_EQ(FakePortal::shortcuts(bind.arguments.value(1)), wanted);
    // Gives a Response sent too early the chance to arrive; without this the emptiness check would
    // pass trivially.
    drainEvents();
    EXPECT_TRUE(responses.received.isEmpty());
    // Answers with a code other than success, which shows that the Response carries what respond()
    // was given.
    ASSERT_TRUE(portal.respond(bind.request, { FakePortal::cancelled, {} }));
    ASSERT_TRUE(waitUntil([&] { return !responses.received.isEmpty(); }));
    EXPECT_EQ(responses.received[0].first, FakePortal::cancelled);
    // A request is answered once: after its Response, a second respond() for the same handle
    // reports false.
    EXPECT_FALSE(portal.respond(bind.request, {}));
}

TEST_F(FakePortalTest, ARestartIsAnnouncedByTheBus)
{
    // Saved before the stop, because the restarted portal connects anew and the bus gives it a
    // different unique name.
    const QString first = portal.uniqueName();
    portal.stop();
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(FakePortal::service));
    ASSERT_TRUE(portal.start());
    EXPECT_NE(portal.uniqueName(), first);
    // The well-known name must now belong to the new connection, which is how clients can tell a
    // restart from an uninterrupted service.
    EXPECT_EQ(
        QDBusConnection::sessionBus().interface()->serviceOwner(FakePortal::service).value(), portal.uniqueName());
}

} // namespace
} // namespace veltrin::testing

#include "FakePortalTests.moc"
