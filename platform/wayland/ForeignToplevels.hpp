#pragma once
// The application windows a compositor lists for task bars over
// zwlr_foreign_toplevel_manager_v1 (wlroots compositors: sway, …): each
// toplevel's app id and whether it is the activated one, the window that
// has the keyboard focus. Read over a connection of the call's own, closed
// again before the answer returns, within `limit`: a compositor that does
// not answer in time tells nothing. Callable from any thread; never throws.

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace veltrin::platform {

struct Toplevel {
    QString appId; // empty when the window names none
    QString title;
    bool activated = false;

    bool operator==(const Toplevel&) const = default;
};

struct ToplevelList {
    // Whether the compositor lists its toplevels; false without a session,
    // without the manager, or without an answer in time.
    bool told = false;
    QList<Toplevel> toplevels; // in the order the compositor announced them

    // The activated toplevel; none when no window has the focus.
    [[nodiscard]] std::optional<Toplevel> activated() const;
};

// Bounds one reading: a compositor answers in well under a millisecond, a
// busy one in some tens.
inline constexpr std::chrono::milliseconds toplevelPatience { 500 };

// `display` is a socket name or path; empty means $WAYLAND_DISPLAY.
[[nodiscard]] ToplevelList foreignToplevels(
    const QByteArray& display = {}, std::chrono::milliseconds limit = toplevelPatience);

} // namespace veltrin::platform
