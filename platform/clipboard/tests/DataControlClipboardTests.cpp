// The clipboard through the compositor's data control on a headless sway of
// the test's own: what another client wrote comes back type by type, an owner
// that never answers reads as a failure, a reader that never reads holds up
// no other paste, and a native terminal pastes what we wrote with its own
// chords. Sway 1.7 offers zwlr_data_control_manager_v1 only; the ext
// protocol is spoken to a compositor of the test's own (ExtDataControlTests).

#include "platform/clipboard/ClipboardChoice.hpp"
#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/input/VirtualKeyboardPoster.hpp"
#include "platform/wayland/wlr-data-control-unstable-v1-client.h"

#include "platform/clipboard/tests/Keepers.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/PrivateSway.hpp"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace veltrin::platform {
namespace {

using Selection = DataControlClipboard::Selection;

// The stop for reads that are to run to their end.
const auto never = [] { return false; };

// The threads of this process now.
int threads()
{
    // The kernel writes the count as "Threads:", a tab and a number. Dropping the 8 characters of
    // the label and trimming the tab turns "Threads:", tab, "5" into 5.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    // As when the file cannot be opened, -1 stands for an unknown count, which no real process
    // has.
    return -1;
}

// A client that takes a selection offering two types and then reads no event
// more: each paste asked of it stays in its socket unanswered, its pipe open.
class SilentOwner {
public:
    // Takes the selection in the constructor; a step that fails returns early and leaves owning()
    // false, so a test must check that before it relies on the owner.
    SilentOwner(const QByteArray& socket, Selection selection)
        : m_display(wl_display_connect(socket.constData()))
    {
        if (!m_display)
            return;
        wl_registry* registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(registry, &registryListener, this);
        // The compositor announces its globals during this round trip, which runs listed(); before
        // it m_seat and m_manager are still null. The objects bound there live on after the
        // registry is destroyed.
        wl_display_roundtrip(m_display);
        wl_registry_destroy(registry);
        if (!m_seat || !m_manager)
            return;
        m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
        m_source = zwlr_data_control_manager_v1_create_data_source(m_manager);
        // The types have to be offered before the source is set as a selection; the protocol
        // allows no offer afterwards.
        zwlr_data_control_source_v1_offer(m_source, "text/plain");
        zwlr_data_control_source_v1_offer(m_source, "text/html");
        if (selection == Selection::primary)
            zwlr_data_control_device_v1_set_primary_selection(m_device, m_source);
        else
            zwlr_data_control_device_v1_set_selection(m_device, m_source);
        // Returns once the compositor has handled the requests above, so the selection is taken by
        // the time the constructor ends; a broken connection or a protocol error gives -1. Nothing
        // dispatches this display from here on, and that is what makes the owner silent.
        m_owning = wl_display_roundtrip(m_display) >= 0;
    }
    // The connection has to stay open for as long as the selection is to be held, since the
    // compositor drops the source with its client. Without a connection there is nothing to close.
    ~SilentOwner()
    {
        if (m_display)
            wl_display_disconnect(m_display);
    }
    // A copy would disconnect the same display a second time.
    SilentOwner(const SilentOwner&) = delete;
    SilentOwner& operator=(const SilentOwner&) = delete;

    [[nodiscard]] bool owning() const { return m_owning; }

private:
    // Runs inside the constructor's first round trip, once per global. The first seat is kept when
    // there are several. The manager is bound at version 2, the first that can set the primary
    // selection, so the compositor has to offer at least that.
    static void listed(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<SilentOwner*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
            self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            self->m_manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 2));
    }
    static void unlisted(void*, wl_registry*, uint32_t) { }
    // libwayland keeps the pointer to the listener and not a copy, so it must outlive the
    // registry; a static member does.
    static constexpr wl_registry_listener registryListener { listed, unlisted };

    wl_display* m_display;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    zwlr_data_control_source_v1* m_source = nullptr;
    bool m_owning = false;
};

