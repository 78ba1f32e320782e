// Which back end posts keys, by what the session offers; the uinput
// keyboard's events, written into a pipe that stands for /dev/uinput, and
// how it learns that the compositor can know its device.

#include "platform/input/PosterChoice.hpp"
#include "platform/input/UinputKeyPoster.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace veltrin::platform {
namespace {

// Checks how keys get posted in three steps: which back end a session leads to, what the uinput
// poster writes, and when it takes its device as announced. The choice is a table of sessions put
// through posterFor. For the writing, UinputPipe hands the poster the write end of a pipe and
// reads the input_event records back from the other end, while the poster's Seams let a test fail
// chosen writes or hold back the announcement. For the announcement, a temporary folder tree takes
// the place of the system's folders. The tables' expected events come from chord(), which pairs a
// key move with its report.
struct Case {
    const char* name;
    PostingSession session;
    PosterBackEnd expected;
};

// A compositor that answers and has a seat, so the virtual keyboard is the one thing in the offer
// that differs between the sessions below.
WaylandOffer compositor(bool virtualKeyboard)
{
    WaylandOffer offer;
    offer.connected = true;
    offer.seat = true;
    offer.virtualKeyboard = virtualKeyboard;
    return offer;
}

class PosterChoiceTest : public ::testing::TestWithParam<Case> { };

TEST_P(PosterChoiceTest, PicksTheFirstBackEndTheSessionAllows)
{
    EXPECT_EQ(posterFor(GetParam().session), GetParam().expected);
}

// The rows show the order of preference, since a session often offers more than its choice needs.
// Wlroots could also use the portal and uinput, yet the virtual keyboard wins; without it the same
// session gives remoteDesktop; with the fourth value 0 instead of 1 it gives uinput; and with the
// last value false, none.
INSTANTIATE_TEST_SUITE_P(Sessions, PosterChoiceTest,
    ::testing::Values(Case { "X11", { false, true, {}, 0, true }, PosterBackEnd::xtest },
        Case { "Wlroots", { true, true, compositor(true), 1, true }, PosterBackEnd::virtualKeyboard },
        Case { "GnomeOrKde", { true, true, compositor(false), 1, true }, PosterBackEnd::remoteDesktop },
        Case { "NoPortalButUinput", { true, true, compositor(false), 0, true }, PosterBackEnd::uinput },
        Case { "NothingToPostWith", { true, true, compositor(false), 0, false }, PosterBackEnd::none },
        Case { "NoCompositorAnswering", { true, false, {}, 0, false }, PosterBackEnd::none }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosterChoice, WithNothingToPostWithTheUserLearnsWhatWouldHelp)
{
    // The session of the NothingToPostWith row. A poster object comes back even here, so callers
    // can ask it for the failure text.
    const auto poster = choosePoster({ true, true, compositor(false), 0, false });
    EXPECT_FALSE(poster->canPost());
    EXPECT_FALSE(poster->paste(KeyPoster::Paste::controlV));
    EXPECT_TRUE(poster->name().isEmpty());
    EXPECT_TRUE(poster->failure().contains(QStringLiteral("/dev/uinput")));
}

// /dev/uinput as a pipe: what the poster writes, event by event, with the
// writes that fail as the test says.
class UinputPipe {
public:
    UinputPipe()
    {
        // If the pipe cannot be made, both descriptors stay -1 and isOpen() answers false.
        // O_NONBLOCK matters for events(): with the poster still holding the write end, a blocking
        // read of the emptied pipe would wait forever.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            m_read = ends[0];
            m_write = ends[1];
        }
    }
    ~UinputPipe()
    {
        // The write end is not closed here, as poster() passes it on.
        if (m_read >= 0)
            ::close(m_read);
    }
    // A copy would close the same descriptor a second time.
    UinputPipe(const UinputPipe&) = delete;
    UinputPipe& operator=(const UinputPipe&) = delete;

    [[nodiscard]] bool isOpen() const { return m_read >= 0; }

    // A poster over the pipe; the writes numbered in `failing` (from 1)
    // fail with `error`, writing nothing.
    std::unique_ptr<UinputKeyPoster> poster(std::set<int> failing = {}, int error = EIO)
    {
        // The write seam holds `this`, so the pipe has to outlive the poster's last write. The
        // tests declare the pipe first, and it is then destroyed last.
        UinputKeyPoster::Seams seams;
        seams.write = [this, failing = std::move(failing), error](int fd, const void* data, std::size_t size) {
            // Failed attempts count too. With { 2 } and EINTR, attempt 2 fails and the same key
            // goes out as attempt 3, which is not in the set and so gets through.
            if (failing.contains(++writes)) {
                errno = error;
                // The cast gives both returns of the lambda the type that ::write returns; a plain
                // -1 would be an int and would not compile.
                return ssize_t(-1);
            }
            return ::write(fd, data, size);
        };
        // Announced at once, so that the posting tests do not wait before their first key.
        seams.announced = [] { return true; };
        return poster(std::move(seams));
    }
    std::unique_ptr<UinputKeyPoster> poster(UinputKeyPoster::Seams seams)
    {
        // The exchange leaves -1 behind, so the pipe forgets the descriptor it gave away. One pipe
        // therefore serves one poster.
        return std::make_unique<UinputKeyPoster>(std::exchange(m_write, -1), std::move(seams));
    }

    // The events written so far, as (type, code, value).
    std::vector<std::tuple<int, int, int>> events()
    {
        std::vector<std::tuple<int, int, int>> read;
        input_event event {};
        // Stops at the first read that does not give a whole record, which on an emptied pipe is
        // the non-blocking failure. Reading takes the events out, so a second call gives those
        // written since. The records' times are left out because they cannot be foretold.
        while (::read(m_read, &event, sizeof event) == ssize_t(sizeof event))
            read.emplace_back(event.type, event.code, event.value);
        return read;
    }

    int writes = 0;

private:
    // -1 while there is no pipe.
    int m_read = -1;
    int m_write = -1; // handed to the poster
};

using Events = std::vector<std::tuple<int, int, int>>;

Events chord(std::initializer_list<std::pair<int, int>> moves)
{
    // The value is 1 for a key going down and 0 for one going up. Return, as { KEY_ENTER, 1 }, {
    // KEY_ENTER, 0 }, becomes four events: the press, its report, the release, its report.
    Events events;
    for (const auto& [key, value] : moves) {
        events.emplace_back(EV_KEY, key, value);
        events.emplace_back(EV_SYN, SYN_REPORT, 0);
    }
    return events;
}

struct Posting {
    const char* name;
    std::function<bool(KeyPoster&)> post;
    std::set<int> failing; // the writes that fail
    // The errno those writes give; it has no effect where `failing` is empty.
    int error;
    bool posted;
    Events events;
};

class UinputPosting : public ::testing::TestWithParam<Posting> { };

TEST_P(UinputPosting, WritesEachKeyWithItsReportAndLetsGoOfWhatWentDown)
{
    UinputPipe device;
    ASSERT_TRUE(device.isOpen());
    const auto poster = device.poster(GetParam().failing, GetParam().error);
    EXPECT_TRUE(poster->canPost());
    EXPECT_EQ(GetParam().post(*poster), GetParam().posted);
    // Read while the poster still exists, so whatever its destructor may do has no part in the
    // result.
    EXPECT_EQ(device.events(), GetParam().events);
}

// One write carries a key and its report together, so ControlV is four writes: Control down, V
// down, V up, Control up. Failing number 2 with EIO leaves Control down, then Control up; failing
// number 3 still lets Control up as number 4; failing number 1 leaves nothing held and so nothing
// to write. EINTR is the one error here that is tried again, and the paste then succeeds.
INSTANTIATE_TEST_SUITE_P(Chords, UinputPosting,
    ::testing::Values(Posting { "ControlV", [](KeyPoster& keys) { return keys.paste(KeyPoster::Paste::controlV); }, {},
                          0, true, chord({ { KEY_LEFTCTRL, 1 }, { KEY_V, 1 }, { KEY_V, 0 }, { KEY_LEFTCTRL, 0 } }) },
        Posting { "ControlShiftV", [](KeyPoster& keys) { return keys.paste(KeyPoster::Paste::controlShiftV); }, {}, 0,
            true,
            chord({ { KEY_LEFTCTRL, 1 }, { KEY_LEFTSHIFT, 1 }, { KEY_V, 1 }, { KEY_V, 0 }, { KEY_LEFTSHIFT, 0 },
                { KEY_LEFTCTRL, 0 } }) },
        Posting { "ShiftInsert", [](KeyPoster& keys) { return keys.paste(KeyPoster::Paste::shiftInsert); }, {}, 0, true,
            chord({ { KEY_LEFTSHIFT, 1 }, { KEY_INSERT, 1 }, { KEY_INSERT, 0 }, { KEY_LEFTSHIFT, 0 } }) },
        Posting { "Return", [](KeyPoster& keys) { return keys.pressReturn(); }, {}, 0, true,
            chord({ { KEY_ENTER, 1 }, { KEY_ENTER, 0 } }) },
        Posting { "AnInterruptedWriteIsMadeAgain",
            [](KeyPoster& keys) { return keys.paste(KeyPoster::Paste::controlV); }, { 2 }, EINTR, true,
            chord({ { KEY_LEFTCTRL, 1 }, { KEY_V, 1 }, { KEY_V, 0 }, { KEY_LEFTCTRL, 0 } }) },
        Posting { "TheKeyFailsAndControlIsLetGo",
            [](KeyPoster& keys) { return keys.paste(KeyPoster::Paste::controlV); }, { 2 }, EIO, false,
            chord({ { KEY_LEFTCTRL, 1 }, { KEY_LEFTCTRL, 0 } }) },
        Posting { "ShiftFailsAndControlIsLetGo",
            [](KeyPoster& keys) { return keys.paste(KeyPoster::Paste::controlShiftV); }, { 2 }, EIO, false,
            chord({ { KEY_LEFTCTRL, 1 }, { KEY_LEFTCTRL, 0 } }) },
        Posting { "TheKeysReleaseFailsAndControlIsStillLetGo",
            [](KeyPoster& keys) { return keys.paste(KeyPoster::Paste::controlV); }, { 3 }, EIO, false,
            chord({ { KEY_LEFTCTRL, 1 }, { KEY_V, 1 }, { KEY_LEFTCTRL, 0 } }) },
        Posting { "NothingGoesDown", [](KeyPoster& keys) { return keys.paste(KeyPoster::Paste::controlV); }, { 1 }, EIO,
            false, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UinputKeyPoster, TheFirstKeysWaitForTheDeviceToBeAnnounced)
{
    UinputPipe device;
    ASSERT_TRUE(device.isOpen());
    int looks = 0;
    // -1 means that nothing has been written yet; the first write puts the number of looks so far
    // here.
    int looksAtFirstWrite = -1;
    UinputKeyPoster::Seams seams;
    seams.write = [&](int fd, const void* data, std::size_t size) {
        if (looksAtFirstWrite < 0)
            looksAtFirstWrite = looks;
        return ::write(fd, data, size);
    };
    // True on the third look alone. A poster that asked again for the second Return would get
    // false and go on waiting.
    seams.announced = [&] { return ++looks == 3; };
    // Long enough that the announcement, not the patience, is what ends the wait.
    seams.patience = std::chrono::hours(1);
    const auto poster = device.poster(seams);
    EXPECT_TRUE(poster->pressReturn());
    EXPECT_EQ(looksAtFirstWrite, 3);
    EXPECT_TRUE(poster->pressReturn());
    EXPECT_EQ(looks, 3); // waited for once only
    // Two Returns of two moves, with two events to a move: 2 x 2 x 2 = 8.
    EXPECT_EQ(device.events().size(), 8u);

    // A device never announced holds the keys back no longer than the patience.
    UinputPipe unannounced;
    ASSERT_TRUE(unannounced.isOpen());
    // With no patience at all the keys go out although the device is still unannounced: a late
    // announcement delays typing but does not stop it.
    const auto late
        = unannounced.poster(UinputKeyPoster::Seams { &::write, [] { return false; }, std::chrono::milliseconds(0) });
    EXPECT_TRUE(late->pressReturn());
    EXPECT_EQ(unannounced.events(), chord({ { KEY_ENTER, 1 }, { KEY_ENTER, 0 } }));
}

// The kernel's input device input42 as the poster looks for it: its event
// node, and udev's record where udev keeps records.
struct Announcement {
    const char* name;
    // Whether input42 has its event9 folder, whose `dev` file gives the device number 13:73.
    bool eventFolder;
    bool node;
    // Told by the existence of udev's records folder, with or without a record in it.
    bool udevRuns;
    bool udevRecord;
    bool announced;
};

class UinputAnnouncement : public ::testing::TestWithParam<Announcement> { };

TEST_P(UinputAnnouncement, NeedsTheNodeAndUdevsRecordWhereUdevRuns)
{
    const Announcement& given = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const UinputKeyPoster::Places places { root.filePath(QStringLiteral("sys")), root.filePath(QStringLiteral("dev")),
        root.filePath(QStringLiteral("udev")) };
    // Makes the folders on the way as well, and answers false for a short write, so a case cannot
    // run on a half-made tree.
    const auto put = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // These two folders exist in all cases; what varies is their content.
    QDir().mkpath(places.sys + QStringLiteral("/input42"));
    QDir().mkpath(places.dev);
    // Reads as "if wanted, it must have been made": the left side is true when the case leaves the
    // item out, and put() is then not called.
    ASSERT_TRUE(!given.eventFolder || put(places.sys + QStringLiteral("/input42/event9/dev"), "13:73\n"));
    ASSERT_TRUE(!given.node || put(places.dev + QStringLiteral("/event9"), {}));
    ASSERT_TRUE(!given.udevRuns || QDir().mkpath(places.udev));
    // The record's name is `c` and the number from the `dev` file, so 13:73 gives c13:73. put()
    // would create the records folder too, so a row with a record must also say that udev runs.
    ASSERT_TRUE(!given.udevRecord || put(places.udev + QStringLiteral("/c13:73"), "E:ID_INPUT_KEYBOARD=1\n"));
    EXPECT_EQ(UinputKeyPoster::isAnnounced(QStringLiteral("input42"), places), given.announced);
}

// The last three rows share the event folder and the node. An empty records folder means udev has
// yet to handle the device, so the answer is no; with the record it is yes; with no records folder
// there is nothing to wait for, and the node is enough.
INSTANTIATE_TEST_SUITE_P(Devices, UinputAnnouncement,
    ::testing::Values(Announcement { "NotYetMade", false, false, true, false, false },
        Announcement { "NoNodeYet", true, false, true, false, false },
        Announcement { "NotYetHandledByUdev", true, true, true, false, false },
        Announcement { "HandledByUdev", true, true, true, true, true },
        Announcement { "NoUdevToWaitFor", true, true, false, false, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UinputKeyPoster, ADeviceThatCannotBeOpenedIsNamedWithTheReason)
{
    // Given a path, the poster opens the device itself. The folder does not exist, so the open
    // fails, and the failure text joins the path with the system's reason.
    UinputKeyPoster poster("/nonexistent/uinput");
    EXPECT_FALSE(poster.canPost());
    EXPECT_FALSE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_FALSE(poster.pressReturn());
    EXPECT_EQ(poster.failure(),
        QStringLiteral("/nonexistent/uinput cannot be opened for writing: No such file or directory"));
}

} // namespace
} // namespace veltrin::platform
