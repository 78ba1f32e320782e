// The keyboards' reader, fed recorded kernel event streams through its
// system seam: presses and releases of the shortcut and Escape with their
// flags and arrival times, repeats ignored, two keyboards counting as one, a
// keyboard unplugged mid-take releasing its keys, hot-plug, other keys
// passing without their codes, and the failure without read access.

#include "platform/input/EvdevKeySource.hpp"
#include "platform/input/EvdevSystem.hpp"
#include "platform/input/KeyCodes.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <gmock/gmock.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using Type = KeyEvent::Type;

// /dev/input as a test plays it: each device a pipe that carries struct
// input_event records, as the kernel's devices do.
class RecordedKeyboards final : public EvdevSystem {
public:
    // Non-blocking, so that drainChanges() comes back at once even when no change is pending.
    RecordedKeyboards()
        : m_changes(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~RecordedKeyboards() override
    {
        for (auto& [path, node] : m_nodes)
            close(node.write);
        close(m_changes);
    }

    // `error` is what a later open() of this path answers with, and `hasKeys` is what a successful
    // open reports. A failed ASSERT in here only returns from plug(); the calling test runs on.
    void plug(const QString& path, bool hasKeys = true, int error = 0)
    {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        // Device::read() reads until EAGAIN. With a blocking read end it would hang after the last
        // waiting event. The write end stays blocking.
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        {
            const std::lock_guard lock(m_mutex);
            m_nodes[path] = { ends[0], ends[1], hasKeys, error };
        }
        // Signalled only once the node is in the map, so whoever wakes up finds the new path in
        // list().
        changed();
    }
    void unplug(const QString& path)
    {
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_nodes.find(path);
            ASSERT_NE(it, m_nodes.end());
            close(it->second.write); // the reader's end reads the end of the stream
            // Once open() has handed the read end over, the Device closes it. Closing it here too
            // could hit an unrelated descriptor that got the same number since.
            if (!it->second.opened)
                close(it->second.read);
            m_nodes.erase(it);
        }
        changed();
    }
    // One key event and its report (EV_SYN), as a keyboard sends them.
    void send(const QString& path, quint16 code, qint32 value)
    {
        // The descriptor is copied under the lock and written outside it. That holds because the
        // same test thread calls send() and unplug(), so the node cannot go away in between.
        int fd = -1;
        {
            const std::lock_guard lock(m_mutex);
            fd = m_nodes.at(path).write;
        }
        // The empty first member is the event's time. Device::read() passes on only type, code and
        // value, so no stream depends on it.
        const input_event events[2] = { { {}, EV_KEY, code, value }, { {}, EV_SYN, SYN_REPORT, 0 } };
        ASSERT_EQ(write(fd, events, sizeof events), ssize_t(sizeof events));
    }

    std::vector<QString> list() override
    {
        const std::lock_guard lock(m_mutex);
        std::vector<QString> paths;
        for (const auto& [path, node] : m_nodes)
            paths.push_back(path);
        return paths;
    }
    // Answers like the system's open: ENOENT for a path that went away after list(), the error the
    // test planted, or EBUSY while the device is already open. The last keeps each pipe at a
    // single reader; two would split the events between them.
    Opened open(const QString& path) override
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_nodes.find(path);
        if (it == m_nodes.end())
            return { nullptr, ENOENT, false };
        if (it->second.error != 0)
            return { nullptr, it->second.error, false };
        if (it->second.opened)
            return { nullptr, EBUSY, false };
        // From here on unplug() leaves the read end to the Device.
        it->second.opened = true;
        return { std::make_unique<Device>(it->second.read), 0, it->second.hasKeys };
    }
    int changes() override { return m_changes; }
    // One read takes the counter back to zero however many changes were added, so two plugs before
    // a drain show up as a single wake-up. On a zero counter the read fails with EAGAIN, which is
    // ignored.
    void drainChanges() override
    {
        quint64 count = 0;
        [[maybe_unused]] const ssize_t done = read(m_changes, &count, sizeof count);
    }