// A `stop` that holds its reader after the first chunk until released.
class Latch {
public:
    // Counts the readers it holds and blocks until release(); then says stop.
    bool hold()
    {
        // Several readers may be held here at once, since the wait gives up the mutex. One that
        // comes after release() passes straight through, as m_released stays set.
        std::unique_lock lock(m_mutex);
        ++m_held;
        // The held readers and waitForHeld() wait on the same condition variable. Waking just one
        // could wake another held reader and leave the test waiting.
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        return true;
    }
    // The limit only bounds a reader that never comes.
    bool waitForHeld(int count)
    {
        // m_held counts arrivals and does not go down, so this is true as soon as the given number
        // of readers has come, and false when the limit passes first.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_held >= count; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_released = false;
};

// A pattern that repeats after 251 bytes, a prime, so it does not line up with chunks whose size
// is a power of two: byte 4096 is 80 and not 0 again. A chunk lost, doubled or swapped therefore
// shows in a comparison.
QByteArray large(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i % 251);
    return data;
}

class DataControlClipboardTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so no selection is left over from the one
    // before. A skip or a failed assertion here keeps the test's body from running.
    void SetUp() override
    {
        if (const auto missing = testing::PrivateSway::missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(session.start()) << session.error();
    }

    testing::PrivateSway session;
};

TEST_F(DataControlClipboardTest, ReadsEveryTypeAnotherClientWroteInItsOrder)
{
    DataControlClipboard user(DataControlClipboard::Selection::clipboard, session.socket());
    DataControlClipboard ours(DataControlClipboard::Selection::clipboard, session.socket());
    const qint64 before = ours.change();
    // The image is 3145728 bytes, 48 times the 64 KiB a Linux pipe holds by default, so it cannot
    // pass in one write and has to go in pieces while the reader empties the pipe.
    const ClipboardContents users { { "text/plain;charset=utf-8", "the user's own café €" },
        { "image/png", large(3 << 20) } };
    ASSERT_TRUE(user.write(users));
    // Asked with no wait after the other client's write returned: change() must already count it.
    EXPECT_GT(ours.change(), before);
    EXPECT_EQ(ours.read(never), users);
    // Our own contents are served from memory while we read them.
    const auto written = ours.write({ { "text/plain", "ours" } });
    ASSERT_TRUE(written);
    // write() returns the number its own change got, so a caller can tell by comparing whether
    // somebody else has taken the selection since.
    EXPECT_EQ(ours.change(), *written);
    EXPECT_EQ(user.read(never), (ClipboardContents { { "text/plain", "ours" } }));
    EXPECT_EQ(ours.read(never), (ClipboardContents { { "text/plain", "ours" } }));
}

TEST_F(DataControlClipboardTest, AnEmptyWriteLeavesTheClipboardWithoutOwner)
{
    DataControlClipboard user(DataControlClipboard::Selection::clipboard, session.socket());
    DataControlClipboard ours(DataControlClipboard::Selection::clipboard, session.socket());
    ASSERT_TRUE(user.write({ { "text/plain", "something" } }));
    ASSERT_TRUE(ours.write({}));
    // An empty list, not nullopt: a selection without owner is a known state, while nullopt means
    // that it could not be read.
    EXPECT_EQ(user.read(never), ClipboardContents {});
}

TEST_F(DataControlClipboardTest, AStopGivesNoContentsAtAll)
{
    DataControlClipboard user(DataControlClipboard::Selection::clipboard, session.socket());
    ASSERT_TRUE(user.write({ { "text/plain", "a" }, { "text/html", "<b>a</b>" } }));
    DataControlClipboard ours(DataControlClipboard::Selection::clipboard, session.socket());
    int asked = 0;
    // The first call lets the read go on and the second stops it. The result has to be nullopt and
    // not a shorter list, which a caller could take for the whole clipboard.
    EXPECT_EQ(ours.read([&] { return ++asked > 1; }), std::nullopt);
}

