// An offer in the chin: the heading over the title, and the button at the
// right end of the row. The button is only its picture; the overlay's button
// panel above it takes the clicks.
import QtQuick
import Veltrin.Overlay.Light

Item {
    id: lines

    required property NotchChinState chinState
    property color tint
    property real glint: 0

    width: chinState.rowWidth
    height: Math.max(texts.implicitHeight, button.height)

    Column {
        id: texts
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        NotchHeading {
            anchors.horizontalCenter: parent.horizontalCenter
            width: implicitWidth
            height: implicitHeight
            text: lines.chinState.heading
            tint: lines.tint
            glint: lines.glint
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: lines.chinState.title
            textFormat: Text.PlainText
            font: lines.chinState.offerFont
            color: Qt.rgba(1, 1, 1, 0.92)
        }
    }

    NotchOfferButton {
        id: button
        x: lines.width - width
        anchors.verticalCenter: parent.verticalCenter
        width: lines.chinState.buttonWidth
        height: 26
        text: lines.chinState.button
        font: lines.chinState.offerFont
        tint: lines.tint
        opacity: lines.chinState.buttonOpacity
    }
}
