#pragma once
// WindowSystem over X11 and EWMH, through xcb. Calls from several threads are
// serialised on one connection.

#include "platform/windows/WindowSystem.hpp"

#include <memory>

namespace veltrin::platform {

// Talks to the display named by $DISPLAY over its own connection, opened at
// the first call and again after the server went away.
class XcbWindowSystem final : public WindowSystem {
public:
    XcbWindowSystem();
    ~XcbWindowSystem() override;

    [[nodiscard]] std::optional<WindowList> windows() override;
    [[nodiscard]] bool hasExtension(const QByteArray& name) override;
    [[nodiscard]] bool isCompositing() override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace veltrin::platform
