#include "platform/accessibility/FocusedApplication.hpp"

#include "platform/accessibility/Accessibility.hpp"
#include "platform/wayland/WaylandOffer.hpp"
#include "platform/windows/KWinFront.hpp"

#include <algorithm>

namespace veltrin::platform {

bool hasActiveWindow(Accessibility& accessibility, qint64 pid)
{
    const std::optional<AccessibleElement> root = accessibility.application(pid);
    if (!root)
        return false;
    const QList<AccessibleElement> windows = accessibility.children(*root);
    return std::any_of(windows.begin(), windows.end(),
        [&](const AccessibleElement& window) { return accessibility.states(window).active; });
}

std::optional<FrontApplication> focusedApplication(Accessibility& accessibility, const QStringList& folders)
{
    const std::optional<AccessibleElement> focused = accessibility.focused();
    if (!focused)
        return std::nullopt;
    const std::optional<qint64> pid = accessibility.pid(*focused);
    QString name;
    if (pid) {
        if (const std::optional<AccessibleElement> root = accessibility.application(*pid)) {
            // An application keeps its focused element when another takes
            // the keyboard (one that publishes nothing on the bus, which
            // never takes the bus's focus): it is in front only while one of
            // its windows is active.
            if (!hasActiveWindow(accessibility, *pid))
                return std::nullopt;
            name = accessibility.name(*root);
        }
    }
    if (name.isEmpty())
        return FrontApplication { pid, {}, false };
    return FrontApplication::identify({ {}, name, name }, pid, folders);
}

std::optional<FrontApplication> frontApplication()
{
    const bool wayland = inWaylandSession();
    if (wayland) {
        // The compositor knows its XWayland windows too, and never names a
        // window that was in front before.
        if (sessionOffer().foreignToplevels) {
            if (CompositorFront compositor = activatedToplevel(); compositor.told)
                return compositor.front;
        }
        if (const KWinFront* kwin = KWinFront::shared()) {
            if (CompositorFront compositor = kwin->current(); compositor.told)
                return compositor.front;
        }
    }
    // Through XWayland, an X11 window that names nothing says no more than the bus may.
    if (std::optional<FrontApplication> front = FrontApplication::current();
        front && (!wayland || !front->id.isEmpty()))
        return front;
    return focusedApplication(Accessibility::shared());
}

} // namespace veltrin::platform
