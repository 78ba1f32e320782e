/*
 * Changes the flags and the geometry of a window that is looked up anew for each operation, so no
 * pointer to it is kept in between. chrome() and fix() act at once, while pin() only records the
 * wish and queues settle(), which does the resizing. Pinning keeps the earlier geometry in m_held
 * to give it back; fixing keeps just a flag.
 */
#include "onboarding/controls/FlowLayout.hpp"

#include <QWindow>

#include <utility>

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

void FlowLayout::fix(bool on, QSize pages)
{
    QWindow* window = m_window();
    if (!window)
        return;
    if (on) {
        m_fixed = true;
        if (window->size() != page)
            window->resize(page);
        return;
    }
    // Without an earlier fix(true) there is nothing to release, and the window keeps its size.
    if (!std::exchange(m_fixed, false))
        return;
    // The window kept its place while fixed; growing keeps its top left.
    const QRect fixed(window->position(), page);
    window->setGeometry(grown(fixed, window->size().expandedTo(pages)));
}

QRect FlowLayout::grown(const QRect& frame, QSize size)
{
    // Growing 680 × 448 to 800 × 600 moves the left edge by 60 and the top by 76.
    const QSize wanted = frame.size().expandedTo(size);
    return { QPoint(frame.left() - (wanted.width() - frame.width()) / 2,
                 frame.top() - (wanted.height() - frame.height()) / 2),
        wanted };
}

void FlowLayout::settle(bool on)
{
    // After pin(true) and pin(false) in a row, the first queued call finds m_pinned false and
    // stops here.
    if (m_pinned != on)
        return;
    QWindow* window = m_window();
    if (!window)
        return;
    if (on) {
        if (window->size() == page)
            return;
        // A repeated pin must not overwrite the frame that is to be given back.
        if (!m_held)
            m_held = window->geometry();
        window->resize(page);
    } else if (m_held) {
        window->setGeometry(*m_held);
        m_held.reset();
    }
}

} // namespace veltrin
