// The clipboard on the test's own X server, between two connections that
// stand for two applications, and against owners that misbehave.

#include "platform/clipboard/ClipboardChoice.hpp"
#include "platform/clipboard/X11Clipboard.hpp"

#include "platform/clipboard/tests/Keepers.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

// After GoogleTest, whose None Xlib's macro would replace.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

using namespace std::chrono_literals;

const auto never = [] { return false; };

QByteArray large(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(seed + i % 251);
    return data;
}

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (with-xvfb.sh)";
    }
};

TEST_F(X11ClipboardTest, ReadsBackItsOwnWriteAndCountsEachWriteOnce)
{
    X11Clipboard clipboard;
    const qint64 before = clipboard.change();
    const ClipboardContents text { { "UTF8_STRING", "Hello" }, { "text/plain;charset=utf-8", "Hello" } };
    EXPECT_EQ(clipboard.write(text), before + 1);
    EXPECT_EQ(clipboard.change(), before + 1);
    EXPECT_EQ(clipboard.read(never), text);
    EXPECT_EQ(clipboard.write({}), before + 2);
    EXPECT_EQ(clipboard.read(never), ClipboardContents {});
}

TEST_F(X11ClipboardTest, ThePrimarySelectionIsASelectionOfItsOwn)
{
    X11Clipboard clipboard;
    X11Clipboard primary(X11Clipboard::Selection::primary);
    X11Clipboard reader(X11Clipboard::Selection::primary);
    const ClipboardContents copied { { "UTF8_STRING", "copied" } };
    const ClipboardContents selected { { "UTF8_STRING", "selected" } };
    ASSERT_TRUE(clipboard.write(copied));
    const qint64 before = reader.change();
    ASSERT_TRUE(primary.write(selected));
    EXPECT_EQ(reader.change(), before + 1);
    EXPECT_EQ(reader.read(never), selected);
    EXPECT_EQ(clipboard.read(never), copied);
}

TEST_F(X11ClipboardTest, ReadsAnotherOwnersTypesInOrderWithALargeOneByIncr)
{
    X11Clipboard reader;
    X11Clipboard owner;
    const qint64 before = reader.change();
    const ClipboardContents contents { { "text/plain", "a picture" }, { "image/png", large(1 << 20, 'p') } };
    ASSERT_TRUE(owner.write(contents));
    EXPECT_EQ(reader.change(), before + 1);
    EXPECT_EQ(reader.read(never), contents);
    // And the other way round, when the owner reads back the reader's write.
    const ClipboardContents mine { { "UTF8_STRING", large(3 << 20, 'u') } };
    ASSERT_TRUE(reader.write(mine));
    EXPECT_EQ(owner.read(never), mine);
    EXPECT_EQ(owner.change(), 2);
}

TEST_F(X11ClipboardTest, AStopEndsTheReadWithNothing)
{
    X11Clipboard reader;
    X11Clipboard owner;
    ASSERT_TRUE(owner.write({ { "text/plain", "one" }, { "image/png", large(4 << 20, 'q') } }));
    EXPECT_EQ(reader.read([] { return true; }), std::nullopt);
    // Stopped after the first chunk of the large type has come.
    std::atomic<int> asked = 0;
    EXPECT_EQ(reader.read([&] { return ++asked > 3; }), std::nullopt);
}

// An owner that takes CLIPBOARD and never answers a request.
class SilentOwner {
public:
    SilentOwner()
        : m_display(XOpenDisplay(nullptr))
        , m_window(XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0))
    {
        XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), m_window, CurrentTime);
        XSync(m_display, False);
    }
    ~SilentOwner() { XCloseDisplay(m_display); }

private:
    Display* m_display;
    Window m_window;
};

