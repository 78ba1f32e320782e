// A small label in the tint colour on a faint wash of it: the badge beside a
// settings row's title and the note of a sidebar row.
import QtQuick
import Veltrin.Platform.Ui

Rectangle {
    id: badge

    property string text
    property color tint: "#ff2d55"

    implicitWidth: label.implicitWidth + 2 * 6
    implicitHeight: label.implicitHeight + 2 * 1
    radius: 6
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.2
        color: badge.tint
    }
}
