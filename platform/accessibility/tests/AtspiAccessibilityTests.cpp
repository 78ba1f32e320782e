// AT-SPI read against a real Widgets application on the test's own X server,
// session bus and accessibility bus.

#include "platform/accessibility/AtspiAccessibility.hpp"
#include "platform/accessibility/FocusedApplication.hpp"

#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/EventLoop.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <glib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace veltrin::platform {
namespace {

using testing::AccessibleApplication;
using testing::waitUntil;

// A full terminal, a GTK application: it offers each client that talks to it
// a connection of its own. Its command reads a pipe, so the terminal runs
// until quit().
class Terminal {
public:
    Terminal()
    {
        const QString pipe = m_folder.filePath(QStringLiteral("quit"));
        if (!m_folder.isValid() || mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
            return;
        m_process.start(QStringLiteral("sakura"), { QStringLiteral("-x"), QStringLiteral("cat ") + pipe });
        m_process.waitForStarted();
    }
    ~Terminal()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    [[nodiscard]] bool isRunning() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

    // Ends the command once it reads the pipe, and so the terminal.
    bool quit()
    {
        const QByteArray pipe = QFile::encodeName(m_folder.filePath(QStringLiteral("quit")));
        int end = -1;
        waitUntil([&] { return (end = open(pipe.constData(), O_WRONLY | O_NONBLOCK)) >= 0; });
        return end >= 0 && close(end) == 0;
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

// Whether `descriptor` is a socket whose other end belongs to process `pid`.
bool leadsTo(int descriptor, qint64 pid)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == pid;
}

// Whether this process holds a socket to process `pid`.
bool connectedTo(qint64 pid)
{
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    return std::any_of(descriptors.begin(), descriptors.end(),
        [&](const QString& descriptor) { return leadsTo(descriptor.toInt(), pid); });
}

// The descriptors the main thread's GLib context watches, from one turn of it.
std::vector<int> watchedByTheMainThread()
{
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context))
        return {};
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    gint timeout = 0;
    std::vector<GPollFD> polled(16);
    for (;;) {
        const gint count = g_main_context_query(context, G_MAXINT, &timeout, polled.data(), gint(polled.size()));
        const bool fits = std::size_t(count) <= polled.size();
        polled.resize(std::size_t(count));
        if (fits)
            break;
    }
    g_main_context_check(context, priority, polled.data(), gint(polled.size()));
    g_main_context_dispatch(context);
    g_main_context_release(context);
    std::vector<int> descriptors;
    for (const GPollFD& poll : polled)
        descriptors.push_back(poll.fd);
    return descriptors;
}

class AtspiAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
        ASSERT_TRUE(fixture.started());
    }

    // Gives `field` the focus and waits until the bus shows an element
    // focused that `is` accepts.
    std::optional<AccessibleElement> focus(
        const QString& field, const std::function<bool(const AccessibleElement&)>& is)
    {
        fixture.command(QStringLiteral("focus ") + field);
        std::optional<AccessibleElement> element;
        waitUntil([&] {
            element = accessibility->focused(fixture.pid());
            return element && is(*element);
        });
        return element;
    }
    std::optional<AccessibleElement> focus(const QString& field, const QString& value)
    {
        return focus(field, [&](const AccessibleElement& element) { return accessibility->value(element) == value; });
    }

    AccessibleApplication fixture;
    std::optional<AtspiAccessibility> accessibility { std::in_place };
};

