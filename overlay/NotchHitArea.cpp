/*
 * Translates hover, mouse and accessibility events into the attached button's flags and the
 * activated() signal. The press is remembered in the button, not here, so code that clears its
 * pressed or interactive flag between press and release also cancels the click. Without a button
 * the handlers change nothing.
 */
#include "overlay/NotchHitArea.hpp"

#include <QCursor>
#include <QMouseEvent>
#include <QQuickWindow>

namespace veltrin {

NotchHitArea::NotchHitArea(QQuickItem* parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setCursor(Qt::PointingHandCursor);
}

void NotchHitArea::setButton(NotchButton* button)
{
    if (m_button == button)
        return;
    if (m_button)
        disconnect(m_button, nullptr, this, nullptr);
    m_button = button;
    if (m_button)
        connect(m_button, &NotchButton::textsChanged, this, &NotchHitArea::buttonChanged);
    emit buttonChanged();
}

QString NotchHitArea::label() const
{
    return m_button ? m_button->label().value_or(QString()) : QString();
}

QString NotchHitArea::help() const
{
    return m_button ? m_button->help().value_or(QString()) : QString();
}

void NotchHitArea::place(const QRectF& rect)
{
    // The geometry must be set first, since the hover test below measures against it.
    setPosition(rect.topLeft());
    setSize(rect.size());
    if (!m_button || !window())
        return;
    const bool inside = contains(mapFromGlobal(QCursor::pos(window()->screen())));
    m_button->setHovered(inside);
}

bool NotchHitArea::accessibilityPress()
{
    if (!m_button || !m_button->interactive())
        return false;
    emit activated();
    return true;
}

void NotchHitArea::hoverEnterEvent(QHoverEvent*)
{
    if (m_button)
        m_button->setHovered(true);
}

void NotchHitArea::hoverLeaveEvent(QHoverEvent*)
{
    if (m_button)
        m_button->setHovered(false);
}

void NotchHitArea::mousePressEvent(QMouseEvent* event)
{
    // Accepted even when the button is not interactive; an ignored press would be offered to items
    // underneath.
    event->accept();
    if (m_button)
        m_button->setPressed(m_button->interactive());
}

void NotchHitArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_button)
        return;
    // Read before the next line clears the flag it depends on.
    const bool counts = m_button->pressed() && m_button->interactive();
    m_button->setPressed(false);
    if (counts && contains(event->position()))
        emit activated();
}

// When the mouse grab is taken away no release arrives, so the button would otherwise stay
// pressed.
void NotchHitArea::mouseUngrabEvent()
{
    if (m_button)
        m_button->setPressed(false);
}

} // namespace veltrin
