/*
 * Gives a window the flags of a floating tool panel, brings it to the front, and drags a file out
 * as a copy.
 */
#include "platform/windows/FloatingPanel.hpp"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QWindow>

namespace veltrin::platform {

void makeFloating(QWindow& window)
{
    // Replaces all flags the window had, so any others must be added afterwards.
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
}

void orderFront(QWindow& window, const QRect& frame)
{
    // Set before show(), so the window first appears in its place.
    window.setGeometry(frame);
    if (!window.isVisible())
        window.show();
    window.raise();
}

bool dragFile(QObject* source, const QUrl& file, const QImage& image)
{
    auto* drag = new QDrag(source);
    auto* data = new QMimeData;
    data->setUrls({ file });
    drag->setMimeData(data);
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    }
    // Blocks until the drop or cancel; Qt then disposes of the drag, which owns its data.
    return drag->exec(Qt::CopyAction, Qt::CopyAction) != Qt::IgnoreAction;
}

} // namespace veltrin::platform
