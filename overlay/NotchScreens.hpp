#pragma once
// The screens the notch can open on, as one snapshot taken at an opening:
// each screen's geometry and available geometry (without the top panel),
// which one is primary and where the pointer is, all in Qt's global
// coordinates (top-left origin, y down). Main thread.

#include <QList>
#include <QPoint>
#include <QRect>

class QScreen;

namespace veltrin {

struct NotchScreen {
    QRect geometry;
    QRect available;
    QScreen* screen = nullptr; // none in a snapshot made by hand
};

struct NotchScreens {
    QList<NotchScreen> screens; // in Qt's order
    qsizetype primary = 0; // index into `screens`
    QPoint pointer;

    // The application's screens now.
    [[nodiscard]] static NotchScreens current();
};

} // namespace veltrin
