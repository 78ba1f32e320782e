// The main window's card: its content stacked without spacing, centred, on
// a rounded panel (page colour with a soft shadow, the card fill and an edge
// line); a lit card adds a faint tint wash and a tint border, fading over
// 0.3 s (at once with reduce motion). The panel does not clip the content.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights

Item {
    id: card

    property bool lit: false
    property color tint: "#ff2d55"
    default property alias content: column.data

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Surface {
        id: surface
    }

    CardShadow {
        x: -16
        y: -16
        width: card.width + 32
        height: card.height + 32
        margin: 16
        radius: 12
        blur: 12
        offsetY: 3
        color: Qt.rgba(0, 0, 0, 0.10)
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: surface.page
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: surface.fill
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: card.tint
        opacity: card.lit ? 0.05 : 0
        Behavior on opacity {
            enabled: !ReduceMotion.on
            NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: surface.edge
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: card.tint
        opacity: card.lit ? 0.14 : 0
        Behavior on opacity {
            enabled: !ReduceMotion.on
            NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
        }
    }
    Column {
        id: column
        width: card.width
    }
}
