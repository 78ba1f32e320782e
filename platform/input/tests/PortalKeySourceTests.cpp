// The desktop portal's global shortcuts against a fake portal on the test's
// private session bus: what each answer of the desktop leads to (bound,
// dismissed, refused, an empty binding), the press and release of a bound
// shortcut, a portal giving presses only, a shortcut the portal cannot take,
// and a portal that restarts. Then the Wayland session's choice between the
// portal and the keyboards.

#include "platform/input/FakeKeySource.hpp"
#include "platform/input/KeyCodes.hpp"
#include "platform/input/KeySources.hpp"
#include "platform/input/PortalKeyPoster.hpp"
#include "platform/input/PortalKeySource.hpp"
#include "platform/input/PosterChoice.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakePortal.hpp"
#include "tests/support/LogCapture.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <gmock/gmock.h>

#include <set>
#include <utility>

// A shortcut list entry of the form a(s): the id alone.
struct IdOnly {
    QString id;
};

// Both operators must write and read the same fields in the same order. The structure around the
// one string gives the signature (s), so a list of entries goes out as a(s). They stand in the
// global namespace with IdOnly, where argument lookup finds them from Qt's templates.
QDBusArgument& operator<<(QDBusArgument& argument, const IdOnly& entry)
{
    argument.beginStructure();
    argument << entry.id;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IdOnly& entry)
{
    argument.beginStructure();
    argument >> entry.id;
    argument.endStructure();
    return argument;
}

// The macro has to stand outside the namespaces, and before the first QVariant that holds an
// IdOnly.
Q_DECLARE_METATYPE(IdOnly)

namespace veltrin::platform {
namespace {

using testing::drainEvents;
using testing::FakePortal;
using testing::waitUntil;
using State = PortalKeySource::State;
using Type = KeyEvent::Type;

const QString shortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
constexpr quint16 keyD = 2; // the application's key code of D
// As a portal trigger this is "CTRL+ALT+d": control becomes CTRL and option becomes ALT.
// PortalBindings checks that text in the request itself.
const KeySource::Watched controlAltD { ModifierFlags::control | ModifierFlags::option, keyD, QStringLiteral("d") };

// The desktop's answer to BindShortcuts.
struct Binding {
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold letters,
    // digits or underscores alone.
    const char* name;
    uint response;
    bool bindsOurs; // the results list our shortcut
    State state;
    const char* failure; // part of the failure text, or "" for none
};

class PortalTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies can take a
    // connected bus and a started portal for granted. The answers set here are defaults: a later
    // answer to the same request replaces them, as PortalBindings does with bindWith.
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
        portal.offer(shortcuts, 1);
        // An Answer left at its defaults is enough for a session to be created: the Granted case
        // reaches bound with it.
        portal.answer(
            shortcuts, QStringLiteral("CreateSession"), [](const FakePortal::Call&) { return FakePortal::Answer {}; });
        bindWith(FakePortal::success, true);
        ASSERT_TRUE(portal.start()) << portal.failure().toStdString();
    }

