#pragma once
// The history rows' measurements, kept for the life of the window's content
// and observed by nobody: writing them during layout causes no further
// layout. Keys are the takes' store identifiers. Main thread only.

#include <QHash>
#include <QString>

namespace veltrin {

struct Placed {
    QHash<QString, double> heights; // points: each row's last measured height
    QHash<QString, double> folded; // points: each row's last height while not the open one
    double offset = 0; // points: the history scroll view's content offset plus top inset
};

} // namespace veltrin
