// The standard row of a settings card: an optional 32-point symbol tile, the
// title with an optional badge over an optional subtitle, and the control at
// the trailing edge. At least 52 high (32 plus 10 above and below), 12
// points of padding at the sides; the text keeps its room before the control
// gives way, and the gap before the control never shrinks below 12.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Item {
    id: row

    property string icon
    property string title
    property string subtitle
    property string badge
    property color tint: "#ff2d55"
    default property alias control: slot.data
    readonly property alias textColumn: column
    readonly property alias controlSlot: slot
    readonly property bool hasTile: row.icon !== ""

    readonly property real leading: 12 + (hasTile ? 32 + 12 : 0)
    readonly property real available: row.width - leading - 12 - slot.width - 12

    implicitWidth: leading + column.implicitWidth + 12 + slot.width + 12
    implicitHeight: Math.max(32, column.implicitHeight, hasTile ? 32 : 0, slot.height) + 2 * 10

    Surface {
        id: surface
    }

    Rectangle {
        id: tile
        visible: row.hasTile
        x: 12
        y: 10
        width: 32
        height: 32
        radius: 8
        color: surface.control

        Text {
            anchors.centerIn: parent
            text: Motion.symbol(row.icon)
            textFormat: Text.PlainText
            font: Motion.symbolFont(15)
            color: surface.label
        }
    }

    Column {
        id: column
        x: row.leading
        y: row.hasTile ? 10 : (row.height - height) / 2
        width: Math.max(titleLine.implicitWidth,
                        Math.min(Math.max(titleLine.implicitWidth, subtitleText.implicitWidth), row.available))
        spacing: 1

        Row {
            id: titleLine
            spacing: 5

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                textFormat: Text.PlainText
                font: Motion.typeFont(13, Font.Normal)
                color: surface.label
            }
            TintBadge {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.badge !== ""
                text: row.badge
                tint: row.tint
            }
        }
        Text {
            id: subtitleText
            visible: row.subtitle !== ""
            width: Math.min(implicitWidth, column.width)
            text: row.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Motion.typeFont(12, Font.Normal)
            color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
        }
    }

    Item {
        id: slot
        x: Math.max(row.width - 12 - width, column.x + column.width + 12)
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