    void bindWith(uint response, bool bindsOurs)
    {
        // The lambda runs when a request arrives, long after bindWith has returned, so it captures
        // its two values by copy.
        portal.answer(shortcuts, QStringLiteral("BindShortcuts"), [response, bindsOurs](const FakePortal::Call& call) {
            FakePortal::Answer answer;
            answer.response = response;
            FakePortal::Shortcuts bound;
            if (bindsOurs) {
                // Echoes the ids found in the request instead of a fixed one. The trigger
                // description is fixed, though: it reads "Ctrl+Alt+D" even when a test asks for
                // CTRL+SHIFT+d.
                for (const auto& [id, properties] : FakePortal::shortcuts(call.arguments.value(1)))
                    bound.push_back(
                        { id, { { QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+D") } } });
            }
            // With success and bindsOurs false, the entry is present and holds an empty list. Any
            // other response carries no list at all, so the source has to judge by the response
            // code first.
            if (response == FakePortal::success)
                answer.results.insert(QStringLiteral("shortcuts"), FakePortal::shortcutList(bound));
            return answer;
        });
    }

    // The portal's signal for our shortcut on `session`.
    void signal(const QString& member, const QString& session)
    {
        // The types matter as much as the values, since they form the signal's signature: object
        // path, string, 64-bit unsigned integer and a map of variants. A plain QString for the
        // session would go out as a string, not as an object path.
        portal.emitSignal(shortcuts, member,
            { QVariant::fromValue(QDBusObjectPath(session)), PortalKeySource::shortcutId, qulonglong(1234),
                QVariantMap {} });
    }

    // A Wayland session's key source, as KeySources chooses it, over the
    // portal and `keyboards`.
    static std::unique_ptr<KeySource> portalAndKeyboards(std::unique_ptr<KeySource> keyboards)
    {
        KeySession session;
        session.kind = KeySession::Kind::wayland;
        // The map goes from interface name to version. Without this entry choose takes the
        // keyboards alone, as the last test of the file shows.
        session.portals[KeySession::globalShortcuts] = 1;
        // The first two makers yield nothing, so the result can be built from the keyboards and
        // the portal alone. The third moves the source out of a parameter captured by reference:
        // it can deliver once, and has to run before this function returns.
        return KeySources::choose(session,
            { [] { return std::unique_ptr<KeySource>(); }, [] { return std::unique_ptr<KeySource>(); },
                [&] { return std::move(keyboards); },
                [](const KeySource::Watched& shortcut) { return std::make_unique<PortalKeySource>(shortcut); } });
    }

    // As a fixture member it outlives the key sources that test bodies hold as locals, so those
    // are destroyed while the portal still exists.
    FakePortal portal;
};

class PortalBindings : public PortalTest, public ::testing::WithParamInterface<Binding> { };

TEST_P(PortalBindings, OnlyARealBindingServes)
{
    const Binding& binding = GetParam();
    // Replaces the granting answer from SetUp, and does so before the source exists to ask.
    bindWith(binding.response, binding.bindsOurs);
    PortalKeySource source(controlAltD);
    // Waits for the end of binding and not for the expected state, so a wrong outcome shows up at
    // once in the comparison below instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return source.state() != State::binding; }));
    EXPECT_EQ(source.state(), binding.state);
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr(binding.failure));
    // Every text contains the empty string, so the substring check alone would let a bound source
    // keep a failure text. This line demands a text exactly where the case names one.
    EXPECT_EQ(source.failure().isEmpty(), std::string(binding.failure).empty());

    const QList<FakePortal::Call> binds = portal.calls(QStringLiteral("BindShortcuts"));
    // One request in all four cases: a refusal does not make the source ask again straight away.
    ASSERT_EQ(binds.size(), 1);
    const FakePortal::Shortcuts asked = FakePortal::shortcuts(binds[0].arguments.value(1));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, PortalKeySource::shortcutId);
    EXPECT_EQ(asked[0].second.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+ALT+d"));
    // The binding has to name the session the portal opened. If no session were listed, value(0)
    // would give an empty string and the comparison would fail without reading past the end.
    EXPECT_EQ(binds[0].arguments.value(0).value<QDBusObjectPath>().path(), portal.sessions().value(0));
}

// The last case is the subtle one: the response says success, yet the list is empty, and the
// source must still end as unavailable. The response code alone does not prove a binding.
INSTANTIATE_TEST_SUITE_P(Desktop, PortalBindings,
    ::testing::Values(Binding { "Granted", FakePortal::success, true, State::bound, "" },
        Binding { "Dismissed", FakePortal::cancelled, false, State::unavailable, "dismissed" },
        Binding { "Denied", FakePortal::ended, false, State::unavailable, "refused" },
        Binding { "EmptyBinding", FakePortal::success, false, State::unavailable, "empty list" }),
    [](const ::testing::TestParamInfo<Binding>& info) { return std::string(info.param.name); });

// Answers of another form than the documented (u a{sv}) Response and
// a(sa{sv}) shortcut list: a later or buggy portal, or a program that took
// its name. Each is a refusal that says what came; nothing of it is read.
struct Misshapen {
    const char* name;
    const char* member; // the request answered so
    // A function and not a finished answer, so the value is built when the request arrives, after
    // the test has registered the types it is made of.
    std::function<FakePortal::Answer()> answer;
    // For a wrong list this is the signature of the list alone, such as "a(is)". For a wrong
    // Response it covers all its arguments, such as "uai".
    const char* signature; // named in the failure
};

// Keeps the Response itself well formed and puts the wrong type one level deeper, under
// "shortcuts". The parameter hides the interface name of the same name.
FakePortal::Answer boundAs(const QVariant& shortcuts)
{
    FakePortal::Answer answer;
    answer.results.insert(QStringLiteral("shortcuts"), shortcuts);
    return answer;
}

// Sets the whole argument list of the Response. The 0u is the success code and gives the "u"; the
// type of `results` gives the rest, so a list of integers makes "uai".
FakePortal::Answer respondedWith(const QVariant& results)
{
    FakePortal::Answer answer;
    answer.arguments = QVariantList { 0u, results };
    return answer;
}

// Qt D-Bus can send a type of the program's own only once it is registered, and that goes for the
// pairs and maps inside the lists too. QList<int> is missing here because Qt knows it already. The
// function runs for each case; registering a type again changes nothing.
void registerMisshapenTypes()
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    qDBusRegisterMetaType<std::pair<int, QString>>();
    qDBusRegisterMetaType<QList<std::pair<int, QString>>>();
    qDBusRegisterMetaType<std::pair<QString, QMap<QString, QString>>>();
    qDBusRegisterMetaType<QList<std::pair<QString, QMap<QString, QString>>>>();
    qDBusRegisterMetaType<IdOnly>();
    qDBusRegisterMetaType<QList<IdOnly>>();
}

class MisshapenAnswers : public PortalTest, public ::testing::WithParamInterface<Misshapen> { };

TEST_P(MisshapenAnswers, AreARefusalThatSaysWhatCame)
{
    registerMisshapenTypes();
    const Misshapen& misshapen = GetParam();
    // Replaces the answer to the one request under test; the other keeps its answer from SetUp. A
    // BindShortcuts case therefore gets through a proper CreateSession first.
    portal.answer(shortcuts, QString::fromLatin1(misshapen.member),
        [answer = misshapen.answer](const FakePortal::Call&) { return answer(); });
    PortalKeySource source(controlAltD);
    ASSERT_TRUE(waitUntil([&] { return source.state() != State::binding; }));
    EXPECT_EQ(source.state(), State::unavailable);
    // The quotes around the signature make the match exact: "a(s)" in quotes is not found in a
    // text that quotes "a(sa{ss})".
    EXPECT_THAT(source.failure().toStdString(),
        ::testing::HasSubstr(std::string("\"") + misshapen.signature + "\", which Veltrin does not read"));
}

INSTANTIATE_TEST_SUITE_P(Portal, MisshapenAnswers,
    ::testing::Values(
        Misshapen { "ShortcutsOfIntegers", "BindShortcuts",
            [] {
                return boundAs(QVariant::fromValue(QList<std::pair<int, QString>> { { 1, QStringLiteral("x") } }));
            },
            "a(is)" },
        Misshapen { "ShortcutsWithStringProperties", "BindShortcuts",
            [] {
                // The entry carries the right id and a trigger description, and differs from a
                // real binding in one thing: the property values are plain strings (ss) where
                // variants (sv) belong. A source that looked at the id alone would take it for
                // bound.
                return boundAs(QVariant::fromValue(
                    QList<std::pair<QString, QMap<QString, QString>>> { { PortalKeySource::shortcutId,
                        { { QStringLiteral("trigger_description"), QStringLiteral("x") } } } }));
            },
            "a(sa{ss})" },
        Misshapen { "ShortcutsOfIdsAlone", "BindShortcuts",
            [] { return boundAs(QVariant::fromValue(QList<IdOnly> { { PortalKeySource::shortcutId } })); }, "a(s)" },
        Misshapen { "ResultsOfIntegers", "CreateSession",
            [] {
                return respondedWith(QVariant::fromValue(QList<int> { 1, 2 }));
            },
            "uai" },
        Misshapen { "ResultsOfStrings", "CreateSession",
            [] {
                // The session handle is there under its right key, but as a string and not as a
                // variant, so the source may not pick it up.
                return respondedWith(QVariant::fromValue(
                    QMap<QString, QString> { { QStringLiteral("session_handle"), QStringLiteral("/x") } }));
            },
            "ua{ss}" },
        Misshapen { "ResultsOfStringsForTheBinding", "BindShortcuts",
            [] { return respondedWith(QVariant::fromValue(QMap<QString, QString> {})); }, "ua{ss}" }),
    [](const ::testing::TestParamInfo<Misshapen>& info) { return std::string(info.param.name); });

// A portal that never answers a request: the source says so after its
// patience, and a late answer still binds.
TEST_F(PortalTest, AnUnansweredRequestFailsWithATextAndALateAnswerStillBinds)
{
    portal.answer(shortcuts, QStringLiteral("CreateSession"), [](const FakePortal::Call&) {
        FakePortal::Answer answer;
        // The call is recorded and its Response held back until the test sends it through
        // respond().
        answer.pending = true;
        return answer;
    });
    // The second argument is how long the source waits for an answer; 50 milliseconds keep the
    // test short.
    PortalKeySource source(controlAltD, std::chrono::milliseconds(50));
    ASSERT_TRUE(waitUntil([&] { return source.state() == State::unavailable; }));
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr("has not answered Veltrin's request"));
    const QList<FakePortal::Call> asked = portal.calls(QStringLiteral("CreateSession"));
    ASSERT_EQ(asked.size(), 1);
    // The answer is tied to the request by the handle recorded with the call. The session handle
    // is given by hand here and names the session the portal lists for that call; the closing
    // false means not pending.
    ASSERT_TRUE(portal.respond(asked[0].request,
        { FakePortal::success, { { QStringLiteral("session_handle"), portal.sessions().value(0) } }, false }));
    // After the late session the source still has to send BindShortcuts, which the answer from
    // SetUp grants. Reaching bound must also clear the failure text.
    ASSERT_TRUE(waitUntil([&] { return source.state() == State::bound; }));
    EXPECT_TRUE(source.failure().isEmpty());
}

// The shortcut source and the key poster share the process's bus
// connection: their requests and sessions never take each other's handles
// (the portal refuses a handle in use).
TEST_F(PortalTest, TheSourceAndThePosterGetSessionsOfTheirOwnOnOnePortal)
{
    portal.offer(KeySession::remoteDesktop, 1);
    for (const char* member : { "CreateSession", "SelectDevices", "Start" })
        portal.answer(KeySession::remoteDesktop, QString::fromLatin1(member),
            [](const FakePortal::Call&) { return FakePortal::Answer {}; });
    // This method gets a direct, empty reply, set with reply(), and not a request answered later
    // by a Response.
    portal.reply(KeySession::remoteDesktop, QStringLiteral("NotifyKeyboardKeycode"),
        [](const FakePortal::Call&) { return QVariantList {}; });
    MemoryKeychain keychain;
    PortalKeyPoster poster(1, keychain);
    PortalKeySource source(controlAltD);
    // Both objects exist before the event loop runs, so their requests are under way together,
    // which is when handles could clash.
    ASSERT_TRUE(waitUntil([&] { return source.state() != State::binding && poster.canPost(); }))
        << poster.failure().toStdString();
    EXPECT_EQ(source.state(), State::bound) << source.failure().toStdString();
    EXPECT_EQ(portal.sessions().size(), 2);
    std::set<QString> requests;
    for (const FakePortal::Call& call : portal.calls()) {
        // Calls without a request handle, such as plain method calls, are left out. For the
        // others, insert reports false when the handle was seen before.
        if (!call.request.isEmpty()) {
            EXPECT_TRUE(requests.insert(call.request).second) << call.request.toStdString();
        }
    }
    EXPECT_EQ(requests.size(), 5u); // two sessions' CreateSession, BindShortcuts, SelectDevices, Start
}

TEST_F(PortalTest, ABoundShortcutArrivesAsItsPressAndRelease)
{
    PortalKeySource source(controlAltD);
    std::vector<KeyEvent> events;
    QObject::connect(&source, &KeySource::received, [&](const KeyEvent& event) { events.push_back(event); });
    ASSERT_TRUE(waitUntil([&] { return source.state() == State::bound; }));
    // This is the description the portal gave back, not the "CTRL+ALT+d" the source asked for.
    EXPECT_EQ(source.trigger(), QStringLiteral("Ctrl+Alt+D"));
    const QString session = portal.sessions().value(0);

    // This signal names a session that is not ours and must be dropped. Were it taken, the next
    // Activated would count as a second press without a release, and releases() would be false at
    // the end.
    signal(QStringLiteral("Activated"), QStringLiteral("/org/freedesktop/portal/desktop/session/other/one"));
    signal(QStringLiteral("Activated"), session);
    // One Activated becomes two events in the order a keyboard gives them: the modifiers first,
    // then the key. Deactivated below mirrors it, with the key up before the modifiers fall to 0.
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0].type, Type::flagsChanged);
    EXPECT_EQ(events[0].modifierFlags, controlAltD.modifiers);
    EXPECT_EQ(events[1].type, Type::keyDown);
    EXPECT_EQ(events[1].keyCode, keyD);
    EXPECT_EQ(events[1].modifierFlags, controlAltD.modifiers);
    signal(QStringLiteral("Deactivated"), session);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events[2].type, Type::keyUp);
    EXPECT_EQ(events[3].type, Type::flagsChanged);
    EXPECT_EQ(events[3].modifierFlags, 0u);
    EXPECT_TRUE(source.releases());
    // The portal source cannot grab Escape and says so with null, so callers have to check the
    // result.
    EXPECT_EQ(source.grabEscape([] {}), nullptr);
}

