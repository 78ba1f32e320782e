/*
 * Copies Qt's screens and the pointer position into one snapshot.
 */
#include "overlay/NotchScreens.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace veltrin {

NotchScreens NotchScreens::current()
{
    NotchScreens result;
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        result.screens.append({ screen->geometry(), screen->availableGeometry(), screen });
    // indexOf() gives -1 when there is no primary screen; the index is then 0, even for an empty
    // list.
    result.primary = std::max<qsizetype>(screens.indexOf(QGuiApplication::primaryScreen()), 0);
    result.pointer = QCursor::pos();
    return result;
}

} // namespace veltrin