TEST_F(DataControlClipboardTest, ThePrimarySelectionIsASeparateOneOverTheSameConnection)
{
    // The two objects under test share this connection, while the user's is opened from the
    // socket's name and plays the other client.
    const auto connection = DataControlClipboard::connection(session.socket());
    DataControlClipboard clipboard(Selection::clipboard, connection);
    DataControlClipboard primary(Selection::primary, connection);
    DataControlClipboard user(Selection::primary, session.socket());
    const qint64 clipboardBefore = clipboard.change();
    ASSERT_TRUE(clipboard.write({ { "text/plain", "clipboard" } }));
    ASSERT_TRUE(primary.write({ { "text/plain", "primary" } }));
    // Each counts its own selection's changes only.
    EXPECT_EQ(clipboard.change(), clipboardBefore + 1);
    EXPECT_EQ(clipboard.read(never), (ClipboardContents { { "text/plain", "clipboard" } }));
    EXPECT_EQ(primary.read(never), (ClipboardContents { { "text/plain", "primary" } }));
    EXPECT_EQ(user.read(never), (ClipboardContents { { "text/plain", "primary" } }));
    ASSERT_TRUE(user.write({ { "text/plain", "selected elsewhere" } }));
    // After another client took the primary selection, the read must give its text and not what we
    // wrote ourselves, and the clipboard must still give ours.
    EXPECT_EQ(primary.read(never), (ClipboardContents { { "text/plain", "selected elsewhere" } }));
    EXPECT_EQ(clipboard.read(never), (ClipboardContents { { "text/plain", "clipboard" } }));
}

TEST_F(DataControlClipboardTest, TheSessionsSelectionsShareOneConnectionAndNameTheirProtocol)
{
    // The choice below is handed no socket name, so the environment is what leads it to the test's
    // sway.
    const testing::EnvironmentVariable display("WAYLAND_DISPLAY", session.socket());
    const testing::EnvironmentVariable type("XDG_SESSION_TYPE", "wayland");
    ClipboardSession current;
    current.wayland = true;
    current.compositor = probeWayland(session.socket());
    // Counted after the probe and before the choice, so the difference is what the two back ends
    // add.
    const int before = threads();
    // In place before the choice, since the lines it is to catch are logged while the back ends
    // are chosen.
    const testing::LogCapture log;
    const auto clipboard = chooseClipboard(ClipboardSelection::clipboard, current);
    const auto primary = chooseClipboard(ClipboardSelection::primary, current);
    // One connection thread for the two.
    EXPECT_EQ(threads(), before + 1);
    QStringList lines;
    for (const auto& line : log.lines())
        lines.append(line.message);
    // The whole list is compared, so a missing, additional or reordered line fails as well.
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("the clipboard is worked by Wayland data control (zwlr_data_control_manager_v1)"),
            QStringLiteral(
                "the primary selection is worked by Wayland data control (zwlr_data_control_manager_v1)") }));
    // Different texts, so that a mix-up of the two selections on their shared connection would
    // show in the reads.
    ASSERT_TRUE(clipboard->write({ { "text/plain", "clipboard" } }));
    ASSERT_TRUE(primary->write({ { "text/plain", "primary" } }));
    EXPECT_EQ(clipboard->read(never), (ClipboardContents { { "text/plain", "clipboard" } }));
    EXPECT_EQ(primary->read(never), (ClipboardContents { { "text/plain", "primary" } }));
}

// Adds the selection as a parameter to the fixture above, whose SetUp still starts the sway or
// skips.
class SilentOwnerTest : public DataControlClipboardTest, public ::testing::WithParamInterface<Selection> { };

TEST_P(SilentOwnerTest, AnOwnerThatNeverAnswersReadsAsAFailureNotAsAnEmptySelection)
{
    DataControlClipboard reader(GetParam(), session.socket());
    // Taken before the owner exists. Its constructor sets one selection once and waits for the
    // compositor, hence exactly one change more below.
    const qint64 before = reader.change();
    const SilentOwner owner(session.socket(), GetParam());
    ASSERT_TRUE(owner.owning());
    EXPECT_EQ(reader.change(), before + 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.read(never), std::nullopt);
    // Bounds a failure only: each type is given up after its patience.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Selections, SilentOwnerTest, ::testing::Values(Selection::clipboard, Selection::primary),
    [](const auto& info) { return std::string(info.param == Selection::primary ? "Primary" : "Clipboard"); });

