// The primary action of a flow page ("Continue", "Allow", "Download"): a tint
// capsule with a soft glow under it, a sheen and a thin rim, white 12-point
// semibold text, at 0.85 while held down. It adds no size and no disabled
// look: its user gives it a frame and dims it while it cannot act.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Item {
    id: button

    property string text
    property color tint: "#ff2d55"
    readonly property alias pressed: area.pressed
    signal clicked

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    opacity: area.pressed ? 0.85 : 1

    Accessible.role: Accessible.Button
    Accessible.name: button.text
    Accessible.onPressAction: if (button.enabled) button.clicked()

    PaintedShadow {
        objectName: "glow"
        anchors.fill: parent
        anchors.margins: -margin
        margin: 16
        radius: button.height / 2
        blur: 9
        offsetY: 4
        color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.16)
    }

    Rectangle {
        objectName: "body"
        anchors.fill: parent
        radius: height / 2
        color: button.tint
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.1) }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 0.8
        border.color: Qt.rgba(1, 1, 1, 0.35)
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        font: Motion.typeFont(12, Font.DemiBold)
        color: "white"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.enabled
        onClicked: button.clicked()
    }
}
