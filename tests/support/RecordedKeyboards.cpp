/*
 * Feeds a keyboard reader from pipes in place of kernel devices. plug() files a new pipe under a
 * path, open() hands its read end to the reader inside a Device, send() writes kernel-shaped
 * records to the write end, and unplug() closes that end so the reader meets the end of the
 * stream. Each plug or unplug also raises an eventfd that wakes the reader. play() drives all this
 * from a list of steps and counts Caps Lock marks coming back to know how far the reader has got.
 */
#include "tests/support/RecordedKeyboards.hpp"

#include "platform/input/EvdevKeySource.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <QObject>

#include <algorithm>
#include <chrono>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace veltrin::testing {

// Owns the descriptor it is given and closes it when destroyed, so nothing else may close that
// read end once a Device has it.
class RecordedKeyboards::Device final : public platform::EvdevDevice {
public:
    explicit Device(int fd)
        : m_fd(fd)
    {
    }
    ~Device() override { close(m_fd); }
    int fd() const override { return m_fd; }
    bool read(std::vector<platform::InputEvent>& events) override
    {
        // Drains the pipe until it would block. EAGAIN means empty for now but still plugged, so
        // the answer is true; events read before an unplug are already in `events` when the answer
        // is false.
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

RecordedKeyboards::RecordedKeyboards()
    : m_changes(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

RecordedKeyboards::~RecordedKeyboards()
{
    for (auto& [path, node] : m_nodes) {
        close(node.write);
        // An opened node's read end is its Device's to close. A second close here could hit an
        // unrelated descriptor that has since been given the same number.
        if (!node.opened)
            close(node.read);
    }
    close(m_changes);
}

void RecordedKeyboards::plug(const QString& path, bool hasKeys, int error)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        std::abort();
    // Device::read() loops until EAGAIN, so a blocking read end would hang the reader on an empty
    // pipe. The write end stays blocking.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    {
        const std::lock_guard lock(m_mutex);
        m_nodes[path] = { ends[0], ends[1], hasKeys, error, false };
    }
    // Raised only after the node is stored, so a reader that wakes at once already finds the path
    // in list().
    changed();
}

void RecordedKeyboards::unplug(const QString& path)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_nodes.find(path);
        if (it == m_nodes.end())
            return;
        close(it->second.write);
        if (!it->second.opened)
            close(it->second.read);
        m_nodes.erase(it);
    }
    changed();
}

void RecordedKeyboards::send(const QString& path, quint16 code, qint32 value)
{
    int fd = -1;
    {
        const std::lock_guard lock(m_mutex);
        fd = m_nodes.at(path).write;
    }
    const input_event events[2] = { { {}, EV_KEY, code, value }, { {}, EV_SYN, SYN_REPORT, 0 } };
    // Both records go in one write, well under PIPE_BUF, so the pipe takes them whole and
    // together: a key never arrives without its report following it.
    if (write(fd, events, sizeof events) != ssize_t(sizeof events))
        std::abort();
}

std::vector<QString> RecordedKeyboards::list()
{
    const std::lock_guard lock(m_mutex);
    std::vector<QString> paths;
    for (const auto& [path, node] : m_nodes)
        paths.push_back(path);
    return paths;
}

platform::EvdevSystem::Opened RecordedKeyboards::open(const QString& path)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_nodes.find(path);
    if (it == m_nodes.end())
        return { nullptr, ENOENT, false };
    if (it->second.error != 0)
        return { nullptr, it->second.error, false };
    if (it->second.opened)
        return { nullptr, EBUSY, false };
    it->second.opened = true;
    return { std::make_unique<Device>(it->second.read), 0, it->second.hasKeys };
}

void RecordedKeyboards::drainChanges()
{
    // Reading an eventfd returns its count and resets it to zero, so several changes collapse into
    // one wake-up. With none pending the read fails with EAGAIN, which is harmless here.
    quint64 count = 0;
    [[maybe_unused]] const ssize_t done = read(m_changes, &count, sizeof count);
}

void RecordedKeyboards::changed()
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t done = write(m_changes, &one, sizeof one);
}

bool play(
    RecordedKeyboards& keyboards, platform::EvdevKeySource& source, FakeClock& clock, const std::vector<KeyStep>& steps)
{
    int marks = 0;
    const QMetaObject::Connection counting
        = QObject::connect(&source, &platform::KeySource::received, [&](const platform::KeyEvent& event) {
              if (event.keyCode == mark)
                  ++marks;
          });
    // Events of one keyboard keep their order, two keyboards' do not: each
    // keyboard is marked in turn.
    std::vector<QString> plugged { steps::first };
    int expected = 0;
    // Sends each plugged keyboard a mark and waits for it to come back before marking the next.
    // With two keyboards and nothing expected yet, the first pair brings `expected` to 2 and the
    // second to 4.
    const auto caughtUp = [&] {
        for (const QString& device : plugged) {
            keyboards.send(device, KEY_CAPSLOCK, 1);
            keyboards.send(device, KEY_CAPSLOCK, 0);
            expected += 2;
            if (!waitUntil([&] { return marks == expected; }))
                return false;
        }
        return true;
    };
    bool kept = waitUntil([&] { return source.keyboards() == 1; });
    for (const KeyStep& step : steps) {
        if (!kept)
            break;
        switch (step.kind) {
        case KeyStep::Kind::key:
            keyboards.send(step.device, step.code, step.value);
            break;
        case KeyStep::Kind::wait:
            // The reader catches up before the clock moves, so keys sent before the wait are not
            // handled at the later time.
            kept = caughtUp();
            clock.advance(std::chrono::milliseconds(step.ms));
            break;
        case KeyStep::Kind::plug:
            keyboards.plug(step.device);
            plugged.push_back(step.device);
            kept = waitUntil([&] { return source.keyboards() == int(plugged.size()); });
            break;
        case KeyStep::Kind::unplug:
            keyboards.unplug(step.device);
            // Taken off the list so that caughtUp() sends it no marks: send() looks the path up
            // with at(), which throws for one that is gone.
            std::erase(plugged, step.device);
            kept = waitUntil([&] { return source.keyboards() == int(plugged.size()); });
            break;
        }
    }
    kept = kept && caughtUp();
    drainEvents(); // a release of an unplugged keyboard posted before its count fell
    QObject::disconnect(counting);
    return kept;
}

} // namespace veltrin::testing
