// Asks before video dictation goes off; either answer ends the question.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window

Dialog {
    id: confirmation

    required property SettingsBindings page

    modal: true
    anchors.centerIn: Overlay.overlay
    visible: page.window.confirmingVideoOff
    closePolicy: Popup.CloseOnEscape
    title: "Turn off video dictation?"
    onRejected: page.keepVideo()

    // In the page's appearance: the style's own colours would put light text
    // on a light dialog in the dark appearance.
    palette.window: surface.page
    palette.windowText: surface.label
    padding: 20
    topPadding: 8
    header: Label {
        text: confirmation.title
        font.bold: true
        color: surface.label
        padding: 20
        bottomPadding: 0
    }
    background: Rectangle {
        radius: 12
        color: surface.page
        border.width: 1
        border.color: surface.edge
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.3)
    }

    Surface {
        id: surface
    }

    component Answer: Button {
        id: answer
        leftPadding: 14
        rightPadding: 14
        topPadding: 5
        bottomPadding: 5
        contentItem: Text {
            text: answer.text
            font: answer.font
            color: answer.highlighted ? "white" : surface.label
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: answer.highlighted ? confirmation.page.tint : surface.tile
            opacity: answer.down ? 0.8 : 1
            border.width: answer.visualFocus ? 2 : (answer.highlighted ? 0 : 1)
            border.color: answer.visualFocus ? confirmation.page.tint : surface.edge
        }
    }

    ColumnLayout {
        spacing: 16
        Label {
            text: "Your camera will stay off. You’ll need to speak aloud."
            color: surface.label
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Answer {
                text: "Cancel"
                onClicked: confirmation.page.keepVideo()
            }
            Answer {
                objectName: "turnOff"
                text: "Turn Off"
                highlighted: true
                onClicked: confirmation.page.turnOffVideo()
            }
        }
    }
}