TEST_F(X11ClipboardTest, GivesUpOnAnOwnerThatNeverAnswers)
{
    X11Clipboard reader;
    const qint64 before = reader.change();
    const SilentOwner silent;
    EXPECT_EQ(reader.change(), before + 1);
    const auto started = std::chrono::steady_clock::now();
    // A failure, never an empty clipboard that a restore would put back.
    EXPECT_EQ(reader.read(never), std::nullopt);
    // Bounds a failure only: the wait for TARGETS ends after its patience.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// A plain client of its own, for the requests the two clipboards never make
// of each other: MULTIPLE, and a clipboard manager's SAVE_TARGETS.
class RawClient {
public:
    RawClient()
        : display(XOpenDisplay(nullptr))
        , window(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0))
    {
        XSelectInput(display, window, PropertyChangeMask);
    }
    ~RawClient() { XCloseDisplay(display); }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    XEvent next(int type)
    {
        XEvent event;
        do
            XNextEvent(display, &event);
        while (event.type != type);
        return event;
    }

    std::vector<long> longs(Window on, Atom property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* items = nullptr;
        XGetWindowProperty(
            display, on, property, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format, &count, &after, &items);
        std::vector<long> values(reinterpret_cast<long*>(items), reinterpret_cast<long*>(items) + count);
        XFree(items);
        return values;
    }

    QByteArray bytes(Atom property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* items = nullptr;
        XGetWindowProperty(
            display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count, &after, &items);
        QByteArray data(reinterpret_cast<const char*>(items), qsizetype(count));
        XFree(items);
        return data;
    }

    // Converts CLIPBOARD to `target` into `property` of our window; answers
    // the property the owner filled, 0 when it refused.
    Atom convert(Atom target, Atom property, const char* selection = "CLIPBOARD")
    {
        XConvertSelection(display, atom(selection), target, property, window, CurrentTime);
        return next(SelectionNotify).xselection.property;
    }

    Display* display;
    Window window;
};

TEST_F(X11ClipboardTest, AnswersMultipleTargetsInOneRequest)
{
    X11Clipboard owner;
    ASSERT_TRUE(owner.write({ { "UTF8_STRING", "Hello" }, { "text/html", "<b>Hello</b>" } }));
    RawClient client;
    const Atom text = client.atom("TEXT_PROPERTY"), html = client.atom("HTML_PROPERTY"),
               missing = client.atom("MISSING_PROPERTY"), pairs = client.atom("PAIRS");
    const long request[] = { long(client.atom("UTF8_STRING")), long(text), long(client.atom("text/html")), long(html),
        long(client.atom("image/png")), long(missing) };
    XChangeProperty(client.display, client.window, pairs, client.atom("ATOM_PAIR"), 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(request), 6);
    ASSERT_EQ(client.convert(client.atom("MULTIPLE"), pairs), pairs);
    EXPECT_EQ(client.bytes(text), "Hello");
    EXPECT_EQ(client.bytes(html), "<b>Hello</b>");
    // A type the owner does not have comes back as no property.
    EXPECT_EQ(client.longs(client.window, pairs)[5], 0);

    const auto targets = client.convert(client.atom("TARGETS"), client.atom("TARGETS_PROPERTY"));
    ASSERT_NE(targets, 0u);
    std::vector<long> offered = client.longs(client.window, targets);
    for (const char* name : { "TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "text/html" })
        EXPECT_NE(std::find(offered.begin(), offered.end(), long(client.atom(name))), offered.end()) << name;
}

// The program ends without tearing its objects down: it hands over first.
class X11ClipboardHandOverTest : public X11ClipboardTest, public ::testing::WithParamInterface<bool> { };

TEST_P(X11ClipboardHandOverTest, HandsItsContentsToAClipboardManagerAtExit)
{
    RawClient manager;
    XSetSelectionOwner(manager.display, manager.atom("CLIPBOARD_MANAGER"), manager.window, CurrentTime);
    XSync(manager.display, False);
    const ClipboardContents contents { { "UTF8_STRING", "kept" }, { "image/png", large(2 << 20, 'm') } };
    auto owner = std::make_unique<X11Clipboard>();
    ASSERT_TRUE(owner->write(contents));
    std::thread leaving([&] {
        if (GetParam())
            owner.reset();
        else
            owner->handOver();
    });

    const XEvent save = manager.next(SelectionRequest);
    ASSERT_EQ(save.xselectionrequest.target, manager.atom("SAVE_TARGETS"));
    ClipboardContents saved;
    for (const long target : manager.longs(save.xselectionrequest.requestor, save.xselectionrequest.property)) {
        const Atom property = manager.atom("SAVED");
        ASSERT_EQ(manager.convert(Atom(target), property), property);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* items = nullptr;
        XGetWindowProperty(manager.display, manager.window, property, 0, 0, False, AnyPropertyType, &type, &format,
            &count, &after, &items);
        XFree(items);
        QByteArray data;
        if (type == manager.atom("INCR")) {
            XDeleteProperty(manager.display, manager.window, property);
            for (;;) {
                XEvent event;
                do
                    event = manager.next(PropertyNotify);
                while (event.xproperty.state != PropertyNewValue);
                const QByteArray chunk = manager.bytes(property);
                if (chunk.isEmpty())
                    break;
                data += chunk;
            }
        } else {
            data = manager.bytes(property);
        }
        char* name = XGetAtomName(manager.display, Atom(target));
        saved.append({ name, data });
        XFree(name);
    }
    XSelectionEvent done {};
    done.type = SelectionNotify;
    done.requestor = save.xselectionrequest.requestor;
    done.selection = save.xselectionrequest.selection;
    done.target = save.xselectionrequest.target;
    done.property = save.xselectionrequest.property;
    done.time = save.xselectionrequest.time;
    XSendEvent(manager.display, done.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&done));
    XFlush(manager.display);
    leaving.join();
    EXPECT_EQ(saved, contents);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, X11ClipboardHandOverTest, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& way) { return way.param ? "destroyed" : "handedOver"; });

