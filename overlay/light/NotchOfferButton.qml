// The picture of the offer's button: its text on an accent capsule. It takes
// no input and is hidden from accessibility; the button panel above it is
// the real control.
import QtQuick

Rectangle {
    id: button

    property string text
    property font font
    property color tint

    radius: height / 2
    color: tint
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: "white"
    }
}
