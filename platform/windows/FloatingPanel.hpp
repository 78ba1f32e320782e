#pragma once
// Floating panels and file drags for guides laid over other applications'
// windows. Main thread only (they use QWindow and QDrag).
//
// - makeFloating() turns a window into a frameless tool window that stays
//   above the others, takes no keyboard focus and has no taskbar entry, so
//   showing it never takes activation from the application in front.
// - orderFront() shows such a window at `frame` (global, top-left origin) and
//   raises it, whichever application is active.
// - dragFile() starts a drag that carries `file` (a file URL) as text/uri-list
//   and offers only copying; it returns once the drop finished, true when the
//   target took it. A drag without a mouse press in progress returns false.

#include <QImage>
#include <QRect>
#include <QUrl>

class QObject;
class QWindow;

namespace veltrin::platform {

void makeFloating(QWindow& window);
void orderFront(QWindow& window, const QRect& frame);
bool dragFile(QObject* source, const QUrl& file, const QImage& image);

} // namespace veltrin::platform
