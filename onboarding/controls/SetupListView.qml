// A SetupList drawn: rows 16 apart under 28 points of padding, at least 218
// high unless plain; each row a tinted mark (symbol, spinner or check), the
// title with its badge, and, on the current row only, the explanation and
// the action (a 72 × 28 primary button or the percentage). The current row
// changes with a 0.3 s ease-in-out glide (at once under reduced motion).
import QtQuick
import QtQuick.Controls.Basic as Basic
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding.Controls

Item {
    id: view

    required property SetupList list
    property color tint: "#ff2d55"
    property bool reduceMotion: ReduceMotion.on
    readonly property int duration: reduceMotion ? 0 : 300

    implicitHeight: Math.max(list.minimumHeight, column.y + column.height)

    Surface {
        id: surface
    }
    readonly property color primary: surface.label
    readonly property color secondary: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.6)
    readonly property color quaternary: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.1)

    RowHighlight {
        objectName: "highlight"
        anchors.fill: column
        rows: repeater
        under: view.list.washUnder
        shown: view.list.washShown
        tint: view.tint

        Behavior on opacity { NumberAnimation { duration: view.duration } }
    }

    Column {
        id: column
        y: 28
        width: parent.width
        spacing: 16

        Repeater {
            id: repeater
            model: view.list

            Item {
                id: row
                objectName: "row" + index

                required property int index
                required property string title
                required property string subtitle
                required property string icon
                required property string badge
                required property bool working
                required property bool active
                required property real symbolOpacity
                required property real spinnerOpacity
                required property real checkOpacity
                required property string action
                required property string buttonText
                required property string progressText
                required property string accessibleName
                required property string accessibleValue

                width: column.width
                // The open explanation's height animates; the row follows it.
                height: words.height

                Accessible.role: Accessible.ListItem
                Accessible.name: row.accessibleName
                Accessible.description: row.accessibleValue

                Column {
                    id: words
                    width: parent.width - (view.list.plain ? 0 : 84)

                    Row {
                        spacing: 12
                        height: Math.max(20, heading.implicitHeight)

                        Item {
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter

                            Text {
                                objectName: "symbol"
                                anchors.centerIn: parent
                                text: Motion.symbol(row.icon)
                                textFormat: Text.PlainText
                                font: Motion.symbolFont(16)
                                color: view.tint
                                opacity: row.symbolOpacity
                            }
                            Basic.BusyIndicator {
                                objectName: "spinner"
                                anchors.centerIn: parent
                                width: 16
                                height: 16
                                running: row.spinnerOpacity > 0
                                visible: row.working
                                opacity: row.spinnerOpacity
                            }
                            Text {
                                objectName: "check"
                                anchors.centerIn: parent
                                text: Motion.symbol("checkmark.circle.fill")
                                textFormat: Text.PlainText
                                font: Motion.symbolFont(16)
                                color: view.tint
                                opacity: row.checkOpacity
                            }
                        }

                        Row {
                            id: heading
                            spacing: 8
                            anchors.verticalCenter: parent.verticalCenter

                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.title
                                textFormat: Text.PlainText
                                font: Motion.typeFont(15, Font.Medium)
                                color: view.primary
                            }
                            Rectangle {
                                objectName: "badge"
                                visible: row.badge.length > 0
                                anchors.verticalCenter: parent.verticalCenter
                                width: badgeText.implicitWidth + 14
                                height: badgeText.implicitHeight + 4
                                radius: height / 2
                                color: view.quaternary

                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: row.badge
                                    textFormat: Text.PlainText
                                    font: Motion.typeFont(11, Font.Medium)
                                    color: view.secondary
                                }
                                HoverHandler { id: badgeHover }
                                Basic.ToolTip.visible: badgeHover.hovered
                                Basic.ToolTip.text: "Lip reading understands English only for now. Out loud works in all your languages."
                            }
                        }
                    }

                    Item {
                        width: parent.width
                        height: row.active ? sentence.implicitHeight + 4 : 0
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
                            color: view.secondary
                            opacity: row.active ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: view.duration } }
                        }
                    }
                }

                Item {
                    objectName: "action"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 72
                    height: 28
                    visible: opacity > 0
                    opacity: row.active ? 1 : 0
                    enabled: row.active
                    Behavior on opacity { NumberAnimation { duration: view.duration } }

                    PrimaryButton {
                        objectName: "button"
                        anchors.fill: parent
                        visible: row.action === "button"
                        text: row.buttonText
                        tint: view.tint
                        onClicked: view.list.act(row.index)
                    }
                    Text {
                        objectName: "progress"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.action === "progress"
                        text: row.progressText
                        textFormat: Text.PlainText
                        font: Motion.typeFont(12, Font.Medium)
                        color: view.secondary
                    }
                }
            }
        }
    }
}
