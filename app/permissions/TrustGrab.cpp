/*
 * Hands the bundle's path, as a local file URL, to the platform's drag on each left press.
 */
#include "app/permissions/TrustGrab.hpp"

#include "platform/core/Bundle.hpp"
#include "platform/windows/FloatingPanel.hpp"

#include <QGuiApplication>
#include <QIcon>

namespace veltrin {

TrustGrab::TrustGrab(QQuickItem* parent)
    : QQuickItem(parent)
{
    // A QQuickItem accepts no mouse button by default, so without this no press would arrive.
    setAcceptedMouseButtons(Qt::LeftButton);
}

void TrustGrab::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const QImage image = QGuiApplication::windowIcon().pixmap(32, 32).toImage();
    platform::dragFile(this, QUrl::fromLocalFile(platform::Bundle::main().path()), image);
}

} // namespace veltrin
