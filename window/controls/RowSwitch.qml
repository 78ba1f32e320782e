// The small switch of a settings row; its label is hidden and its
// accessible name is the row's title.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui

Switch {
    id: control

    property string title
    property color tint: "#ff2d55"

    text: ""
    padding: 0
    implicitWidth: 32
    implicitHeight: 18
    Accessible.name: control.title

    Surface {
        id: surface
    }

    indicator: Rectangle {
        implicitWidth: 32
        implicitHeight: 18
        radius: height / 2
        color: control.checked ? control.tint : surface.selection
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 14
            height: 14
            radius: 7
            color: "white"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.12)

            Behavior on x {
                enabled: !ReduceMotion.on
                NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
            }
        }
    }
    contentItem: Item {}
}
