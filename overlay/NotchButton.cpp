/*
 * Each setter stores its flag before emitting, so slots read the new value; clearing interactive
 * leaves hover and press alone, so callers reset those themselves.
 */
#include "overlay/NotchButton.hpp"

namespace veltrin {

void NotchButton::setInteractive(bool interactive)
{
    if (m_interactive == interactive)
        return;
    m_interactive = interactive;
    emit interactiveChanged();
}

void NotchButton::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged();
}

void NotchButton::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    emit pressedChanged();
}

} // namespace veltrin
