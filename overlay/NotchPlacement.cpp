/*
 * Works out sizes and positions from values handed in and keeps nothing between calls. choose()
 * tries the front window first and then falls back to the pointer and the primary screen; frame()
 * builds on notch(), so the window always fits the notch size it is drawn with.
 */
#include "overlay/NotchPlacement.hpp"

#include "overlay/light/NotchLayout.hpp"

namespace veltrin {

namespace {

qint64 area(const QRect& rect)
{
    if (rect.isEmpty())
        return 0;
    // Widened before the multiplication, so a huge rectangle does not overflow int.
    return qint64(rect.width()) * rect.height();
}

// The front application's windows: those of the active window's process, or
// with none, the windows that name no process.
std::optional<QRect> largestFrontWindow(const platform::WindowList& list)
{
    // Stays empty when the active window is not in the list; the loop below then matches the
    // windows without a pid.
    std::optional<qint64> front;
    if (list.active) {
        for (const auto& window : list.windows)
            if (window.id == *list.active)
                front = window.pid;
    }
    std::optional<QRect> largest;
    for (const auto& window : list.windows) {
        if (window.pid != front)
            continue;
        // Strictly larger, so the first of equal windows wins.
        if (!largest || area(window.bounds) > area(*largest))
            largest = window.bounds;
    }
    return largest;
}

} // namespace

QSizeF NotchPlacement::notch(const NotchScreen& screen)
{
    // A screen at top 0 with its available area at 32 gives a notch of 185 by 32.
    const int panel = screen.available.top() - screen.geometry.top();
    return { drawnWidth, panel > 0 ? double(panel) : barelessHeight };
}

std::optional<qsizetype> NotchPlacement::choose(
    const NotchScreens& screens, const std::optional<platform::WindowList>& windows)
{
    const auto& all = screens.screens;
    if (all.isEmpty())
        return std::nullopt;
    if (all.size() == 1)
        return 0;
    if (const auto window = windows ? largestFrontWindow(*windows) : std::nullopt) {
        qsizetype best = 0;
        // Starts below zero, so a window that lies on no screen still yields index 0.
        qint64 bestArea = -1;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const qint64 shared = area(all[i].geometry.intersected(*window));
            if (shared > bestArea) {
                best = i;
                bestArea = shared;
            }
        }
        return best;
    }
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].geometry.contains(screens.pointer))
            return i;
    return screens.primary >= 0 && screens.primary < all.size() ? screens.primary : 0;
}

QRectF NotchPlacement::frame(const NotchScreen& screen)
{
    const QSizeF canvas = NotchLayout(notch(screen), QString()).canvas();
    const QRectF geometry(screen.geometry);
    // The QRectF centre of a 1920 wide screen at 0 is 960; QRect::center() would give 959.
    return { geometry.center().x() - canvas.width() / 2, geometry.top(), canvas.width(), canvas.height() };
}

} // namespace veltrin
