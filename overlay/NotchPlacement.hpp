#pragma once
// Where the notch opens: the size of a screen's notch, which screen the
// user works on, and the notch window's frame on it. Screens here have no
// camera housing, so the notch is drawn: 185 points wide, as tall as the top
// panel (the gap between the screen's top and its available top), 24 points
// where there is no panel. notch() and choose() are pure and run on any
// thread; frame() measures a layout, so it runs on the main thread.
//
// The screen: the only one; else the one that holds most of the front
// application's largest window (the active window's process; with no
// active window or no process, the windows that name none); else the first
// under the pointer; else the primary. Window bounds and screens are taken in
// the same global pixels, which holds while Qt does not scale.

#include "overlay/NotchScreens.hpp"
#include "platform/windows/WindowSystem.hpp"

#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace veltrin {

struct NotchPlacement {
    static constexpr double drawnWidth = 185;
    static constexpr double barelessHeight = 24; // a screen without a top panel

    [[nodiscard]] static QSizeF notch(const NotchScreen& screen);
    // Index into `screens.screens`; none when there is no screen.
    [[nodiscard]] static std::optional<qsizetype> choose(
        const NotchScreens& screens, const std::optional<platform::WindowList>& windows);
    // The notch window's frame: the bare layout's canvas for the screen's
    // notch, centred at the screen's top.
    [[nodiscard]] static QRectF frame(const NotchScreen& screen);
};

} // namespace veltrin
