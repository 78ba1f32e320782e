// A small tinted capsule with a symbol and a label; the width follows the
// label, the height stays 22.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Rectangle {
    id: chip

    property string text
    property string icon
    property color tint: "#ff2d55"

    implicitWidth: row.implicitWidth + 7 + 9
    implicitHeight: 22
    width: implicitWidth
    height: 22
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.09)

    Row {
        id: row
        x: 7
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Motion.symbol(chip.icon)
            textFormat: Text.PlainText
            font: Motion.symbolFont(10)
            color: chip.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            textFormat: Text.PlainText
            font: Motion.typeFont(11.5, Font.DemiBold)
            color: chip.tint
        }
    }
}
