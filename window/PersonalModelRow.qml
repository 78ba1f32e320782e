// The personal-model card: its stage in words, its progress as a tag and a
// bar, the improvement with its link to the reveal, and the switch; lit
// while dictation uses the personal model.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights
import Veltrin.Window
import Veltrin.Window.Controls

Card {
    id: card

    required property PersonalRow row

    objectName: "personalModel"
    lit: row.lit
    tint: row.tint

    Surface {
        id: surface
    }

    Item {
        id: line
        width: card.width
        implicitHeight: Math.max(32, texts.implicitHeight, slot.height) + 2 * 10

        Rectangle {
            x: 12
            y: 10
            width: 32
            height: 32
            radius: 8
            color: surface.control
            Text {
                anchors.centerIn: parent
                text: Motion.symbol("sparkles")
                textFormat: Text.PlainText
                font: Motion.symbolFont(15)
                color: surface.label
            }
        }
        Column {
            id: texts
            x: 56
            y: 10
            width: Math.max(0, line.width - x - 12 - slot.width - 12)
            spacing: 1
            Row {
                spacing: 5
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Personal Model"
                    textFormat: Text.PlainText
                    font: Motion.typeFont(13, Font.Normal)
                    color: surface.label
                }
                TintBadge {
                    objectName: "badge"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.row.badge !== ""
                    text: card.row.badge
                    tint: card.row.tint
                }
            }
            Text {
                objectName: "subtitle"
                visible: text !== ""
                width: parent.width
                text: card.row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Motion.typeFont(12, Font.Normal)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
            }
            Text {
                objectName: "improvement"
                visible: text !== ""
                width: parent.width
                text: card.row.improvement
                textFormat: Text.RichText
                wrapMode: Text.WordWrap
                font: Motion.typeFont(12, Font.Normal)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
                linkColor: card.row.tint
                onLinkActivated: link => card.row.openLink(link)
                HoverHandler {
                    cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }
        Item {
            id: slot
            x: line.width - 12 - width
            anchors.verticalCenter: parent.verticalCenter
            width: tag.visible ? tag.width : retry.visible ? retry.width : toggle.visible ? toggle.width : 0
            height: 22

            Tag {
                id: tag
                objectName: "tag"
                visible: card.row.control === "tag"
                text: card.row.tagText
                busy: card.row.tagBusy
                tint: card.row.tint
            }
            Pill {
                id: retry
                objectName: "retry"
                visible: card.row.control === "pill"
                work: card.row.retryPill
            }
            RowSwitch {
                id: toggle
                anchors.verticalCenter: parent.verticalCenter
                objectName: "switch"
                visible: card.row.control === "switch"
                title: "Personal Model"
                tint: card.row.tint
                enabled: card.row.canSwitch
                checked: card.row.isOn
                onToggled: {
                    card.row.flip(checked);
                    checked = Qt.binding(() => card.row.isOn);
                }
            }
        }
    }
    Item {
        width: card.width
        height: card.row.hasBar ? 4 + 12 - 2 : 0
        visible: card.row.hasBar
        RowBar {
            objectName: "bar"
            x: 56
            y: -2
            width: parent.width - 56 - 12
            fraction: card.row.barFraction
            tint: card.row.tint
        }
    }
}
