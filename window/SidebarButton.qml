// A clickable sidebar entry that opens one page: the selection wash, a hover
// wash while unlocked, no pressed look; a locked entry takes no click. It is
// a page tab for assistive technology, named by its title, selected while
// its page shows, disabled while locked, its help text the description.
import QtQuick
import QtQuick.Controls
import Veltrin.Ui

Item {
    id: button

    property string title
    property bool selected: false
    property bool locked: false
    property bool focused: false
    property string help
    property real padding: 5
    property real corner: 8
    default property alias content: row.data

    signal activated

    implicitHeight: row.implicitHeight + 2 * padding
    implicitWidth: row.implicitWidth + 12 + 20

    Surface {
        id: surface
    }

    // Hover reaches a locked entry too, for its help.
    HoverHandler {
        id: hover
    }
    ToolTip.visible: help.length > 0 && hover.hovered
    ToolTip.delay: 500
    ToolTip.text: help

    Item {
        id: tab
        objectName: "tab"
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        enabled: !button.locked

        Accessible.role: Accessible.PageTab
        Accessible.name: button.title
        Accessible.description: button.help
        Accessible.selectable: true
        Accessible.selected: button.selected
        Accessible.focusable: true
        Accessible.focused: button.focused
        Accessible.onPressAction: button.activated()

        Rectangle {
            anchors.fill: parent
            radius: button.corner
            color: button.selected ? surface.selection : hover.hovered && !button.locked ? surface.hover : "transparent"
            border.width: button.focused ? 2 : 0
            border.color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.35)
        }
        Row {
            id: row
            x: 6
            width: parent.width - 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
        TapHandler {
            onTapped: button.activated()
        }
    }
}
