#pragma once
// KeyPoster over the compositor's virtual keyboard (the Wayland protocol
// zwp_virtual_keyboard_manager_v1, offered by wlroots compositors), on a
// connection of its own opened at the first call.
//
// The keyboard carries a full keymap of its own (xkbcommon's evdev rules, the
// pc105 model and the us layout), uploaded once; a round trip follows the
// upload before the first key, since a compositor that has not yet applied
// the keymap drops that key. Keys go by position in that keymap, and the
// focused client reads them with it, so "v" is the V key whatever layout the
// user types with. Each post starts by telling the compositor that no
// modifier of this keyboard is down, ends with a round trip (when it answers
// true the compositor has handled the keys), and reopens the connection
// after the compositor closed it.

#include "platform/input/KeyPoster.hpp"

#include <QByteArray>

#include <memory>

namespace veltrin::platform {

class VirtualKeyboardPoster final : public KeyPoster {
public:
    // `display` is a socket name or path; empty means $WAYLAND_DISPLAY.
    explicit VirtualKeyboardPoster(const QByteArray& display = {});
    ~VirtualKeyboardPoster() override;
    VirtualKeyboardPoster(const VirtualKeyboardPoster&) = delete;
    VirtualKeyboardPoster& operator=(const VirtualKeyboardPoster&) = delete;

    [[nodiscard]] bool canPost() override;
    bool paste(Paste keys) override;
    bool pressReturn() override;
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() override;

private:
    class Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace veltrin::platform
