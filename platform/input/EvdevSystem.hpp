#pragma once
// What the keyboards' reader (EvdevKeySource) asks of the system, so tests
// can feed it recorded event streams: the list of input devices, opening one
// read-only (never grabbed), reading its events, and a file descriptor that
// becomes readable when devices may have come or gone.
//
// - kernel(): /dev/input/event* through libevdev, the folder watched with
//   inotify (created, deleted, and attributes changed: a device's access is
//   often granted just after it appears). No udev needed.
// - All members are called on the reader's thread only.

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace veltrin::platform {

// One kernel input event as the reader sees it (struct input_event without its time).
struct InputEvent {
    quint16 type = 0; // EV_KEY = 1, EV_SYN = 0, …
    quint16 code = 0; // for EV_KEY, the kernel's key code (KEY_*)
    qint32 value = 0; // for EV_KEY: 0 up, 1 down, 2 repeat
};

class EvdevDevice {
public:
    virtual ~EvdevDevice();
    // Readable when events are waiting.
    [[nodiscard]] virtual int fd() const = 0;
    // Appends the events ready now; false when the device is gone (unplugged).
    [[nodiscard]] virtual bool read(std::vector<InputEvent>& events) = 0;
};

class EvdevSystem {
public:
    virtual ~EvdevSystem();

    // The event devices' paths, now.
    [[nodiscard]] virtual std::vector<QString> list() = 0;
    struct Opened {
        std::unique_ptr<EvdevDevice> device; // null when it could not be opened
        int error = 0; // errno of the failed open (EACCES: no read access)
        bool hasKeys = false; // a keyboard's keys, not only buttons
    };
    [[nodiscard]] virtual Opened open(const QString& path) = 0;
    // Readable when the list may have changed; -1 when changes cannot be watched.
    [[nodiscard]] virtual int changes() = 0;
    // Empties what made changes() readable.
    virtual void drainChanges() = 0;

    // The kernel's devices in /dev/input.
    [[nodiscard]] static std::unique_ptr<EvdevSystem> kernel();
};

} // namespace veltrin::platform
