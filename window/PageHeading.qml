// The page title in the window's band: 36 points high, 12 points in,
// vertically centred; absent on the history page, and then hidden from
// assistive technology.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Item {
    id: heading

    property string title

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 36
    Accessible.ignored: title.length === 0

    Surface {
        id: surface
    }
    Text {
        id: label
        objectName: "title"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        text: heading.title
        textFormat: Text.PlainText
        font: Motion.typeFont(15, Font.DemiBold)
        color: surface.label
        Accessible.role: Accessible.Heading
        Accessible.name: heading.title
    }
}
