// The line between two rows of a card, inset 12 at both sides.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Rectangle {
    x: 12
    width: parent ? parent.width - 24 : 0
    height: 1
    color: surface.edge

    Surface {
        id: surface
    }
}
