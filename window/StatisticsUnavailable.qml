// The card of a failed statistics read: the notice, then "Retry", which
// reads again. Spans the width it is given, 84 points high.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights
import Veltrin.Window

Card {
    id: unavailable

    required property MainWindow mainWindow

    Surface {
        id: surface
    }
    Item {
        width: unavailable.width
        height: 84

        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Motion.symbol("exclamationmark.circle")
                font: Motion.symbolFont(15)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.55)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Insights couldn\u2019t be updated"
                textFormat: Text.PlainText
                font: Motion.typeFont(13, Font.Normal)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.55)
            }
        }
        Button {
            objectName: "retry"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Retry"
            onClicked: unavailable.mainWindow.retry()
        }
    }
}
