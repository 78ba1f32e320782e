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

    Surface {
        id: surface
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
            Button {
                text: "Cancel"
                onClicked: confirmation.page.keepVideo()
            }
            Button {
                objectName: "turnOff"
                text: "Turn Off"
                highlighted: true
                onClicked: confirmation.page.turnOffVideo()
            }
        }
    }
}
