#pragma once
// KeyPoster over XTest on a display connection of its own, opened at the
// first call that finds a display. The V of the paste is the
// key that gives "v" in the active layout group; Control, Shift and Return
// are the keys of those positions.
//
// The keyboard counts as grabbed when this connection cannot grab it for a
// moment (another client holds a grab: a menu, a launcher, a screen lock), or
// when the focus is in a window the window manager does not manage (a popup
// that took the focus).

#include "platform/input/KeyPoster.hpp"

#include <memory>

namespace veltrin::platform {

class XTestKeyPoster final : public KeyPoster {
public:
    XTestKeyPoster();
    ~XTestKeyPoster() override;
    XTestKeyPoster(const XTestKeyPoster&) = delete;
    XTestKeyPoster& operator=(const XTestKeyPoster&) = delete;

    [[nodiscard]] bool canPost() override;
    bool paste(Paste keys) override;
    bool pressReturn() override;
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() override;
    [[nodiscard]] bool isKeyboardGrabbed() override;

private:
    class Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace veltrin::platform
