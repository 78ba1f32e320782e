// A compact row for lists of figures: the symbol in a 20-point frame, the
// title and the control at the trailing edge; 12 points of padding at the
// sides, 8 above and below.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Item {
    id: row

    property string icon
    property string title
    default property alias control: slot.data

    implicitWidth: 12 + 20 + 12 + titleText.implicitWidth + 12 + slot.width + 12
    implicitHeight: Math.max(20, titleText.implicitHeight, slot.height) + 2 * 8

    Surface {
        id: surface
    }

    Text {
        id: symbol
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: Motion.symbol(row.icon)
        textFormat: Text.PlainText
        font: Motion.symbolFont(15)
        color: surface.label
    }
    Text {
        id: titleText
        x: 12 + 20 + 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        textFormat: Text.PlainText
        font: Motion.typeFont(13, Font.Normal)
        color: surface.label
    }
    Item {
        id: slot
        x: Math.max(row.width - 12 - width, titleText.x + titleText.width + 12)
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
