// The band across the top 52 points of the page: the page colour above a
// hairline, shown once the content has scrolled under it (offset above 0.5
// points), fading over 0.15 s (at once with reduce motion). Dragging the band
// moves the window, also while it is clear; the heading sits in it.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Item {
    id: shade

    // Whether the band is drawn at all (every page but the history).
    property bool shown: true
    // The page's content offset plus its top inset, in points.
    property real offset: 0
    readonly property bool under: offset > 0.5
    default property alias content: holder.data

    height: 52

    Surface {
        id: surface
    }
    Column {
        id: band
        objectName: "band"
        anchors.fill: parent
        visible: shade.shown
        opacity: shade.under ? 1 : 0
        Behavior on opacity {
            enabled: !ReduceMotion.on
            NumberAnimation {
                duration: 150
                easing.type: Easing.OutQuad
            }
        }
        Rectangle {
            width: band.width
            height: band.height - 1
            color: surface.page
        }
        Rectangle {
            width: band.width
            height: 1
            color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.12)
        }
    }
    // Pressed anywhere on the band, clear or not, the window moves with the pointer.
    DragHandler {
        target: null
        onActiveChanged: {
            if (active && shade.Window.window)
                shade.Window.window.startSystemMove()
        }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