private:
    struct Node {
        int read = -1;
        int write = -1;
        bool hasKeys = true;
        int error = 0;
        bool opened = false; // the reader owns `read` now
    };
    class Device final : public EvdevDevice {
    public:
        explicit Device(int fd)
            : m_fd(fd)
        {
        }
        ~Device() override { close(m_fd); }
        int fd() const override { return m_fd; }
        // Appends everything waiting, then tells a live device from a gone one. After one send()
        // it appends two records, meets EAGAIN and returns true; once the write end is closed it
        // returns false, with events still in the pipe appended first.
        bool read(std::vector<InputEvent>& events) override
        {
            for (;;) {
                input_event event {};
                const ssize_t size = ::read(m_fd, &event, sizeof event);
                if (size == 0)
                    return false; // unplugged
                if (size < 0)
                    return errno == EAGAIN;
                events.push_back({ event.type, event.code, event.value });
            }
        }

    private:
        int m_fd;
    };

    void changed()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t done = write(m_changes, &one, sizeof one);
    }

    // Guards m_nodes, which the test changes while the source lists and opens devices.
    std::mutex m_mutex;
    std::map<QString, Node> m_nodes;
    const int m_changes;
};

// What a test expects of one delivered event.
struct Seen {
    Type type;
    // Empty for a key that must arrive without its code.
    std::optional<quint16> keyCode;
    quint64 flags = 0;
    int at = 0; // milliseconds after the clock's start
    friend bool operator==(const Seen&, const Seen&) = default;
    // GoogleTest finds this by argument-dependent lookup and uses it in failure messages; -1
    // stands for an empty key code.
    friend void PrintTo(const Seen& seen, std::ostream* out)
    {
        *out << "{" << int(seen.type) << ", " << (seen.keyCode ? int(*seen.keyCode) : -1) << ", " << seen.flags << ", "
             << seen.at << "ms}";
    }
};

// One step of a recorded stream.
struct Step {
    // Key steps use device, code and value; plug and unplug use only the device; wait uses only
    // waitMs.
    enum class Kind { key, plug, unplug, wait } kind;
    QString device = QStringLiteral("/dev/input/event3");
    quint16 code = 0;
    qint32 value = 0;
    int waitMs = 0; // for wait: the clock moves on
};

Step down(quint16 code, QString device = QStringLiteral("/dev/input/event3"))
{
    return { Step::Kind::key, std::move(device), code, 1 };
}
Step up(quint16 code, QString device = QStringLiteral("/dev/input/event3"))
{
    return { Step::Kind::key, std::move(device), code, 0 };
}
// The kernel reports autorepeat as value 2, next to 1 for a press and 0 for a release.
Step repeat(quint16 code)
{
    return { Step::Kind::key, QStringLiteral("/dev/input/event3"), code, 2 };
}
Step plug(QString device)
{
    return { Step::Kind::plug, std::move(device) };
}
Step unplug(QString device)
{
    return { Step::Kind::unplug, std::move(device) };
}
Step wait(int ms)
{
    return { Step::Kind::wait, {}, 0, 0, ms };
}

// The flag these streams expect from the right Control key.
constexpr quint64 fn = ModifierFlags::function;
constexpr quint16 rightControl = 63; // the application's key codes
constexpr quint16 leftShift = 56;
constexpr quint16 space = 49;
const QString second = QStringLiteral("/dev/input/event7");

// The name becomes the suffix of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct Stream {
    const char* name;
    std::vector<Step> steps;
    std::vector<Seen> seen;
};

// The clock is declared first because useClock refers to it, and members are destroyed in reverse
// order. Both exist before the test body creates the source.
class EvdevStreams : public ::testing::TestWithParam<Stream> {
protected:
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
};

