// A small picture of one appearance with its name under it: split light and
// dark for System, one colour for Light and for Dark, a miniature line of
// content across it. Its own fixed colours, whatever the window's
// appearance; the chosen one has a 2-point tint border. The picture alone is
// the click target.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Column {
    id: thumbnail

    property string theme: "System"
    property bool chosen: false
    property color tint: "#ff2d55"
    readonly property color lightFill: Qt.rgba(0.71, 0.78, 0.93, 1)
    readonly property color darkFill: Qt.rgba(0.11, 0.09, 0.24, 1)
    readonly property bool darkPicture: thumbnail.theme === "Dark"
    readonly property alias picture: picture

    signal picked

    spacing: 4

    Surface {
        id: surface
    }

    Item {
        id: picture
        width: 62
        height: 37.2

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: thumbnail.darkPicture ? thumbnail.darkFill : thumbnail.lightFill
        }
        Rectangle {
            visible: thumbnail.theme === "System"
            x: parent.width / 2
            width: parent.width / 2
            height: parent.height
            radius: 6
            color: thumbnail.darkFill
        }
        Rectangle {
            visible: thumbnail.theme === "System"
            x: parent.width / 2
            width: 6
            height: parent.height
            color: thumbnail.darkFill
        }
        Rectangle {
            x: 6
            width: parent.width - 12
            height: 10
            anchors.verticalCenter: parent.verticalCenter
            radius: 3
            color: thumbnail.darkPicture ? Qt.rgba(1, 1, 1, 0.10) : "white"

            Row {
                x: 5
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 1.5
                    color: thumbnail.darkPicture ? Qt.rgba(1, 1, 1, 0.35) : Qt.rgba(0, 0, 0, 0.25)
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: picture.width - 12 - 10 - 6 - 3
                    height: 3
                    radius: 1
                    color: thumbnail.darkPicture ? Qt.rgba(1, 1, 1, 0.35) : Qt.rgba(0, 0, 0, 0.25)
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: "transparent"
            border.width: thumbnail.chosen ? 2 : 1
            border.color: thumbnail.chosen ? thumbnail.tint : surface.edge
        }
        MouseArea {
            anchors.fill: parent
            onClicked: thumbnail.picked()
        }

        Accessible.role: Accessible.RadioButton
        Accessible.name: thumbnail.theme
        Accessible.checked: thumbnail.chosen
        Accessible.onPressAction: thumbnail.picked()
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: thumbnail.theme
        textFormat: Text.PlainText
        font: Motion.typeFont(10, Font.Normal)
        color: thumbnail.chosen ? surface.label
                                : Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
    }
}
