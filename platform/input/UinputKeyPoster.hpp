#pragma once
// KeyPoster over a keyboard of the kernel's own making (/dev/uinput), the
// last resort of a Wayland session whose compositor offers no other way: the
// compositor takes it for one more keyboard and reads its keys with the
// user's layout, so keys go by position (the V key, wherever the layout puts
// "v"). The device is made when the poster is, so that the compositor has
// found it by the first paste, and goes with the poster.
//
// The compositor learns of a new keyboard from udev, some time after the
// kernel made it: the first post waits until the device is announced (its
// node is in /dev/input and, where udev runs, udev has recorded it), at most
// `announceLimit` after the device was made, so its first key is not lost.
//
// A chord goes key by key, each key down with its report (EV_SYN), then each
// key up with its report, the last key first and the modifiers after it. A
// write that fails ends the presses, and every key that went down is let go
// all the same: a modifier left down would join every key the user types.
// Only this device's keys can be let go: a modifier the user holds on a real
// keyboard stays down. Calls may come from any thread; one chord at a time.

#include "platform/input/KeyPoster.hpp"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>

namespace veltrin::platform {

class UinputKeyPoster final : public KeyPoster {
public:
    static constexpr const char* device = "/dev/uinput";
    static constexpr std::chrono::milliseconds announceLimit { 1000 };

    // Where a new input device shows up: the kernel's folder of input
    // devices, their nodes, and udev's records of the devices it handled.
    struct Places {
        QString sys = QStringLiteral("/sys/class/input");
        QString dev = QStringLiteral("/dev/input");
        QString udev = QStringLiteral("/run/udev/data");
    };
    // How the poster reaches a device made elsewhere (a pipe, in tests).
    struct Seams {
        // Writes as write(2) does.
        std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
        // Whether the compositor can know the device by now.
        std::function<bool()> announced;
        // How long the first post waits for `announced`.
        std::chrono::milliseconds patience = announceLimit;
    };

    explicit UinputKeyPoster(const QByteArray& path = device);
    // Posts into `fd`, which the poster then owns.
    UinputKeyPoster(int fd, Seams seams);
    ~UinputKeyPoster() override;
    UinputKeyPoster(const UinputKeyPoster&) = delete;
    UinputKeyPoster& operator=(const UinputKeyPoster&) = delete;

    [[nodiscard]] bool canPost() override;
    bool paste(Paste keys) override;
    bool pressReturn() override;
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() override;

    // Whether the input device the kernel calls `sysname` ("input42") is
    // announced: it has an event node in `places.dev`, and udev, where it
    // keeps records, has recorded that node.
    [[nodiscard]] static bool isAnnounced(const QString& sysname, const Places& places);

private:
    bool post(std::initializer_list<int> chord);
    // Writes one key's move and its report; the bytes written, or -1.
    ssize_t send(int key, int value);
    // Waits, once, until the device is announced or the patience is spent.
    void awaitDevice();

    std::mutex m_mutex;
    int m_fd = -1; // guarded by m_mutex; -1 when the device could not be made
    bool m_uinput = false; // m_fd is a device of /dev/uinput, destroyed at the end
    QString m_failure;
    Seams m_seams;
    std::chrono::steady_clock::time_point m_made = std::chrono::steady_clock::now();
    bool m_awaited = false; // guarded by m_mutex
};

} // namespace veltrin::platform