TEST_F(PortalTest, APortalGivingPressesOnlyStartsAndStopsOnSuccessivePresses)
{
    PortalKeySource source(controlAltD);
    std::vector<KeyEvent> downsAndUps;
    QObject::connect(&source, &KeySource::received, [&](const KeyEvent& event) {
        // Leaves out the modifier changes, so one press gives one entry and three presses give
        // three.
        if (event.type != Type::flagsChanged)
            downsAndUps.push_back(event);
    });
    ASSERT_TRUE(waitUntil([&] { return source.state() == State::bound; }));
    const QString session = portal.sessions().value(0);
    // No Deactivated is sent between the presses. The second press therefore ends what the first
    // began and the third begins anew: down, up, down.
    for (int press = 0; press < 3; ++press)
        signal(QStringLiteral("Activated"), session);
    ASSERT_TRUE(waitUntil([&] { return downsAndUps.size() == 3; }));
    EXPECT_EQ(downsAndUps[0].type, Type::keyDown);
    EXPECT_EQ(downsAndUps[1].type, Type::keyUp);
    EXPECT_EQ(downsAndUps[2].type, Type::keyDown);
    EXPECT_FALSE(source.releases());
}

TEST_F(PortalTest, ALoneModifierIsNeverAskedFor)
{
    PortalKeySource source(KeySource::Watched {}); // right Control alone
    ASSERT_TRUE(waitUntil([&] { return source.state() != State::binding; }));
    EXPECT_EQ(source.state(), State::unavailable);
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr("cannot bind this shortcut (Right Ctrl)"));
    // Lets pending bus traffic through first, so that an empty call list means nothing was asked
    // and not merely that nothing has arrived yet.
    drainEvents();
    EXPECT_TRUE(portal.calls(QStringLiteral("CreateSession")).isEmpty());
    // An empty trigger means the portal cannot take the shortcut; the function modifier has no
    // name there.
    EXPECT_TRUE(PortalKeySource::triggerOf({ ModifierFlags::function, keyD, QStringLiteral("d") }).isEmpty());
    // The parts come out in a fixed order, SHIFT before LOGO, although the flags are given the
    // other way round. Command becomes LOGO, and the blank is written out as "space".
    EXPECT_EQ(PortalKeySource::triggerOf({ ModifierFlags::command | ModifierFlags::shift, 49, QStringLiteral(" ") }),
        QStringLiteral("SHIFT+LOGO+space"));
}

