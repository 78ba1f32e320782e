#pragma once
// A desktop portal of the test's own on the session bus (the private bus of
// a test's wrapper, e.g. `dbus-run-session --`): it owns
// org.freedesktop.portal.Desktop and serves /org/freedesktop/portal/desktop
// with the interfaces a test offers, their "version" property, and the
// portal's Request and Session objects, as the portal's documentation
// describes them:
//
// - A request method (answer()) replies at once with its Request handle,
//   /org/freedesktop/portal/desktop/request/SENDER/TOKEN (SENDER the caller's
//   unique name without ':' and with '.' as '_', TOKEN its options'
//   "handle_token", else one of ours), then emits
//   org.freedesktop.portal.Request.Response(u response, a{sv} results) there
//   with the test's Answer, after the reply. When the options hold
//   "session_handle_token" and the answer is a success, a Session object
//   .../session/SENDER/TOKEN is made and its path put into the results as
//   "session_handle" (a string, as the portal sends it). An answer kept back
//   (Answer::pending) is given later with respond(). A request whose
//   handle or session is in use (pending, or a session still open) is
//   refused with a D-Bus error, as the portal refuses to make an object twice.
// - A plain method (reply()) replies with the values the test returns, or
//   with the D-Bus error it names (Reply::refused()), or not at all
//   (Reply::never()).
// - Request.Close on a pending request drops it; Session.Close ends the
//   session; closeSession() ends one from the portal's side (Session.Closed).
// - Every call to an offered interface, and every read of an interface's
//   properties (org.freedesktop.DBus.Properties, its first argument the
//   interface), is recorded (calls(), waitForCall()).
// - stop() leaves the bus as a portal that ends does (the bus then sends
//   NameOwnerChanged) and start() comes back, with no sessions left.
//
// The portal serves on a thread of its own with a connection of its own, so
// a client on the test's main thread may block on its calls. Every member is
// thread-safe; the test's handlers run on the portal's thread.

#include <QDBusArgument>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace veltrin::testing {

class FakePortal {
public:
    // The portal's response codes.
    static constexpr uint success = 0;
    static constexpr uint cancelled = 1; // the user dismissed or denied the dialog
    static constexpr uint ended = 2; // the interaction ended some other way (refused)

    struct Call {
        QString interface;
        QString member;
        QString sender; // the caller's unique name
        QVariantList arguments; // as received: structures and arrays of them stay QDBusArgument
        QString request; // the Request handle made for a request method, else empty
    };
    struct Answer {
        uint response = success;
        QVariantMap results;
        bool pending = false; // answered later, with respond()
        // The Response's arguments as they are, in place of (response,
        // results): an answer of another form than the documented one.
        std::optional<QVariantList> arguments = std::nullopt;
    };
    // A plain method's answer: its values, or an error when `error` is set.
    struct Reply {
        // Not explicit: a handler returns its values as they are.
        Reply(QVariantList replied = {})
            : values(std::move(replied))
        {
        }
        [[nodiscard]] static Reply refused(QString error, QString message);
        // No reply at all: the caller waits until its own bound.
        [[nodiscard]] static Reply never();

        QVariantList values;
        QString error; // a D-Bus error name, e.g. org.freedesktop.DBus.Error.Failed; empty for a reply
        QString message; // the error's text
        bool silent = false; // nothing is sent back
    };
    using Answering = std::function<Answer(const Call&)>;
    using Replying = std::function<Reply(const Call&)>;

    FakePortal();
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // Offers an interface (its "version" property); methods are added below.
    void offer(const QString& interface, uint version);
    void answer(const QString& interface, const QString& member, Answering answering);
    void reply(const QString& interface, const QString& member, Replying replying);

    // Owns the portal's name on the session bus; false (with the reason in
    // `failure()`) when there is no bus or another owns the name.
    [[nodiscard]] bool start();
    void stop();
    [[nodiscard]] QString failure() const;
    [[nodiscard]] bool isRunning() const;

    // Answers a request kept back (Answer::pending); false when it is not pending.
    bool respond(const QString& request, const Answer& answer);
    // Emits a signal of an offered interface on the portal's object.
    void emitSignal(const QString& interface, const QString& member, const QVariantList& arguments);
    // Ends a session from the portal's side: Session.Closed, then it is gone.
    void closeSession(const QString& session);

    [[nodiscard]] QList<Call> calls() const;
    [[nodiscard]] QList<Call> calls(const QString& member) const;
    // Waits until `count` calls of `member` have come (or `within` passed,
    // as a guard against a hung test); answers those calls.
    QList<Call> waitForCall(
        const QString& member, int count = 1, std::chrono::milliseconds within = std::chrono::seconds(20));
    [[nodiscard]] QStringList sessions() const;
    // The unique name of the portal's own connection while it runs.
    [[nodiscard]] QString uniqueName() const;

    // The a(sa{sv}) lists of GlobalShortcuts (BindShortcuts's argument, its
    // "shortcuts" result and ListShortcuts's).
    using Shortcuts = QList<std::pair<QString, QVariantMap>>;
    [[nodiscard]] static QVariant shortcutList(const Shortcuts& shortcuts);
    [[nodiscard]] static Shortcuts shortcuts(const QVariant& argument);

    // The portal's name and object.
    static const QString service;
    static const QString path;

private:
    class Server;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<QThread> m_thread; // where the server lives
};

} // namespace veltrin::testing