TEST_F(DataControlClipboardTest, ReadersThatNeverReadHoldUpNoOtherPasteAndNoThreadEach)
{
    DataControlClipboard ours(Selection::clipboard, session.socket());
    DataControlClipboard stuck(Selection::clipboard, session.socket());
    DataControlClipboard user(Selection::clipboard, session.socket());
    const ClipboardContents contents { { "image/png", large(3 << 20) } };
    ASSERT_TRUE(ours.write(contents));
    // change() is 0 without a compositor, so this makes sure that both readers are connected
    // before the threads are counted.
    ASSERT_TRUE(stuck.change() && user.change());
    // More readers than pastes served at once, each held after its first chunk.
    const int readers = DataControlClipboard::sendLimit + 4;
    const int before = threads();
    Latch latch;
    std::vector<std::thread> reading;
    // The threads use the latch and the clipboard by reference and are joined below before either
    // goes away. hold() says stop once released, so these reads end with nullopt.
    for (int i = 0; i < readers; ++i)
        reading.emplace_back([&] { EXPECT_EQ(stuck.read([&] { return latch.hold(); }), std::nullopt); });
    // An expectation and not an assertion: an assertion would return from the test with the
    // threads still joinable, and destroying a joinable std::thread ends the process.
    EXPECT_TRUE(latch.waitForHeld(readers));
    // The readers' own threads, and none for their pastes.
    EXPECT_EQ(threads(), before + readers);
    // Read while the others are still held, so this paste has to get through beside more stalled
    // ones than the send limit.
    EXPECT_EQ(user.read(never), contents);
    latch.release();
    for (auto& thread : reading)
        thread.join();
    // Once more after the stalled pastes were broken off: they must not leave their places taken.
    EXPECT_EQ(user.read(never), contents);
}

TEST_F(DataControlClipboardTest, AReaderThatGoesAwayMidPasteHarmsNoLaterOne)
{
    DataControlClipboard ours(Selection::clipboard, session.socket());
    DataControlClipboard reader(Selection::clipboard, session.socket());
    const ClipboardContents contents { { "image/png", large(3 << 20) } };
    ASSERT_TRUE(ours.write(contents));
    // Gone after its first chunk, while the rest is being written.
    int asked = 0;
    EXPECT_EQ(reader.read([&] { return ++asked > 1; }), std::nullopt);
    // One call that let the read go on and one that stopped it: read() must not ask again after
    // being told to stop.
    EXPECT_EQ(asked, 2);
    // The writer lives in this same process, where writing to a pipe whose reader has gone raises
    // SIGPIPE, which by default would end the whole test program. A complete second read shows
    // that it got over the break.
    EXPECT_EQ(reader.read(never), contents);
}

TEST_F(DataControlClipboardTest, ANativeTerminalPastesWithItsOwnChords)
{
    ASSERT_TRUE(session.startRecorder()) << session.error();
    DataControlClipboard clipboard(DataControlClipboard::Selection::clipboard, session.socket());
    DataControlClipboard primary(DataControlClipboard::Selection::primary, session.socket());
    VirtualKeyboardPoster keys(session.socket());
    // Has characters of two, three and four bytes in UTF-8, so a paste that cuts or recodes them
    // is noticed.
    const QByteArray text = "café € 👍";
    // The same bytes under both types, so the result does not depend on which one the terminal
    // asks for. The primary selection gets a different text to show which chord pasted from where.
    ASSERT_TRUE(clipboard.write({ { "text/plain;charset=utf-8", text }, { "text/plain", text } }));
    ASSERT_TRUE(primary.write({ { "text/plain;charset=utf-8", "from primary" } }));
    // Control-V is no paste in a terminal: it types the byte 0x16.
    ASSERT_TRUE(keys.paste(KeyPoster::Paste::controlV));
    ASSERT_TRUE(keys.paste(KeyPoster::Paste::controlShiftV));
    // Waits for the first paste to arrive before the next chord is sent. The record goes on
    // growing, so the last check expects the earlier text again in front.
    ASSERT_TRUE(session.waitForRecorded("\x16" + text)) << session.recorded().toStdString();
    ASSERT_TRUE(keys.paste(KeyPoster::Paste::shiftInsert));
    EXPECT_TRUE(session.waitForRecorded("\x16" + text + "from primary")) << session.recorded().toStdString();
}