// The session's key sources are made before the user's shortcut is read:
// the placeholder they are made with is neither bound nor reported.
TEST_F(PortalTest, OnlyTheShortcutSetJustAfterTheSourceIsMadeIsAskedFor)
{
    // Made before the source, so that a message logged during its construction is caught as well.
    testing::LogCapture log;
    PortalKeySource source(KeySource::Watched {});
    // No event loop runs between construction and this call. The source must put off its first
    // request until the loop runs, or the placeholder would be reported as a shortcut that cannot
    // be bound.
    source.watch(controlAltD);
    ASSERT_TRUE(waitUntil([&] { return source.state() == State::bound; }));
    EXPECT_EQ(portal.calls(QStringLiteral("CreateSession")).size(), 1);
    const QList<FakePortal::Call> binds = portal.calls(QStringLiteral("BindShortcuts"));
    ASSERT_EQ(binds.size(), 1);
    EXPECT_EQ(
        FakePortal::shortcuts(binds[0].arguments.value(1)).value(0).second.value(QStringLiteral("preferred_trigger")),
        QStringLiteral("CTRL+ALT+d"));
    for (const testing::LogLine& line : log.lines())
        EXPECT_FALSE(line.message.contains(QStringLiteral("cannot bind"))) << line.message.toStdString();
}

