#include "platform/accessibility/FocusedApplication.hpp"

#include "platform/accessibility/Accessibility.hpp"
#include "platform/wayland/WaylandOffer.hpp"
#include "platform/windows/KWinFront.hpp"

namespace veltrin::platform {

std::optional<FrontApplication> focusedApplication(Accessibility& accessibility, const QStringList& folders)
{
    const std::optional<AccessibleElement> focused = accessibility.focused();
    if (!focused)
        return std::nullopt;
    const std::optional<qint64> pid = accessibility.pid(*focused);
    QString name;
    if (pid) {
        if (const std::optional<AccessibleElement> root = accessibility.application(*pid))
            name = accessibility.name(*root);
    }
    if (name.isEmpty())
        return FrontApplication { pid, {}, false };
    return FrontApplication::identify({ {}, name, name }, pid, folders);
}

std::optional<FrontApplication> frontApplication()
{
    if (std::optional<FrontApplication> front = FrontApplication::current())
        return front;
    if (inWaylandSession()) {
        if (sessionOffer().foreignToplevels) {
            if (CompositorFront compositor = activatedToplevel(); compositor.told)
                return compositor.front;
        }
        if (const KWinFront* kwin = KWinFront::shared()) {
            if (CompositorFront compositor = kwin->current(); compositor.told)
                return compositor.front;
        }
    }
    return focusedApplication(Accessibility::shared());
}

} // namespace veltrin::platform