TEST_F(AtspiAccessibilityTest, ReadsTheFocusedLineEditsTextCaretAndPlace)
{
    fixture.command(QStringLiteral("set line Hello there"));
    const auto line = focus(QStringLiteral("line"), QStringLiteral("Hello there"));
    ASSERT_TRUE(line);
    fixture.command(QStringLiteral("caret line 5"));
    ASSERT_TRUE(waitUntil([&] { return accessibility->caret(*line) == 5; }));

    EXPECT_EQ(accessibility->value(*line), QStringLiteral("Hello there"));
    EXPECT_EQ(accessibility->text(*line, 0, 5), QStringLiteral("Hello"));
    EXPECT_TRUE(accessibility->settable(*line));
    EXPECT_FALSE(accessibility->secure(*line));
    EXPECT_EQ(accessibility->pid(*line), fixture.pid());
    const auto parent = accessibility->parent(*line);
    ASSERT_TRUE(parent);
    EXPECT_TRUE(accessibility->children(*parent).contains(*line));
    // The tree's read: the line is named, focused and enabled, and its
    // application's root leads down to it.
    EXPECT_EQ(accessibility->name(*line), QStringLiteral("line"));
    EXPECT_EQ(accessibility->states(*line), (AccessibleStates { .enabled = true, .selected = false, .focused = true }));
    const auto place = accessibility->extents(*line);
    ASSERT_TRUE(place);
    EXPECT_GT(place->width(), 0);
    EXPECT_GT(place->height(), 0);
    const auto root = accessibility->application(fixture.pid());
    ASSERT_TRUE(root);
    EXPECT_EQ(accessibility->role(*root), QStringLiteral("application"));
    std::optional<AccessibleElement> above = parent;
    for (int depth = 0; above && *above != *root && depth < 10; ++depth)
        above = accessibility->parent(*above);
    EXPECT_EQ(above, root);
    // Without an active window on the display the last focus event decides.
    // Focus events reach only listeners the registry knew of; the fixture
    // may have started the registry after this test's listener was made, so
    // listen afresh now that the registry has answered, and move the focus
    // until the application has learnt of the listener.
    accessibility.reset();
    accessibility.emplace();
    EXPECT_TRUE(waitUntil([&] {
        fixture.command(QStringLiteral("focus area"));
        fixture.command(QStringLiteral("focus line"));
        return waitUntil([&] { return accessibility->focused() == line; }, std::chrono::milliseconds(200));
    }));
}

TEST_F(AtspiAccessibilityTest, KnowsAPasswordFieldAndATextArea)
{
    fixture.command(QStringLiteral("set password hunter2"));
    const auto password = focus(
        QStringLiteral("password"), [&](const AccessibleElement& element) { return accessibility->secure(element); });
    ASSERT_TRUE(password);
    EXPECT_TRUE(accessibility->secure(*password));

    fixture.command(QStringLiteral("set area one two three"));
    const auto area = focus(QStringLiteral("area"), QStringLiteral("one two three"));
    ASSERT_TRUE(area);
    EXPECT_FALSE(accessibility->secure(*area));
    EXPECT_TRUE(accessibility->settable(*area));
    EXPECT_EQ(accessibility->value(*area), QStringLiteral("one two three"));
}

// The bus as it reads one application: the desktop-wide focus is that
// application's (the focus events that name it desktop-wide come from the
// desktop's window activation, which the test's bare X server lacks).
class OneApplication final : public Accessibility {
public:
    OneApplication(Accessibility& bus, qint64 pid)
        : m_bus(bus)
        , m_pid(pid)
    {
    }
    std::optional<Element> focused() override { return m_bus.focused(m_pid); }
    std::optional<Element> focused(qint64 pid) override { return m_bus.focused(pid); }
    std::optional<QString> value(const Element& element) override { return m_bus.value(element); }
    QString role(const Element& element) override { return m_bus.role(element); }
    bool secure(const Element& element) override { return m_bus.secure(element); }
    bool settable(const Element& element) override { return m_bus.settable(element); }
    std::optional<int> caret(const Element& element) override { return m_bus.caret(element); }
    std::optional<QString> text(const Element& element, int start, int end) override
    {
        return m_bus.text(element, start, end);
    }
    QList<Element> children(const Element& element) override { return m_bus.children(element); }
    std::optional<Element> parent(const Element& element) override { return m_bus.parent(element); }
    std::optional<qint64> pid(const Element& element) override { return m_bus.pid(element); }
    std::optional<Element> application(qint64 pid) override { return m_bus.application(pid); }
    QString name(const Element& element) override { return m_bus.name(element); }
    AccessibleStates states(const Element& element) override
    {
        AccessibleStates states = m_bus.states(element);
        states.active = states.active && !windowsInactive;
        return states;
    }

    bool windowsInactive = false; // no window of it is active, whatever the bus says

private:
    Accessibility& m_bus;
    qint64 m_pid;
};