TEST_F(PortalTest, BindsAgainWhenThePortalRestartsOrTheShortcutChanges)
{
    PortalKeySource source(controlAltD);
    ASSERT_TRUE(waitUntil([&] { return source.state() == State::bound; }));
    // The source has to notice the name leaving the bus, and go on watching for it to return:
    // after start() below nothing but the portal's return prompts it to bind again.
    portal.stop();
    ASSERT_TRUE(waitUntil([&] { return source.state() == State::unavailable; }));
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr("left the session bus"));
    ASSERT_TRUE(portal.start());
    ASSERT_TRUE(waitUntil([&] { return source.state() == State::bound; }));
    // The record of calls survives the restart: one binding before it and one after. The list of
    // sessions begins anew, so value(0) below is the current session.
    EXPECT_EQ(portal.calls(QStringLiteral("BindShortcuts")).size(), 2);

    std::vector<KeyEvent> events;
    QObject::connect(&source, &KeySource::received, [&](const KeyEvent& event) { events.push_back(event); });
    signal(QStringLiteral("Activated"), portal.sessions().value(0));
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));

    // A new shortcut: the held one ends, the old session closes, a new one binds.
    const QString old = portal.sessions().value(0);
    source.watch({ ModifierFlags::control | ModifierFlags::shift, keyD, QStringLiteral("d") });
    // Waits for the third request before the state, so that bound on the next line means the new
    // binding and not the previous one.
    ASSERT_TRUE(waitUntil([&] { return portal.calls(QStringLiteral("BindShortcuts")).size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return source.state() == State::bound; }));
    EXPECT_FALSE(portal.sessions().contains(old));
    EXPECT_EQ(FakePortal::shortcuts(portal.calls(QStringLiteral("BindShortcuts"))[2].arguments.value(1))[0]
                  .second.value(QStringLiteral("preferred_trigger"))
                  .toString(),
        QStringLiteral("CTRL+SHIFT+d"));
}

