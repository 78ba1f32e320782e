#include "onboarding/controls/FlowLayout.hpp"

#include <QWindow>

namespace veltrin {

namespace {

constexpr Qt::WindowFlags buttons
    = Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

} // namespace

FlowLayout::FlowLayout(std::function<QWindow*()> window, QObject* parent)
    : QObject(parent)
    , m_window(std::move(window))
{
}

void FlowLayout::chrome(bool shown)
{
    QWindow* window = m_window();
    if (!window)
        return;
    const Qt::WindowFlags now = window->flags();
    // Without the customise hint the window manager is free to add every button.
    const Qt::WindowFlags wanted
        = shown ? (now | buttons) : ((now | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~buttons);
    if (wanted != now)
        window->setFlags(wanted);
}

void FlowLayout::pin(bool on)
{
    m_pinned = on;
    QMetaObject::invokeMethod(
        this, [this, on] { settle(on); }, Qt::QueuedConnection);
}

void FlowLayout::settle(bool on)
{
    if (m_pinned != on)
        return;
    QWindow* window = m_window();
    if (!window)
        return;
    if (on) {
        if (window->size() == page)
            return;
        if (!m_held)
            m_held = window->geometry();
        window->resize(page);
    } else if (m_held) {
        window->setGeometry(*m_held);
        m_held.reset();
    }
}

} // namespace veltrin
