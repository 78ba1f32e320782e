import QtQuick
import Veltrin.Ui
import Veltrin.App.Permissions

// The trust guide's panel: a card at the bottom with an arrow, the words and
// the application's row to drag up into the settings list.
Item {
    id: plate

    readonly property color tint: palette.highlight
    Surface { id: surface }

    component AppRow: Rectangle {
        implicitHeight: 38
        radius: 8
        color: surface.page
        Row {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 10
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 22; height: 22
                source: "image://appicon/"
                sourceSize: Qt.size(22, 22)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Veltrin"
                color: surface.label
            }
        }
    }

    Rectangle {
        id: card
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: content.implicitHeight + 24 + 14
        radius: 12
        color: surface.page
        border.color: surface.edge
        border.width: 1
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(plate.tint.r, plate.tint.g, plate.tint.b, 0.06)
        }

        Column {
            id: content
            anchors.top: parent.top
            anchors.topMargin: 24
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width
            spacing: 8

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\u2191"
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: plate.tint
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Drag Veltrin up into the list"
                color: surface.label
            }
            Item {
                id: well
                width: parent.width - 20
                anchors.horizontalCenter: parent.horizontalCenter
                implicitHeight: 38 + 20
                height: implicitHeight

                AppRow {
                    id: row
                    anchors.fill: parent
                    anchors.margins: 10
                }
                TrustGrab {
                    anchors.fill: row
                }
                AppRow {
                    id: ghost
                    x: row.x; y: row.y; width: row.width; height: row.height
                    enabled: false
                    transformOrigin: Item.Center
                    ParallelAnimation {
                        running: true
                        loops: Animation.Infinite
                        NumberAnimation { target: ghost; property: "scale"; from: 1; to: 0.9; duration: 2200; easing.type: Easing.OutQuad }
                        NumberAnimation { target: ghost; property: "y"; from: row.y; to: row.y - 110; duration: 2200; easing.type: Easing.OutQuad }
                        NumberAnimation { target: ghost; property: "opacity"; from: 1; to: 0; duration: 2200; easing.type: Easing.InQuad }
                    }
                }
                Canvas {
                    anchors.fill: parent
                    onPaint: {
                        const context = getContext("2d")
                        context.reset()
                        context.strokeStyle = plate.tint
                        context.lineWidth = 1
                        context.setLineDash([4, 3])
                        context.roundedRect(0.5, 0.5, width - 1, height - 1, 10, 10)
                        context.stroke()
                    }
                }
            }
        }
    }
}
