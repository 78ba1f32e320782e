#pragma once
// The key source of the kernel's keyboards (/dev/input/event* devices that
// have keys), read-only through libevdev, for a Wayland session where no
// desktop service hands over the shortcut. It serves every compositor but
// needs read access to the devices (the input group, or a uaccess rule).
//
// - Opened read-only and never grabbed: every key still reaches the
//   focused window. Only the modifier keys, Escape and the watched key pass
//   with their codes (KeySource::passes); every other key passes as a key
//   down or up without a code; no characters, and nothing is kept or logged.
// - Kernel key codes map to the key-code table as X key codes do (X key
//   code = kernel code + 8). The modifier keys give their flags by position:
//   Shift, left Control (control), right Control (function), Alt and right
//   Alt (option), Super (command); Caps Lock and Num Lock change no flag.
// - Several keyboards count as one: a key goes down when the first device
//   presses it and up when the last releases it. Key repeats (value 2) are
//   ignored. A device that goes away releases the keys it held, as a release
//   would (a take held there ends).
// - Devices that appear later are opened when the folder reports them
//   (inotify), and again when their access changes.
// - It sleeps in poll() on the devices on a thread of its own; events are
//   stamped with ContinuousClock::shared().now() when read and delivered on
//   the main thread.
// - It never grabs Escape (grabEscape() answers null): Escape still cancels
//   a locked take through the key events, and reaches the focused window.
// - failure() says why no keyboard is watched (no read access: the exact
//   command to get it) and statusChanged() follows it.

#include "platform/input/KeySource.hpp"

#include <memory>

namespace veltrin::platform {

class EvdevSystem;

class EvdevKeySource final : public KeySource {
    Q_OBJECT

public:
    // Starts reading at once, on `system` (EvdevSystem::kernel() in the application).
    explicit EvdevKeySource(std::unique_ptr<EvdevSystem> system, QObject* parent = nullptr);
    ~EvdevKeySource() override;

    [[nodiscard]] std::unique_ptr<EscapeGrab> grabEscape(std::function<void()> swallowed) override;

    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() const override;
    // The keyboards watched now.
    [[nodiscard]] int keyboards() const;

    // The failure without read access, as the user reads it.
    static const QString noAccess;

private:
    class Reader;
    std::unique_ptr<Reader> m_reader;
};

} // namespace veltrin::platform
