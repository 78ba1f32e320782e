// The frame of a statistics tooltip: the content padded 14 points across
// and 13 down, on a 90% plate of corner radius 14 (the software renderer has
// no blur material) with two soft shadows, inside a 1.5-point edge line.
import QtQuick
import Veltrin.Ui
import Veltrin.Insights

Item {
    id: frame

    default property alias content: inner.data
    property real contentHeight: inner.childrenRect.height

    implicitHeight: contentHeight + 26

    Surface {
        id: surface
    }
    StatisticsStyle {
        id: looks
    }

    CardShadow {
        x: -32
        y: -32
        width: frame.width + 64
        height: frame.height + 64
        margin: 32
        radius: 14
        blur: 20
        offsetY: 12
        color: Qt.rgba(0, 0, 0, 0.15)
    }
    CardShadow {
        x: -8
        y: -8
        width: frame.width + 16
        height: frame.height + 16
        margin: 8
        radius: 14
        blur: 3
        offsetY: 2
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(looks.tooltipPlate.r, looks.tooltipPlate.g, looks.tooltipPlate.b, 0.9)
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1.5
        border.color: surface.edge
    }
    Item {
        id: inner
        x: 14
        y: 13
        width: frame.width - 28
        height: frame.contentHeight
    }
}
