/*
 * Puts its window in the middle of a screen, on each centre() call and each change of width or
 * height, provided the window's object name equals `name` at that moment.
 */
#include "personal/reveal/RevealWindow.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace veltrin {

RevealWindow::RevealWindow(QObject* parent)
    : QObject(parent)
{
}

void RevealWindow::setWindow(QWindow* window)
{
    if (m_window == window)
        return;
    // Otherwise the window left behind would go on calling resized(), which moves the new one.
    disconnect(m_width);
    disconnect(m_height);
    m_window = window;
    if (window) {
        m_width = connect(window, &QWindow::widthChanged, this, &RevealWindow::resized);
        m_height = connect(window, &QWindow::heightChanged, this, &RevealWindow::resized);
    }
    Q_EMIT windowChanged();
}

void RevealWindow::centre()
{
    // The window and its name are read when the queued call runs, since either may have changed by
    // then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_window && m_window->objectName() == name)
                centreNow(*m_window);
        },
        Qt::QueuedConnection);
}

void RevealWindow::resized()
{
    if (m_window && m_window->objectName() == name)
        centreNow(*m_window);
}

void RevealWindow::centreNow(QWindow& window)
{
    QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect whole = screen->geometry();
    // Size with title bar and borders, to match setFramePosition(): 900 wide on a 1920 wide screen
    // starts 510 from its left.
    const QSize frame = window.frameGeometry().size();
    window.setFramePosition(
        QPoint(whole.x() + (whole.width() - frame.width()) / 2, whole.y() + (whole.height() - frame.height()) / 2));
}

} // namespace veltrin