// What a compositor that hands XWayland's clipboard on to Wayland
// applications does: told of each new owner by XFixes, it asks for the types,
// and once it has them takes the selection over, reading the text as it does.
class Bridge {
public:
    // `late`: how long it takes to ask a new owner for its types. On the
    // primary selection, which nothing keeps, it asks only for the types.
    explicit Bridge(std::chrono::milliseconds late = {}, bool primary = false)
        : m_late(late)
        , m_primary(primary)
    {
        XFixesSelectSelectionInput(m_client.display, m_client.window, m_client.atom(primary ? "PRIMARY" : "CLIPBOARD"),
            XFixesSetSelectionOwnerNotifyMask);
        XSync(m_client.display, False);
        int error = 0;
        XFixesQueryExtension(m_client.display, &m_fixesEvent, &error);
        m_fixesEvent += XFixesSelectionNotify;
        m_thread = std::thread([this] { run(); });
    }
    ~Bridge()
    {
        // Wakes the thread with an event of its own.
        m_quit = true;
        RawClient waker;
        XChangeProperty(waker.display, m_client.window, waker.atom("QUIT"), XA_STRING, 8, PropModeReplace, nullptr, 0);
        XSync(waker.display, False);
        m_thread.join();
    }

    // New owners taken over: asked for their text (on the primary
    // selection, their types).
    std::atomic<int> textsAsked = 0;

private:
    void run()
    {
        while (!m_quit) {
            XEvent event;
            XNextEvent(m_client.display, &event);
            if (event.type != m_fixesEvent
                || reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).owner == m_client.window)
                continue;
            std::this_thread::sleep_for(m_late);
            if (m_primary) {
                ++textsAsked;
                (void)m_client.convert(m_client.atom("TARGETS"), m_client.atom("TYPES"), "PRIMARY");
                continue;
            }
            if (m_client.convert(m_client.atom("TARGETS"), m_client.atom("TYPES")) == 0)
                continue;
            ++textsAsked;
            (void)m_client.convert(m_client.atom("UTF8_STRING"), m_client.atom("TEXT"));
        }
    }

    const std::chrono::milliseconds m_late;
    const bool m_primary;
    RawClient m_client;
    int m_fixesEvent = 0;
    std::atomic<bool> m_quit = false;
    std::thread m_thread;
};

struct HandingCase {
    const char* name;
    bool wayland; // the session's kind: XWayland's clipboard is handed on there
    bool bridged; // a compositor hands it on
    std::chrono::milliseconds late; // how long the compositor takes to ask for the types
    bool primary; // written to the primary selection, not the clipboard
    ClipboardContents written;
    int noticed; // lines saying the compositor did not take it over, after two writes
};

void PrintTo(const HandingCase& handing, std::ostream* out)
{
    *out << handing.name;
}

class X11ClipboardHandingTest : public X11ClipboardTest, public ::testing::WithParamInterface<HandingCase> { };

TEST_P(X11ClipboardHandingTest, AWriteOfTextReturnsOnceTheCompositorTookItOverAndOnlyThroughXWayland)
{
    const HandingCase& handing = GetParam();
    const testing::LogCapture log;
    std::optional<Bridge> bridge;
    if (handing.bridged)
        bridge.emplace(handing.late, handing.primary);
    const auto clipboard
        = chooseClipboard(handing.primary ? ClipboardSelection::primary : ClipboardSelection::clipboard,
            ClipboardSession { .wayland = handing.wayland, .compositor = {} });
    for (int write = 1; write <= 2; ++write) {
        ASSERT_TRUE(clipboard->write(handing.written));
        // The compositor has read the text by the time the write returns.
        if (bridge) {
            EXPECT_EQ(bridge->textsAsked, write);
        }
    }
    int noticed = 0;
    for (const auto& line : log.lines())
        noticed += line.message.contains(QStringLiteral("did not take the clipboard over"));
    EXPECT_EQ(noticed, handing.noticed);
}

const ClipboardContents text { { "UTF8_STRING", "café €" }, { "text/plain;charset=utf-8", "café €" } };