TEST_F(PortalTest, TheSessionTakesThePortalWhereItBindsAndTheKeyboardsElsewhere)
{
    bindWith(FakePortal::success, false); // the empty binding of an unsandboxed program
    auto keyboards = std::make_unique<FakeKeySource>();
    // Ownership moves into the chosen source on the next line; the reference stays valid for as
    // long as that source lives.
    FakeKeySource& fakeKeyboards = *keyboards;
    const std::unique_ptr<KeySource> chosen = portalAndKeyboards(std::move(keyboards));
    // Casting to a reference throws if choose returned another type, which ends the test here.
    auto& sessionSource = dynamic_cast<SessionKeySource&>(*chosen);
    std::vector<KeyEvent> events;
    QObject::connect(chosen.get(), &KeySource::received, [&](const KeyEvent& event) { events.push_back(event); });
    chosen->watch(controlAltD);
    // The keyboards serve while the portal binds, and after it bound nothing.
    EXPECT_EQ(sessionSource.serving(), &fakeKeyboards);
    ASSERT_TRUE(waitUntil([&] { return portal.calls(QStringLiteral("BindShortcuts")).size() == 1; }));
    // The empty binding changes nothing that could be waited for, so the test drains the events to
    // let the answer reach the source.
    drainEvents();
    EXPECT_EQ(sessionSource.serving(), &fakeKeyboards);
    EXPECT_EQ(fakeKeyboards.watched(), controlAltD);

    // Once the portal binds (after a restart here), it serves alone.
    bindWith(FakePortal::success, true);
    // The restart is what makes the source ask again; the granting answer had to be in place
    // before it.
    portal.stop();
    ASSERT_TRUE(portal.start());
    ASSERT_TRUE(waitUntil([&] { return chosen->name() == QStringLiteral("desktop portal"); }));
    // The change of back end released the shortcut, for a take held on the keyboards.
    ASSERT_EQ(events.size(), 2u);
    // The release is the key up followed by modifiers of 0. Both events are compared with the
    // timestamp of the first, so they have to share one.
    EXPECT_EQ(events[0], (KeyEvent { Type::keyUp, keyD, 0, false, events[0].timestamp, {} }));
    EXPECT_EQ(events[1], (KeyEvent { Type::flagsChanged, std::nullopt, 0, false, events[0].timestamp, {} }));
    events.clear();
    // The odd timestamps mark the keyboards' events: an event with 1.0 in the list below would
    // show that this key got through.
    fakeKeyboards.send({ Type::keyDown, keyD, controlAltD.modifiers, false, 1.0, {} });
    signal(QStringLiteral("Activated"), portal.sessions().value(0));
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_NE(events[0].timestamp, 1.0); // the keyboards' key was dropped
    EXPECT_NE(events[1].timestamp, 1.0);
    EXPECT_TRUE(chosen->failure().isEmpty());

    // A second press without a release: the portal gives presses only, and
    // the keyboards, which see releases, serve again.
    signal(QStringLiteral("Activated"), portal.sessions().value(0));
    ASSERT_TRUE(waitUntil([&] { return sessionSource.serving() == &fakeKeyboards; }));
    EXPECT_TRUE(chosen->releases());
    // Index 2 follows the two events of the first press: the second press has ended the take
    // before the keyboards took over.
    EXPECT_EQ(events[2].type, Type::keyUp);
    fakeKeyboards.send({ Type::keyDown, keyD, controlAltD.modifiers, false, 2.0, {} });
    ASSERT_TRUE(waitUntil([&] { return !events.empty() && events.back().timestamp == 2.0; }));
}

