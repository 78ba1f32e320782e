// One row of an open Dropdown: the dot column (while any choice has a dot),
// the name with its optional detail, and a checkmark on the chosen row that
// keeps its room on the others.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Item {
    id: row

    required property int index
    required property string name
    required property string detail
    required property color dot
    required property bool checked
    property bool dotColumn: false
    property bool highlighted: false
    property color tint: "#ff2d55"

    signal picked

    implicitWidth: 14 + (dotColumn ? 8 + 12 : 0) + text.implicitWidth + 20 + check.implicitWidth + 14
    implicitHeight: text.implicitHeight + 2 * 7

    Accessible.role: Accessible.MenuItem
    Accessible.name: row.name
    Accessible.checked: row.checked

    Surface {
        id: surface
    }

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        radius: 4
        color: row.highlighted ? surface.selection : "transparent"
    }
    Rectangle {
        visible: row.dotColumn
        x: 14
        y: 7 + 5
        width: 8
        height: 8
        radius: 4
        color: row.dot
    }
    Column {
        id: text
        x: 14 + (row.dotColumn ? 8 + 12 : 0)
        y: 7
        spacing: 1

        Text {
            text: row.name
            textFormat: Text.PlainText
            font: Motion.typeFont(13, Font.Normal)
            color: surface.label
        }
        Text {
            visible: row.detail !== ""
            text: row.detail
            textFormat: Text.PlainText
            font: Motion.typeFont(12, Font.Normal)
            color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
        }
    }
    Text {
        id: check
        x: row.width - 14 - width
        y: 7
        text: Motion.symbol("checkmark")
        textFormat: Text.PlainText
        font: Motion.symbolFont(13)
        color: row.tint
        opacity: row.checked ? 1 : 0
    }
    MouseArea {
        anchors.fill: parent
        onClicked: row.picked()
    }
}
