#pragma once
// Which back end posts keys in this session, picked once at start from what
// the session offers: on X11, XTest; in a Wayland session, the compositor's
// virtual keyboard where it offers one (wlroots desktops), else the desktop
// portal's remote desktop keyboard (GNOME, KDE Plasma), else /dev/uinput
// where this user may write it; else none, and the poster says why and what
// the user can do. One log line names the choice.

#include "platform/input/KeyPoster.hpp"
#include "platform/wayland/WaylandOffer.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace veltrin::platform {

struct PostingSession {
    bool wayland = false; // a Wayland session (sessionKind())
    bool x11 = false; // DISPLAY is set
    WaylandOffer compositor; // connected only in a Wayland session
    quint32 remoteDesktop = 0; // the portal's RemoteDesktop version, 0 for none; asked only in a Wayland session
    bool uinputWritable = false;

    // The session this process runs in, from KeySession::current() (one
    // probe of the portal for the key source and the poster) and sessionOffer().
    [[nodiscard]] static PostingSession current();
};

enum class PosterBackEnd { xtest, virtualKeyboard, remoteDesktop, uinput, none };

[[nodiscard]] PosterBackEnd posterFor(const PostingSession& session);

// The poster for `session`, with the log line naming it.
[[nodiscard]] std::unique_ptr<KeyPoster> choosePoster(const PostingSession& session = PostingSession::current());

// Whether the keys `poster`, chosen for `session`, posts reach the
// application in front, as the Accessibility permission asks: empty on X11,
// where the display's XTest answers (DesktopPermissionSystem.hpp); in a
// Wayland session, where XWayland's XTest reaches only X11 windows, none
// while `poster` can post now (the portal's keyboard once the user allowed
// it, the virtual keyboard, /dev/uinput), else the poster's own words on what
// the user can do (its failure(), never empty): no guide of the program's
// lifts that refusal. `poster` must outlive the answer.
[[nodiscard]] std::function<std::optional<QString>()> keysReach(KeyPoster& poster, const PostingSession& session);

} // namespace veltrin::platform