INSTANTIATE_TEST_SUITE_P(Sessions, X11ClipboardHandingTest,
    ::testing::Values(HandingCase { "plainX11", false, false, {}, false, text, 0 },
        HandingCase { "xwaylandHandedOn", true, true, {}, false, text, 0 },
        // mutter's first take-over after a start, on a busy machine.
        HandingCase { "xwaylandHandedOnLate", true, true, std::chrono::milliseconds(800), false, text, 0 },
        // Nothing keeps the primary selection: the compositor reads only its types.
        HandingCase { "xwaylandPrimaryHandedOn", true, true, {}, true, text, 0 },
        // The bound runs out at each write, and is said once.
        HandingCase { "xwaylandNobodyTakesIt", true, false, {}, false, text, 1 },
        HandingCase { "xwaylandNoText", true, false, {}, false, { { "image/png", "\x89PNG" } }, 0 }),
    [](const ::testing::TestParamInfo<HandingCase>& handing) { return handing.param.name; });

// The user's copy, put back after a paste, outlives the program however it
// ends: a keeper serves it until another client takes the selection. The
// program is a child of the test's that keeps the text and then ends.
struct KeepCase {
    const char* name;
    const char* way; // "keep": put back after a paste; "handOver": a take's text the program still owned at its end
    bool killed; // kill -9 once it kept the text; else it ends its own way
    bool manager; // a clipboard manager runs (it saves only what is handed to it)
    bool primary;
};

void PrintTo(const KeepCase& keep, std::ostream* out)
{
    *out << keep.name;
}

class X11KeeperTest : public X11ClipboardTest, public ::testing::WithParamInterface<KeepCase> { };

TEST_P(X11KeeperTest, TheTextOutlivesItsProgramUntilAnotherClientTakesTheSelection)
{
    const KeepCase& keep = GetParam();
    std::optional<RawClient> manager;
    if (keep.manager) {
        manager.emplace();
        XSetSelectionOwner(manager->display, manager->atom("CLIPBOARD_MANAGER"), manager->window, CurrentTime);
        XSync(manager->display, False);
    }
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELTRIN_TEST_KEEP"), QString::fromLatin1(keep.way));
    environment.insert(QStringLiteral("VELTRIN_TEST_KEEP_PRIMARY"), keep.primary ? QStringLiteral("1") : QString());
    environment.insert(QStringLiteral("VELTRIN_TEST_KEEP_END"), keep.killed ? QString() : QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=KeeperChild.*") });
    ASSERT_TRUE(program.waitForStarted());
    QByteArray told;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            told += program.readAllStandardOutput();
            return told.contains("kept\n") || program.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(told.contains("kept\n")) << told.toStdString();
    if (keep.killed)
        ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(30000));
    if (!keep.killed) {
        EXPECT_EQ(program.exitCode(), 0);
    }

    const auto selection = keep.primary ? X11Clipboard::Selection::primary : X11Clipboard::Selection::clipboard;
    X11Clipboard reader(selection, {}, X11Clipboard::Handing::direct, QString());
    const ClipboardContents users { { "UTF8_STRING", "the user's own café €" }, { "text/html", "<b>own</b>" } };
    EXPECT_EQ(reader.read(never), users);
    const QByteArray display = qgetenv("DISPLAY");
    EXPECT_EQ(testing::keepersOf(display), 1);
    ASSERT_TRUE(reader.write({ { "UTF8_STRING", "copied later" } }));
    EXPECT_TRUE(testing::waitUntil([&] { return testing::keepersOf(display) == 0; }, std::chrono::seconds(10)))
        << "the keeper stays after another client took the selection";
}

INSTANTIATE_TEST_SUITE_P(Ends, X11KeeperTest,
    ::testing::Values(KeepCase { "keptThenQuit", "keep", false, false, false },
        KeepCase { "keptThenKilled", "keep", true, false, false },
        KeepCase { "keptThenKilledBesideAManager", "keep", true, true, false },
        KeepCase { "primaryKeptThenKilled", "keep", true, false, true },
        KeepCase { "ownedAtTheEndWithoutAManager", "handOver", false, false, false }),
    [](const ::testing::TestParamInfo<KeepCase>& keep) { return keep.param.name; });