TEST_P(EvdevStreams, DeliversWhatTheShortcutMonitorNeeds)
{
    auto owned = std::make_unique<RecordedKeyboards>();
    // The source takes ownership of the keyboards, so this reference is good only as long as the
    // source lives.
    RecordedKeyboards& keyboards = *owned;
    keyboards.plug(QStringLiteral("/dev/input/event3"));
    EvdevKeySource source(std::move(owned));
    // Space is part of the watched shortcut, so the streams expect its code; KEY_A is not, and is
    // expected without one.
    source.watch({ ModifierFlags::option, space, QStringLiteral(" ") });
    std::vector<KeyEvent> events;
    QObject::connect(&source, &KeySource::received, [&](const KeyEvent& event) { events.push_back(event); });
    ASSERT_TRUE(waitUntil([&] { return source.keyboards() == 1; }));

    // Caps Lock marks how far the reader has come on each keyboard (events
    // of one keyboard keep their order; two keyboards' do not): it changes
    // no flag and no stream here uses it.
    static constexpr quint16 capsLock = 57;
    std::vector<QString> plugged { QStringLiteral("/dev/input/event3") };
    // A running total over the whole test, because the count below takes in every Caps Lock event
    // since the start. With two keyboards the first call waits for 2 and then 4, the next for 6
    // and then 8.
    int marks = 0;
    const auto mark = [&] {
        // One keyboard at a time, each waited for before the next: a key held on two keyboards
        // counts as one, so overlapping marks could yield fewer events than expected.
        for (const QString& device : plugged) {
            keyboards.send(device, KEY_CAPSLOCK, 1);
            keyboards.send(device, KEY_CAPSLOCK, 0);
            marks += 2;
            if (!waitUntil([&] {
                    return std::count_if(events.begin(), events.end(), [](const KeyEvent& e) {
                        return e.keyCode == capsLock;
                    }) == marks;
                }))
                return false;
        }
        return true;
    };
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Kind::key:
            keyboards.send(step.device, step.code, step.value);
            break;
        case Step::Kind::plug: {
            const int before = source.keyboards();
            keyboards.plug(step.device);
            plugged.push_back(step.device);
            ASSERT_TRUE(waitUntil([&] { return source.keyboards() == before + 1; }));
            break;
        }
        case Step::Kind::unplug:
            keyboards.unplug(step.device);
            std::erase(plugged, step.device);
            // Relies on the stream's shape: a wait step just before leaves a Caps Lock event last,
            // and a key still held on the unplugged device then adds its release behind it.
            // Without a held key this would time out. The device leaves `plugged` first, as send()
            // would throw for a path no longer in the map.
            ASSERT_TRUE(waitUntil([&] { return !events.empty() && events.back().keyCode != capsLock; }));
            break;
        case Step::Kind::wait:
            ASSERT_TRUE(mark()); // everything sent so far is in before the time moves on
            clock.advance(std::chrono::milliseconds(step.waitMs));
            break;
        }
    }
    // Brings in whatever the last steps caused, so a surplus event is caught by the comparison
    // too.
    ASSERT_TRUE(mark());
    std::vector<Seen> seen;
    for (const KeyEvent& event : events) {
        if (event.keyCode == capsLock)
            continue;
        EXPECT_TRUE(event.characters.isEmpty());
        EXPECT_FALSE(event.isRepeat);
        // Seconds since the fake clock's start become whole milliseconds. Rounding matters: a
        // difference of 0.7 s may come out as 699.999… ms, which truncation would turn into 699.
        seen.push_back({ event.type, event.keyCode, event.modifierFlags,
            int(std::llround(
                (event.timestamp - std::chrono::duration<double>(testing::FakeClock::start).count()) * 1000)) });
    }
    EXPECT_EQ(seen, GetParam().seen);
}