// The portal hands over its bound shortcut alone: while it serves, Escape
// (and the Escape grab) come from the keyboards, so that Escape still cancels
// a locked take; nothing else of theirs passes.
TEST_F(PortalTest, WhileThePortalServesEscapeComesFromTheKeyboards)
{
    auto keyboards = std::make_unique<FakeKeySource>();
    FakeKeySource& fakeKeyboards = *keyboards;
    const std::unique_ptr<KeySource> chosen = portalAndKeyboards(std::move(keyboards));
    chosen->watch(controlAltD);
    ASSERT_TRUE(waitUntil([&] { return chosen->name() == QStringLiteral("desktop portal"); }));
    std::vector<KeyEvent> events;
    // Connected once the portal serves, so the events of the change of back end are not collected
    // and the exact comparison below holds.
    QObject::connect(chosen.get(), &KeySource::received, [&](const KeyEvent& event) { events.push_back(event); });

    const KeyEvent escapeDown { Type::keyDown, KeyCodes::escape, 0, false, 1.0, {} };
    const KeyEvent shiftEscape { Type::keyDown, KeyCodes::escape, ModifierFlags::shift, false, 2.0, {} };
    const KeyEvent escapeUp { Type::keyUp, KeyCodes::escape, 0, false, 3.0, {} };
    // These two must not pass: the shortcut's own key, which would double the portal's press, and
    // a bare modifier change. Escape with Shift still passes with its modifier intact.
    fakeKeyboards.send({ Type::keyDown, keyD, controlAltD.modifiers, false, 0.5, {} });
    fakeKeyboards.send({ Type::flagsChanged, std::nullopt, ModifierFlags::shift, false, 0.5, {} });
    fakeKeyboards.send(escapeDown);
    fakeKeyboards.send(shiftEscape);
    fakeKeyboards.send(escapeUp);
    EXPECT_EQ(events, (std::vector { escapeDown, shiftEscape, escapeUp }));

    // The grab lasts as long as the returned object: it reaches through to the keyboards, and
    // destroying it lets go of Escape there.
    std::unique_ptr<EscapeGrab> grab = chosen->grabEscape([] {});
    EXPECT_TRUE(fakeKeyboards.isEscapeGrabbed());
    grab.reset();
    EXPECT_FALSE(fakeKeyboards.isEscapeGrabbed());

    // The portal gone, the keyboards serve whole.
    portal.stop();
    ASSERT_TRUE(waitUntil([&] { return chosen->name() != QStringLiteral("desktop portal"); }));
    // Throws away whatever the change of back end sent, so that the keyboards' key stands alone in
    // the comparison.
    events.clear();
    const KeyEvent keyDown { Type::keyDown, keyD, controlAltD.modifiers, false, 4.0, {} };
    fakeKeyboards.send(keyDown);
    EXPECT_EQ(events, std::vector { keyDown });
}

// The key source and the key poster read one probe of the session: the
// portal is asked for each interface's version once.
TEST_F(PortalTest, TheKeySourceAndThePosterShareOneProbeOfTheSession)
{
    // Version 2 here against 1 for the shortcuts, so a mix-up of the two interfaces would show in
    // the checks below.
    portal.offer(KeySession::remoteDesktop, 2);
    // The variables have to be set before the first call of current(), which keeps what it finds:
    // the test later gets the same object again.
    const testing::EnvironmentVariable type("XDG_SESSION_TYPE", "tty");
    const testing::EnvironmentVariable wayland("WAYLAND_DISPLAY", "veltrin-no-such-display");
    const testing::EnvironmentVariable display("DISPLAY", ":0");
    const KeySession& keys = KeySession::current();
    const PostingSession posting = PostingSession::current();
    EXPECT_EQ(keys.kind, KeySession::Kind::wayland);
    EXPECT_TRUE(posting.wayland);
    EXPECT_EQ(keys.portal(KeySession::globalShortcuts), 1u);
    EXPECT_EQ(posting.remoteDesktop, 2u);
    EXPECT_EQ(&KeySession::current(), &keys);
    QStringList asked;
    // The first argument of a property Get is the interface asked about. A second probe would list
    // an interface twice and break the comparison.
    for (const FakePortal::Call& call : portal.calls(QStringLiteral("Get")))
        asked << call.arguments.value(0).toString();
    // The order of the two questions is no part of the rule, so the list is sorted before it is
    // compared.
    asked.sort();
    EXPECT_EQ(asked, (QStringList { KeySession::globalShortcuts, KeySession::remoteDesktop }));
}

} // namespace
} // namespace veltrin::platform