// The user's copy outlives the program: a keeper serves it until another
// client takes the selection, when it ends. "keep" is the copy put back after
// a paste; "handOver" a take's text the program still owned as it ended.
class DataControlKeeperTest : public DataControlClipboardTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(DataControlKeeperTest, TheTextOutlivesItsProgramForWlPaste)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty())
        GTEST_SKIP() << "wl-paste (wl-clipboard) is not installed";
    const ClipboardContents users { { "text/plain;charset=utf-8", "the user's own café €" } };
    {
        // The program's clipboard lives in this inner scope alone and is gone before wl-paste
        // starts, so the paste can be answered only by what was left behind.
        DataControlClipboard program(
            Selection::clipboard, DataControlClipboard::connection(session.socket()), QStringLiteral(VELTRIN_KEEPER));
        if (qstrcmp(GetParam(), "keep") == 0) {
            ASSERT_TRUE(program.keep(users));
        } else {
            // handOver() deals with contents the program still owns, so they have to be written
            // first; keep() does both in one call.
            ASSERT_TRUE(program.write(users));
            program.handOver();
        }
    }
    QProcess paste;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set for the child process alone; it leads wl-paste to the test's sway and not to the session
    // the tests run in.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(session.socket()));
    paste.setProcessEnvironment(environment);
    // Without this option wl-paste adds a newline after text, and the comparison of bytes below
    // would fail.
    paste.start(QStringLiteral("wl-paste"), { QStringLiteral("--no-newline") });
    ASSERT_TRUE(paste.waitForFinished(30000));
    EXPECT_EQ(paste.readAllStandardOutput(), users.first().data);
    EXPECT_EQ(testing::keepersOf(session.socket()), 1);
    DataControlClipboard other(Selection::clipboard, DataControlClipboard::connection(session.socket()), QString());
    ASSERT_TRUE(other.write({ { "text/plain", "copied later" } }));
    // The keeper is a process of its own and ends some time after the write has returned, so its
    // end is polled for up to 10 s.
    EXPECT_TRUE(testing::waitUntil([&] { return testing::keepersOf(session.socket()) == 0; }, std::chrono::seconds(10)))
        << "the keeper stays after another client took the selection";
}

// The values serve twice: as the end of the test's name and, compared with "keep" in the body, as
// the choice of the way. Another value would take the handOver branch.
INSTANTIATE_TEST_SUITE_P(Ends, DataControlKeeperTest, ::testing::Values("keep", "handOver"),
    [](const ::testing::TestParamInfo<const char*>& way) { return std::string(way.param); });

// Uses no fixture, so it also runs where sway is not installed.
TEST(DataControlClipboardFailure, WithoutACompositorNothingIsReadOrWritten)
{
    // No socket exists at this path, so the connection fails, yet the object can be built and its
    // calls must return at once with their failure values: 0 for change(), nullopt for read() and
    // write().
    DataControlClipboard clipboard(DataControlClipboard::Selection::clipboard, "/nonexistent/wayland-socket");
    EXPECT_EQ(clipboard.change(), 0);
    EXPECT_EQ(clipboard.read(never), std::nullopt);
    EXPECT_EQ(clipboard.write({ { "text/plain", "lost" } }), std::nullopt);
    EXPECT_EQ(clipboard.failure(), QStringLiteral("The Wayland compositor does not answer."));
}

} // namespace
} // namespace veltrin::platform