// The keeper holds none of the program's descriptors once it answered: a
// reader of the program's standard error (a pipe to tee, a launcher) sees
// its end with the program's, not once another client takes the selection.
TEST_F(X11ClipboardTest, TheKeeperHoldsNoneOfTheProgramsDescriptorsOnceItAnswered)
{
    int log[2];
    ASSERT_EQ(::pipe2(log, O_CLOEXEC), 0);
    const int ownError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(ownError, 0);
    ::dup2(log[1], STDERR_FILENO);
    ::close(log[1]);
    std::optional<qint64> kept;
    {
        X11Clipboard clipboard(
            X11Clipboard::Selection::clipboard, {}, X11Clipboard::Handing::direct, QStringLiteral(VELTRIN_KEEPER));
        kept = clipboard.keep({ { "UTF8_STRING", "kept" } });
    }
    ::dup2(ownError, STDERR_FILENO);
    ::close(ownError);
    ASSERT_TRUE(kept);
    const QByteArray display = qgetenv("DISPLAY");
    const QStringList keepers = testing::keeperProcessesOf(display);
    ASSERT_EQ(keepers.size(), 1);
    const QString& keeper = keepers.constFirst();

    // The write end is the keeper's alone now.
    QByteArray written;
    const bool ended = testing::waitUntil([&] {
        pollfd readable { log[0], POLLIN, 0 };
        if (::poll(&readable, 1, 0) <= 0)
            return false;
        char chunk[256];
        const ssize_t got = ::read(log[0], chunk, sizeof chunk);
        written.append(chunk, got > 0 ? got : 0);
        return got <= 0;
    });
    ::close(log[0]);
    EXPECT_TRUE(ended) << "the keeper holds the program's standard error (it wrote: " << written.toStdString() << ")";
    const QDir fds(QStringLiteral("/proc/") + keeper + QStringLiteral("/fd"));
    for (const int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        EXPECT_EQ(QFile::symLinkTarget(fds.filePath(QString::number(fd))).toStdString(), "/dev/null") << fd;
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/") + keeper + QStringLiteral("/cwd")).toStdString(), "/");

    X11Clipboard other(X11Clipboard::Selection::clipboard, {}, X11Clipboard::Handing::direct, QString());
    ASSERT_TRUE(other.write({ { "UTF8_STRING", "copied later" } }));
    EXPECT_TRUE(testing::waitUntil([&] { return testing::keepersOf(display) == 0; }));
}

// The program of the keeper tests above, run by them alone.
TEST(KeeperChild, DISABLED_KeepsTheUsersTextThenEnds)
{
    const auto selection = qEnvironmentVariableIsEmpty("VELTRIN_TEST_KEEP_PRIMARY") ? X11Clipboard::Selection::clipboard
                                                                                    : X11Clipboard::Selection::primary;
    const ClipboardContents users { { "UTF8_STRING", "the user's own café €" }, { "text/html", "<b>own</b>" } };
    X11Clipboard clipboard(selection, {}, X11Clipboard::Handing::direct, QStringLiteral(VELTRIN_KEEPER));
    if (qgetenv("VELTRIN_TEST_KEEP") == "keep")
        ASSERT_TRUE(clipboard.keep(users));
    else
        ASSERT_TRUE(clipboard.write(users));
    if (!qEnvironmentVariableIsEmpty("VELTRIN_TEST_KEEP_END")) {
        clipboard.handOver();
        std::fputs("kept\n", stdout);
        std::fflush(stdout);
        return;
    }
    std::fputs("kept\n", stdout);
    std::fflush(stdout);
    for (;;)
        pause();
}

// The display gone: every call fails at once, and the process lives on.
TEST(X11ClipboardDisplayLoss, AClipboardOnAKilledServerFailsAtOnceAndTheProcessLives)
{
    if (!testing::PrivateXServer::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    testing::PrivateXServer server;
    ASSERT_TRUE(server.start()) << server.error();
    X11Clipboard clipboard(
        X11Clipboard::Selection::clipboard, server.display(), X11Clipboard::Handing::direct, QString());
    ASSERT_TRUE(clipboard.write({ { "UTF8_STRING", "before" } }));
    EXPECT_TRUE(clipboard.failure().isEmpty());
    server.kill();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard.write({ { "UTF8_STRING", "after" } }), std::nullopt);
    EXPECT_EQ(clipboard.read(never), std::nullopt);
    (void)clipboard.change();
    clipboard.handOver();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(clipboard.failure(), QStringLiteral("The X display's connection broke: its clipboard cannot be used."));
}

TEST_F(X11ClipboardTest, WithoutADisplayNothingIsReadOrWritten)
{
    X11Clipboard clipboard(":99999");
    EXPECT_EQ(clipboard.change(), 0);
    EXPECT_EQ(clipboard.read(never), std::nullopt);
    EXPECT_EQ(clipboard.write({ { "text/plain", "x" } }), std::nullopt);
}

} // namespace
} // namespace veltrin::platform
