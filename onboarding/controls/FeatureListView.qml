// A FeatureList drawn: the three features 16 apart under 26 points of
// padding, the selected one open with its explanation and highlighted, a
// hover background under another row the pointer is on. A click on a row
// selects it (the list taps); the highlight glides there over 0.3 s.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding.Controls

Item {
    id: view

    required property FeatureList list
    property color tint: "#ff2d55"
    property bool reduceMotion: ReduceMotion.on
    readonly property int duration: reduceMotion ? 0 : 300

    implicitHeight: column.y + column.height

    Surface {
        id: surface
    }

    RowHighlight {
        objectName: "highlight"
        anchors.fill: column
        rows: repeater
        under: view.list.selected
        tint: view.tint
    }

    Column {
        id: column
        y: 26
        width: parent.width
        spacing: 16

        Repeater {
            id: repeater
            model: view.list

            Item {
                id: row
                objectName: "feature" + index

                required property int index
                required property string title
                required property string subtitle
                required property string icon
                required property bool on
                required property real hoverOpacity
                required property string accessibleName

                width: column.width
                // The open explanation's height animates; the row follows it.
                height: words.height

                Accessible.role: Accessible.Button
                Accessible.name: row.accessibleName
                Accessible.selectable: true
                Accessible.selected: row.on
                Accessible.onPressAction: view.list.click(row.index)

                Rectangle {
                    objectName: "hover"
                    x: -12
                    y: -8
                    width: parent.width + 24
                    height: parent.height + 16
                    radius: 12
                    color: surface.hover
                    opacity: row.hoverOpacity
                }

                Column {
                    id: words
                    width: parent.width

                    Row {
                        spacing: 12
                        height: Math.max(20, title.implicitHeight)

                        Item {
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                anchors.centerIn: parent
                                text: Motion.symbol(row.icon)
                                textFormat: Text.PlainText
                                font: Motion.symbolFont(16)
                                color: view.tint
                            }
                        }
                        Text {
                            id: title
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.title
                            textFormat: Text.PlainText
                            font: Motion.typeFont(15, Font.Medium)
                            color: surface.label
                        }
                    }

                    Item {
                        width: parent.width
                        height: row.on ? sentence.implicitHeight + 4 : 0
                        clip: true
                        Behavior on height { NumberAnimation { duration: view.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeInOut } }

                        Text {
                            id: sentence
                            objectName: "subtitle"
                            x: 30
                            y: 4
                            width: parent.width - 30
                            text: row.subtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            lineHeightMode: Text.FixedHeight
                            lineHeight: 12 * 1.2 + 1.7
                            font: Motion.typeFont(12, Font.Normal)
                            color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.6)
                            opacity: row.on ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: view.duration } }
                        }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: view.list.click(row.index)
                    onEntered: view.list.enter(row.index)
                    onExited: view.list.leave(row.index)
                }
            }
        }
    }
}
