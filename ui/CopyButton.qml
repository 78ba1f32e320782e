// A small "Copy" button on the control surface that reads "Copied" while
// `copied`, as wide as the longer word so it never jumps.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Rectangle {
    id: button

    property bool copied: false
    // What the button copies, for assistive technologies ("Copy invite link").
    property string accessibleName: "Copy"

    signal activated()

    width: reserve.implicitWidth + 20
    height: 22
    radius: 6
    color: surface.control
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: button.activated()

    Surface {
        id: surface
    }
    Text {
        id: reserve
        visible: false
        text: "Copied"
        font: Motion.typeFont(12, Font.Normal)
    }
    Text {
        anchors.centerIn: parent
        text: button.copied ? "Copied" : "Copy"
        textFormat: Text.PlainText
        font: Motion.typeFont(12, Font.Normal)
        color: surface.label
    }
    TapHandler {
        onTapped: button.activated()
    }
}
