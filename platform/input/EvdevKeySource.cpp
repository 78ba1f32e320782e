/*
 * Merges the key events of several keyboards into one stream of KeyEvents and keeps a status text
 * for when none can be read. A private Reader does this on its own thread: run polls, scan opens
 * and drops devices, take folds each device's events into shared counts, and deliver queues the
 * result to the owner. The device tables belong to that thread once it runs and need no lock; the
 * failure text and the keyboard count are read from other threads, so a mutex guards them.
 */
#include "platform/input/EvdevKeySource.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/HandOff.hpp"
#include "platform/core/Log.hpp"
#include "platform/input/EvdevSystem.hpp"
#include "platform/input/KeyCodes.hpp"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

const Log log(QStringLiteral("input"));

constexpr size_t keyCount = KEY_MAX + 1;

double secondsNow()
{
    return std::chrono::duration<double>(ContinuousClock::shared().now()).count();
}

// The flag a modifier key gives, by its position; -1 for keys that are no modifier.
qint64 flagOf(quint16 code)
{
    // Zero and -1 differ: a lock key has no flag, yet deliver still sends it as flagsChanged,
    // while -1 makes the event a plain key down or up.
    switch (code) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
        return qint64(ModifierFlags::shift);
    case KEY_LEFTCTRL:
        return qint64(ModifierFlags::control);
    case KEY_RIGHTCTRL:
        return qint64(ModifierFlags::function);
    case KEY_LEFTALT:
    case KEY_RIGHTALT:
        return qint64(ModifierFlags::option);
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA:
        return qint64(ModifierFlags::command);
    case KEY_CAPSLOCK:
    case KEY_NUMLOCK:
        return 0;
    default:
        return -1;
    }
}

} // namespace

const QString EvdevKeySource::noAccess = QStringLiteral(
    "Veltrin may not read the keyboards (/dev/input), so the dictation shortcut is not watched. Add yourself to the "
    "input group with “sudo usermod -aG input $USER”, then log out and in again (or install a uaccess rule for "
    "the keyboards).");