// With no X11 window active (a native Wayland window in front), the front
// application is the bus's focused one: its process, and the id and kind of
// the desktop entry its own name leads to, else its own name.
TEST_F(AtspiAccessibilityTest, TheFocusedApplicationIsTheOneInFront)
{
    ASSERT_TRUE(focus(QStringLiteral("line"), [](const AccessibleElement&) { return true; }));
    QTemporaryDir none;
    QTemporaryDir entries;
    ASSERT_TRUE(none.isValid() && entries.isValid());
    QFile entry(entries.filePath(QStringLiteral("org.example.Console.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Console\nExec=console\n"
                "StartupWMClass=veltrin_accessible_fixture\nCategories=System;TerminalEmulator;\n");
    entry.close();
    OneApplication bus(*accessibility, fixture.pid());

    const std::optional<FrontApplication> unnamed = focusedApplication(bus, { none.path() });
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->pid, fixture.pid());
    EXPECT_EQ(unnamed->id, QStringLiteral("veltrin_accessible_fixture")); // its own name, no entry
    EXPECT_FALSE(unnamed->terminal);

    const std::optional<FrontApplication> known = focusedApplication(bus, { entries.path() });
    ASSERT_TRUE(known);
    EXPECT_EQ(known->id, QStringLiteral("org.example.Console"));
    EXPECT_TRUE(known->terminal);

    // An application that keeps its focused element after another took the
    // keyboard (a window it hid, an application that publishes nothing now
    // in front): with none of its windows active, it is not in front.
    bus.windowsInactive = true;
    EXPECT_EQ(focusedApplication(bus, { entries.path() }), std::nullopt);

    // Nothing focused on the bus: nothing is in front.
    OneApplication elsewhere(*accessibility, fixture.pid() + 100000);
    EXPECT_EQ(focusedApplication(elsewhere, { entries.path() }), std::nullopt);
}

TEST_F(AtspiAccessibilityTest, AnUnknownElementReadsAsNothing)
{
    const AccessibleElement unknown { QStringLiteral(":1.999"), QStringLiteral("/org/a11y/atspi/accessible/1") };
    EXPECT_EQ(accessibility->value(unknown), std::nullopt);
    EXPECT_EQ(accessibility->caret(unknown), std::nullopt);
    EXPECT_TRUE(accessibility->children(unknown).isEmpty());
    EXPECT_EQ(accessibility->parent(unknown), std::nullopt);
    EXPECT_TRUE(accessibility->role(unknown).isEmpty());
    EXPECT_FALSE(accessibility->settable(unknown));
    EXPECT_EQ(accessibility->focused(fixture.pid() + 100000), std::nullopt);
    EXPECT_EQ(accessibility->application(fixture.pid() + 100000), std::nullopt);
    EXPECT_TRUE(accessibility->name(unknown).isEmpty());
    EXPECT_TRUE(accessibility->description(unknown).isEmpty());
    EXPECT_EQ(accessibility->states(unknown), AccessibleStates {});
    EXPECT_EQ(accessibility->extents(unknown), std::nullopt);
}

// libatspi opens a connection of its own to a GTK application; it must be
// served where libatspi runs, never by the main thread, which would go on
// watching it while the worker frees it as the application quits.
TEST_F(AtspiAccessibilityTest, AnApplicationsOwnConnectionStaysOffTheMainThread)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sakura")).isEmpty())
        GTEST_SKIP() << "needs sakura (scripts/deps)";
    Terminal terminal;
    ASSERT_TRUE(terminal.isRunning());
    ASSERT_TRUE(waitUntil([&] { return accessibility->application(terminal.pid()).has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return connectedTo(terminal.pid()); })) << "the terminal offered no connection";

    const std::vector<int> watched = watchedByTheMainThread();
    ASSERT_FALSE(watched.empty());
    EXPECT_FALSE(std::any_of(watched.begin(), watched.end(), [&](int fd) { return leadsTo(fd, terminal.pid()); }))
        << "the main thread watches the terminal's own connection";

    // The terminal quits while the main thread turns its loop.
    ASSERT_TRUE(terminal.quit());
    EXPECT_TRUE(waitUntil([&] { return !terminal.isRunning() && !accessibility->application(terminal.pid()); }));
}

} // namespace
} // namespace veltrin::platform
