/*
 * Walks the tree of accessible objects with blocking D-Bus calls, nearly all of them sent through
 * callAccessible(). An object is just a service and a path, so nothing is cached and each question
 * about it is a new round trip. Searches start at the registry's root, whose children are the
 * applications, and go down through childrenOf(). findAccessible() matches by role and name, while
 * focusedIn() first picks the application by process and then looks for the focused state.
 */
#include "tests/support/AccessibilityTree.hpp"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QThread>

namespace veltrin::testing::atspi {

namespace {
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

} // namespace

Accessible desktop()
{
    return { QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root") };
}

QDBusMessage callAccessible(const QDBusConnection& bus, const Accessible& accessible, const QString& interface,
    const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(accessible.service, accessible.path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 2000);
}

QList<Accessible> childrenOf(const QDBusConnection& bus, const Accessible& parent)
{
    QList<Accessible> children;
    const QDBusMessage reply = callAccessible(bus, parent, accessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return children;
    // The reply is an array of (service, path) structures; the reads below must follow that
    // nesting and order.
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Accessible child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        children.append(child);
    }
    list.endArray();
    return children;
}

QString nameOf(const QDBusConnection& bus, const Accessible& accessible)
{
    // The name is a property, not a method, so it comes back wrapped in a variant that has to be
    // opened before the string is read.
    const QDBusMessage reply = callAccessible(bus, accessible, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), { accessibleInterface, QStringLiteral("Name") });
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

uint roleOf(const QDBusConnection& bus, const Accessible& accessible)
{
    return callAccessible(bus, accessible, accessibleInterface, QStringLiteral("GetRole"))
        .arguments()
        .value(0)
        .toUInt();
}

bool hasState(const QDBusConnection& bus, const Accessible& accessible, uint state)
{
    const QDBusMessage reply = callAccessible(bus, accessible, accessibleInterface, QStringLiteral("GetState"));
    QList<uint> words;
    if (!reply.arguments().isEmpty())
        reply.arguments().first().value<QDBusArgument>() >> words;
    // The states are a bit set in 32-bit words: state 24 is bit 24 of word 0, and state 40 would
    // be bit 8 of word 1. A reply with too few words counts as the state not being set.
    return state / 32 < uint(words.size()) && (words[state / 32] & (1U << (state % 32)));
}

bool pressFirstAction(const QDBusConnection& bus, const Accessible& accessible)
{
    return callAccessible(bus, accessible, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), { 0 })
        .arguments()
        .value(0)
        .toBool();
}

std::optional<Accessible> findAccessible(
    const QDBusConnection& bus, const Accessible& root, uint role, const QString& name, int depth)
{
    // The starting object itself, at depth 0, is never a match. The role is compared first, so the
    // name costs a second call only for objects of the right role.
    if (depth > 0 && roleOf(bus, root) == role && nameOf(bus, root).contains(name))
        return root;
    // Bounds the descent, also for a tree that loops back on itself: objects at depth 17 are still
    // compared, but their children are not fetched.
    if (depth > 16)
        return std::nullopt;
    // Depth first, so a match deep below an earlier child wins over a later sibling.
    for (const Accessible& child : childrenOf(bus, root)) {
        if (auto found = findAccessible(bus, child, role, name, depth + 1))
            return found;
    }
    return std::nullopt;
}

bool untilDone(const QDBusConnection& bus, uint role, const QString& name,
    const std::function<bool(const Accessible&)>& step, std::chrono::steady_clock::time_point until)
{
    for (;;) {
        // Searches afresh from the desktop each round, as the object may have appeared or been
        // replaced since. The deadline is checked only after an attempt: there is always at least
        // one, and a slow search can run past `until`.
        if (const auto found = findAccessible(bus, desktop(), role, name); found && step(*found))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        QThread::msleep(50);
    }
}

QString accessibilityAddress()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // The bus would start a second launcher for the same socket.
    get.setAutoStartService(false);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

bool accessibilityBusUp()
{
    const QString address = accessibilityAddress();
    const QString prefix = QStringLiteral("unix:path=");
    if (!address.startsWith(prefix))
        return !address.isEmpty();
    // An address such as unix:path=/tmp/bus,guid=12 is cut at the comma to /tmp/bus. An address
    // can outlive its launcher's socket, hence the look at the file; other kinds of address have
    // no path to check and pass when not empty.
    return QFile::exists(address.mid(prefix.size()).section(u',', 0, 0));
}

std::optional<QString> textOf(const QDBusConnection& bus, const Accessible& accessible)
{
    // From offset 0 to -1, which stands for the end of the text.
    const QDBusMessage reply
        = callAccessible(bus, accessible, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), { 0, -1 });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().toString();
}

std::optional<qint64> processOf(const QDBusConnection& bus, const Accessible& accessible)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetConnectionUnixProcessID"));
    call.setArguments({ accessible.service });
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().toLongLong();
}

namespace {

// Looks below `root` but not at `root` itself. `budget` is shared by the whole recursion and falls
// by one for each object whose children are listed, while `depth` limits a single branch; together
// they end the walk in huge or looping trees.
std::optional<Accessible> focusedBelow(const QDBusConnection& bus, const Accessible& root, int& budget, int depth)
{
    if (budget-- < 1 || depth > 40)
        return std::nullopt;
    for (const Accessible& child : childrenOf(bus, root)) {
        // Tested before descending, so of two nested objects that both report focus the outer one
        // is returned.
        if (hasState(bus, child, focusedState))
            return child;
        if (auto found = focusedBelow(bus, child, budget, depth + 1))
            return found;
    }
    return std::nullopt;
}

} // namespace

std::optional<Accessible> focusedIn(const QDBusConnection& bus, qint64 pid)
{
    for (const Accessible& application : childrenOf(bus, desktop())) {
        // An application whose process could not be read compares unequal to `pid` and is skipped
        // too.
        if (processOf(bus, application) != pid)
            continue;
        // Each application with this process gets a full budget; if nothing in it has the focus,
        // the search goes on to the next.
        int budget = 4000;
        if (auto found = focusedBelow(bus, application, budget, 0))
            return found;
    }
    return std::nullopt;
}

} // namespace veltrin::testing::atspi