class EvdevKeySource::Reader {
public:
    Reader(EvdevKeySource& owner, std::unique_ptr<EvdevSystem> system)
        : m_owner(owner)
        , m_system(std::move(system))
        , m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // Scanning before the thread starts means failure() and keyboards() hold real answers as
        // soon as the constructor returns, and the tables are not yet shared.
        scan();
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "keyboards");
            run();
        });
    }
    ~Reader()
    {
        // The write makes m_wake readable, which ends poll and then run. The descriptor is closed
        // after the join, so the thread never polls a closed one.
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
        m_thread.join();
        close(m_wake);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    [[nodiscard]] QString failure() const
    {
        const std::lock_guard lock(m_mutex);
        return m_failure;
    }
    [[nodiscard]] int keyboards() const
    {
        const std::lock_guard lock(m_mutex);
        return m_keyboards;
    }

private:
    struct Device {
        std::unique_ptr<EvdevDevice> device;
        std::bitset<keyCount> held;
    };

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<QString> order; // the device of each poll entry after the first two
        std::vector<InputEvent> events;
        for (;;) {
            // Rebuilt every round because scan and drop change the set of devices. When changes
            // cannot be watched the second descriptor is -1, which poll skips, leaving its revents
            // at 0.
            fds.assign({ { m_wake, POLLIN, 0 }, { m_system->changes(), POLLIN, 0 } });
            order.clear();
            for (const auto& [path, device] : m_devices) {
                fds.push_back({ device.device->fd(), POLLIN, 0 });
                order.push_back(path);
            }
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue; // a signal (EINTR)
            if (fds[0].revents & POLLIN)
                return;
            if (fds[1].revents & POLLIN) {
                m_system->drainChanges();
                scan();
            }
            for (size_t index = 2; index < fds.size(); ++index) {
                if (fds[index].revents == 0)
                    continue;
                // Looked up by path, since the scan just above may have erased the device that
                // this poll entry stood for.
                const auto it = m_devices.find(order[index - 2]);
                if (it == m_devices.end())
                    continue; // gone in this round's scan
                events.clear();
                const bool present
                    = (fds[index].revents & (POLLERR | POLLNVAL)) == 0 && it->second.device->read(events);
                // Events read before the device vanished are applied first; drop then releases
                // just the keys that are still held.
                for (const InputEvent& event : events)
                    take(it->second, event);
                if (!present)
                    drop(it);
            }
            // A drop in the loop above may have removed the last keyboard, which scan's own report
            // could not know.
            report();
        }
    }

    // Opens the devices that are new and drops those that are gone.
    void scan()
    {
        const std::vector<QString> paths = m_system->list();
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            if (std::find(paths.begin(), paths.end(), it->first) == paths.end())
                it = drop(it);
            else
                ++it;
        }
        m_refused = 0;
        for (const QString& path : paths) {
            if (m_devices.contains(path) || m_ignored.contains(path))
                continue;
            EvdevSystem::Opened opened = m_system->open(path);
            // A path that fails to open is not remembered, so the next scan tries it again; this
            // is how access granted later takes effect.
            if (!opened.device) {
                if (opened.error == EACCES || opened.error == EPERM)
                    ++m_refused;
                continue;
            }
            if (!opened.hasKeys) {
                m_ignored.insert(path); // a mouse, a sensor: never looked at again while it stays
                continue;
            }
            m_devices.emplace(path, Device { std::move(opened.device), {} });
        }
        // Forgets ignored paths that are gone, so a keyboard that later appears under the same
        // name is examined afresh.
        for (auto it = m_ignored.begin(); it != m_ignored.end();) {
            if (std::find(paths.begin(), paths.end(), *it) == paths.end())
                it = m_ignored.erase(it);
            else
                ++it;
        }
        report();
    }

    void take(Device& device, const InputEvent& event)
    {
        // The bound on the code protects the indexing of both held and m_counts below.
        if (event.type != EV_KEY || event.code >= keyCount || event.value == 2)
            return;
        const bool isDown = event.value != 0;
        // Skips a state already known. The release of a key that was pressed before its device was
        // opened ends here too, which keeps the count from falling below zero.
        if (device.held[event.code] == isDown)
            return;
        device.held[event.code] = isDown;
        int& count = m_counts[event.code];
        count += isDown ? 1 : -1;
        // With one key pressed on two keyboards the count runs 1, 2, 1, 0: the first 1 delivers
        // the press, the 0 delivers the release, and the steps between are silent.
        if (count == (isDown ? 1 : 0))
            deliver(event.code, isDown);
    }

    std::map<QString, Device>::iterator drop(std::map<QString, Device>::iterator it)
    {
        for (size_t code = 0; code < keyCount; ++code) {
            // The count is lowered before deliver runs, so a modifier lost with its device is
            // already missing from the flags. A key also held on another keyboard stays down.
            if (it->second.held[code] && --m_counts[code] == 0)
                deliver(quint16(code), false);
        }
        return m_devices.erase(it);
    }

    void deliver(quint16 code, bool isDown)
    {
        KeyEvent event;
        event.timestamp = secondsNow();
        std::optional<quint16> key;
        // X key codes end at 255, so kernel codes above 247 have none. Escape is 1 in the kernel,
        // 9 in X and 53 in the table.
        if (code + 8 <= 255)
            key = KeyCodes::key(quint8(code + 8));
        // Callers update m_counts first, so the flags include this very change: pressing left
        // Shift carries shift, and releasing it does not unless right Shift is still down.
        event.modifierFlags = heldFlags();
        if (flagOf(code) >= 0) {
            event.type = KeyEvent::Type::flagsChanged;
            event.keyCode = key;
        } else {
            event.type = isDown ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
            // Asked on the reader's thread, before the event is queued, so the code of a key that
            // does not pass never leaves this method.
            if (key && m_owner.passes(*key))
                event.keyCode = key;
        }
        QMetaObject::invokeMethod(
            &m_owner, handOff([owner = &m_owner, event] { emit owner->received(event); }), Qt::QueuedConnection);
    }

    [[nodiscard]] quint64 heldFlags() const
    {
        quint64 flags = 0;
        // Left and right Shift, Alt and Super share a flag per pair, so the flag stays while
        // either key is down. The lock keys are left out because their flag is 0.
        for (quint16 code : { KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT,
                 KEY_LEFTMETA, KEY_RIGHTMETA }) {
            if (m_counts[code] > 0)
                flags |= quint64(flagOf(code));
        }
        return flags;
    }

    // Publishes the failure and the count of keyboards when they changed.
    void report()
    {
        QString failure;
        // Refused devices count only when no keyboard could be opened; one that works leaves the
        // failure empty.
        if (m_devices.empty())
            failure = m_refused > 0 ? EvdevKeySource::noAccess
                                    : QStringLiteral("No keyboard was found in /dev/input, so the dictation shortcut "
                                                     "is not watched until one is plugged in.");
        {
            const std::lock_guard lock(m_mutex);
            // The first report always gets past this, as m_keyboards starts at -1.
            if (failure == m_failure && int(m_devices.size()) == m_keyboards)
                return;
            if (failure != m_failure && !failure.isEmpty())
                log.notice(failure);
            m_failure = failure;
            m_keyboards = int(m_devices.size());
        }
        // The new values are stored before the signal is queued, so a listener that asks failure()
        // or keyboards() finds them in place.
        QMetaObject::invokeMethod(&m_owner, handOff([owner = QPointer(&m_owner)] {
            if (owner)
                emit owner->statusChanged();
        }),
            Qt::QueuedConnection);
    }

    EvdevKeySource& m_owner;
    std::unique_ptr<EvdevSystem> m_system;
    const int m_wake; // eventfd: stop

    // The thread's own, once it runs (the constructor's first scan comes before).
    std::map<QString, Device> m_devices; // by path
    std::set<QString> m_ignored; // opened, not a keyboard
    std::array<int, keyCount> m_counts {}; // devices holding each key
    int m_refused = 0; // devices the last scan could not open for want of access

    mutable std::mutex m_mutex;
    QString m_failure; // guarded by m_mutex
    int m_keyboards = -1; // guarded by m_mutex; -1 before the first report

    std::thread m_thread;
};

EvdevKeySource::EvdevKeySource(std::unique_ptr<EvdevSystem> system, QObject* parent)
    : KeySource(parent)
    , m_reader(std::make_unique<Reader>(*this, std::move(system)))
{
}

// Destroying m_reader joins the thread while the KeySource base still exists, which the thread
// needs for passes(). It is defined here because Reader is complete only in this file.
EvdevKeySource::~EvdevKeySource() = default;

std::unique_ptr<EscapeGrab> EvdevKeySource::grabEscape(std::function<void()>)
{
    return nullptr;
}

QString EvdevKeySource::name() const
{
    return QStringLiteral("keyboards");
}

QString EvdevKeySource::failure() const
{
    return m_reader->failure();
}

int EvdevKeySource::keyboards() const
{
    return m_reader->keyboards();
}

} // namespace veltrin::platform