namespace veltrin::platform {
namespace {

struct Variables {
    const char* name;
    const char* sessionType;
    const char* waylandDisplay;
    const char* display;
    SessionKind kind;
};

class SessionKinds : public ::testing::TestWithParam<Variables> { };

// The function takes the three values as arguments, so the cases need neither the environment nor
// a bus.
TEST_P(SessionKinds, FollowTheSessionsVariables)
{
    const Variables& variables = GetParam();
    EXPECT_EQ(sessionKindOf(QString::fromLatin1(variables.sessionType), QString::fromLatin1(variables.waylandDisplay),
                  QString::fromLatin1(variables.display)),
        variables.kind);
}

// A type of x11 or wayland decides by itself, whatever the displays say. With "tty" or no type the
// Wayland display comes before the X one: "tty", "wayland-1" and ":1" give wayland, since an X
// display may be XWayland's. With neither display the kind is none.
INSTANTIATE_TEST_SUITE_P(Variables, SessionKinds,
    ::testing::Values(Variables { "X11", "x11", "", ":0", SessionKind::x11 },
        Variables { "X11WithANestedCompositor", "x11", "wayland-1", ":0", SessionKind::x11 },
        Variables { "WaylandWithXWayland", "wayland", "wayland-0", ":1", SessionKind::wayland },
        Variables { "WaylandWhoseDisplayIsNotPassedOn", "wayland", "", ":1", SessionKind::wayland },
        Variables { "WaylandDisplayAlone", "", "wayland-1", "", SessionKind::wayland },
        // A compositor started from a text console: the type stays "tty".
        Variables { "CompositorFromATty", "tty", "wayland-1", ":1", SessionKind::wayland },
        Variables { "XServerFromATty", "tty", "", ":0", SessionKind::x11 },
        Variables { "DisplayAlone", "", "", ":99", SessionKind::x11 },
        Variables { "TtyWithNothing", "tty", "", "", SessionKind::none }),
    [](const ::testing::TestParamInfo<Variables>& info) { return std::string(info.param.name); });

TEST(KeySources, ChoosesOnceFromTheSession)
{
    // Counts the makers that ran, not which ones; the type checks below tell what came out.
    int made = 0;
    KeySources::Makers makers {
        [&] {
            ++made;
            return std::unique_ptr<KeySource>(std::make_unique<FakeKeySource>());
        },
        [&] {
            ++made;
            return std::unique_ptr<KeySource>(std::make_unique<FakeKeySource>());
        },
        [&] {
            ++made;
            return std::unique_ptr<KeySource>(std::make_unique<FakeKeySource>());
        },
        [&](const KeySource::Watched& shortcut) {
            ++made;
            return std::make_unique<PortalKeySource>(shortcut);
        },
    };
    KeySession x11;
    x11.kind = KeySession::Kind::x11;
    // The chosen source lives until the end of this statement, so the cast is used as a type check
    // alone. On X11 the maker's source comes back as it is, without the SessionKeySource that
    // wraps it on Wayland.
    EXPECT_NE(dynamic_cast<FakeKeySource*>(KeySources::choose(x11, makers).get()), nullptr);
    EXPECT_EQ(made, 1);

    // Wayland without the portal's shortcuts: the keyboards alone, never asked of the portal.
    KeySession wayland;
    wayland.kind = KeySession::Kind::wayland;
    // A portal is present, but with the interface for posting keys; it must not count as one for
    // shortcuts.
    wayland.portals[QStringLiteral("org.freedesktop.portal.RemoteDesktop")] = 1;
    made = 0;
    const std::unique_ptr<KeySource> keyboards = KeySources::choose(wayland, makers);
    EXPECT_EQ(made, 1);
    // The session source is there even without a portal behind it, and already has a back end
    // serving. Together with the count of 1 this shows that the portal's maker did not run.
    EXPECT_NE(dynamic_cast<SessionKeySource&>(*keyboards).serving(), nullptr);

    // Without a display the result is still a source and not null: it explains itself through
    // failure() and refuses the Escape grab.
    const std::unique_ptr<KeySource> nothing = KeySources::choose(KeySession {}, makers);
    EXPECT_THAT(nothing->failure().toStdString(), ::testing::HasSubstr("no display"));
    EXPECT_EQ(nothing->grabEscape([] {}), nullptr);
}

} // namespace
} // namespace veltrin::platform