// Times add up the waits: DoubleTap waits 100, 200 and 100 ms, so its events fall at 0, 100, 300
// and 400. In TwoKeyboardsCountAsOne, wait(0) moves no time but has both presses read before the
// first release; otherwise that release could overtake the second press and add an up and a down.
// The release at 0 ms then gives nothing, and only the second, at 400, clears the flag.
INSTANTIATE_TEST_SUITE_P(Keyboards, EvdevStreams,
    ::testing::Values(
        Stream { "Hold", { down(KEY_RIGHTCTRL), wait(500), up(KEY_RIGHTCTRL) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::flagsChanged, rightControl, 0, 500 } } },
        Stream { "DoubleTap",
            { down(KEY_RIGHTCTRL), wait(100), up(KEY_RIGHTCTRL), wait(200), down(KEY_RIGHTCTRL), wait(100),
                up(KEY_RIGHTCTRL) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::flagsChanged, rightControl, 0, 100 },
                { Type::flagsChanged, rightControl, fn, 300 }, { Type::flagsChanged, rightControl, 0, 400 } } },
        Stream { "Escape", { down(KEY_ESC), up(KEY_ESC), down(KEY_LEFTSHIFT), down(KEY_ESC) },
            { { Type::keyDown, KeyCodes::escape, 0, 0 }, { Type::keyUp, KeyCodes::escape, 0, 0 },
                { Type::flagsChanged, leftShift, ModifierFlags::shift, 0 },
                { Type::keyDown, KeyCodes::escape, ModifierFlags::shift, 0 } } },
        Stream { "RepeatsAreIgnored",
            { down(KEY_LEFTALT), down(KEY_SPACE), repeat(KEY_SPACE), repeat(KEY_SPACE), repeat(KEY_LEFTALT),
                up(KEY_SPACE) },
            { { Type::flagsChanged, 58, ModifierFlags::option, 0 }, { Type::keyDown, space, ModifierFlags::option, 0 },
                { Type::keyUp, space, ModifierFlags::option, 0 } } },
        Stream { "TwoKeyboardsCountAsOne",
            { plug(second), down(KEY_RIGHTCTRL), down(KEY_RIGHTCTRL, second), wait(0), up(KEY_RIGHTCTRL), wait(400),
                up(KEY_RIGHTCTRL, second) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::flagsChanged, rightControl, 0, 400 } } },
        Stream { "AKeyboardUnpluggedMidTakeReleasesItsKeys",
            { plug(second), down(KEY_RIGHTCTRL, second), wait(700), unplug(second) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::flagsChanged, rightControl, 0, 700 } } },
        Stream { "OtherKeysPassWithoutTheirCodes", { down(KEY_RIGHTCTRL), down(KEY_A), up(KEY_A), up(KEY_RIGHTCTRL) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::keyDown, std::nullopt, fn, 0 },
                { Type::keyUp, std::nullopt, fn, 0 }, { Type::flagsChanged, rightControl, 0, 0 } } }),
    [](const ::testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

TEST(EvdevKeySource, OtherKeysArriveAsChordsWithoutCodeAndWithCodesWhileEveryKeyIsWatched)
{
    auto owned = std::make_unique<RecordedKeyboards>();
    RecordedKeyboards& keyboards = *owned;
    keyboards.plug(QStringLiteral("/dev/input/event3"));
    EvdevKeySource source(std::move(owned));
    std::vector<KeyEvent> events;
    QObject::connect(&source, &KeySource::received, [&](const KeyEvent& event) { events.push_back(event); });
    ASSERT_TRUE(waitUntil([&] { return source.keyboards() == 1; }));
    keyboards.send(QStringLiteral("/dev/input/event3"), KEY_A, 1);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].type, Type::keyDown);
    EXPECT_EQ(events[0].keyCode, std::nullopt);
    {
        // Codes are delivered for as long as this handle lives; the end of the block drops it, and
        // KEY_B below must come without its code again.
        const std::shared_ptr<void> recording = source.watchEveryKey();
        keyboards.send(QStringLiteral("/dev/input/event3"), KEY_A, 0);
        ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
        // X key codes lie 8 above the kernel's: KEY_A is 30, so the key looked up is 38.
        EXPECT_EQ(events[1].keyCode, KeyCodes::key(KEY_A + 8));
    }
    keyboards.send(QStringLiteral("/dev/input/event3"), KEY_B, 1);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events[2].keyCode, std::nullopt);
}

TEST(EvdevKeySource, WithoutReadAccessSaysExactlyHowToGetIt)
{
    auto owned = std::make_unique<RecordedKeyboards>();
    RecordedKeyboards& keyboards = *owned;
    keyboards.plug(QStringLiteral("/dev/input/event0"), true, EACCES);
    keyboards.plug(QStringLiteral("/dev/input/event1"), true, EACCES);
    EvdevKeySource source(std::move(owned));
    // Checked without waiting, so the devices must have been tried by the time the constructor
    // returns.
    EXPECT_EQ(source.failure(), EvdevKeySource::noAccess);
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr("sudo usermod -aG input $USER"));
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr("log out and in"));
    EXPECT_EQ(source.keyboards(), 0);
    EXPECT_EQ(source.grabEscape([] {}), nullptr);

    // Access granted later (a uaccess rule applied on a newly plugged
    // keyboard): the failure goes and the keyboard is read.
    int status = 0;
    QObject::connect(&source, &KeySource::statusChanged, [&] { ++status; });
    // The two refused devices stay plugged in: one readable keyboard is enough to clear the
    // failure.
    keyboards.plug(QStringLiteral("/dev/input/event5"));
    ASSERT_TRUE(waitUntil([&] { return source.keyboards() == 1; }));
    EXPECT_TRUE(source.failure().isEmpty());
    // Waited for separately, since the signal may arrive after the keyboard count has changed.
    ASSERT_TRUE(waitUntil([&] { return status >= 1; }));
}

TEST(EvdevKeySource, OnlyDevicesWithKeysAreKeyboards)
{
    auto owned = std::make_unique<RecordedKeyboards>();
    RecordedKeyboards& keyboards = *owned;
    // Opens without an error but reports no keys, so the failure must speak of a missing keyboard
    // rather than of missing access.
    keyboards.plug(QStringLiteral("/dev/input/event2"), false); // a mouse
    EvdevKeySource source(std::move(owned));
    EXPECT_EQ(source.keyboards(), 0);
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr("No keyboard"));
    EXPECT_EQ(source.name(), QStringLiteral("keyboards"));
}

} // namespace
} // namespace veltrin::platform
