// The window's own pop-up chooser: a capsule showing the chosen name (with
// its dot) and a chevron; a press opens the list under it, or above it when
// there is no room below. The list is as wide as its widest row, at most 320
// high, then scrolls; Up, Down and Return choose, Escape or a press outside
// closes it.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window.Controls

Rectangle {
    id: dropdown

    required property DropdownModel model
    property color tint: "#ff2d55"
    property real maximumTextWidth: 200
    readonly property alias popup: popup

    implicitWidth: line.implicitWidth + 2 * 10
    implicitHeight: 22
    width: implicitWidth
    height: 22
    radius: height / 2
    color: surface.control

    Accessible.role: Accessible.ComboBox
    Accessible.name: shown.text

    Surface {
        id: surface
    }

    Row {
        id: line
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            visible: dropdown.model.showsDot
            width: 8
            height: 8
            radius: 4
            color: dropdown.model.shownDot
        }
        Text {
            id: shown
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, dropdown.maximumTextWidth)
            text: dropdown.model.shownName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Motion.typeFont(12, Font.Normal)
            color: surface.label
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Motion.symbol("chevron.down")
            textFormat: Text.PlainText
            font: Motion.symbolFont(12)
            color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: dropdown.model.open()
    }

    Popup {
        id: popup

        readonly property real below: dropdown.height + 4
        readonly property real roomBelow: dropdown.Window.height - dropdown.mapToItem(null, 0, below).y

        visible: dropdown.model.isOpen
        y: height <= roomBelow ? below : -height - 4
        // Kept inside the window when the control sits near its right edge.
        x: Math.min(0, dropdown.Window.width - dropdown.mapToItem(null, 0, 0).x - width - 4)
        padding: 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: dropdown.model.close()
        width: list.width
        height: Math.min(320, list.height + 2 * 8)

        background: Rectangle {
            radius: 8
            color: surface.page
            border.width: 1
            border.color: surface.rim
        }

        contentItem: Flickable {
            clip: true
            contentWidth: list.width
            contentHeight: list.height + 2 * 8
            boundsBehavior: Flickable.StopAtBounds
            focus: true
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            Keys.onUpPressed: dropdown.model.move(-1)
            Keys.onDownPressed: dropdown.model.move(1)
            Keys.onReturnPressed: dropdown.model.choose()
            Keys.onEnterPressed: dropdown.model.choose()

            Column {
                id: list
                y: 8
                width: widest.value

                QtObject {
                    id: widest
                    property real value: 0
                }

                Repeater {
                    id: rows
                    model: dropdown.model
                    onItemAdded: (index, item) => widest.value = Math.max(widest.value, item.implicitWidth)

                    DropdownRow {
                        width: list.width
                        tint: dropdown.tint
                        dotColumn: dropdown.model.dotColumn
                        highlighted: index === dropdown.model.highlighted
                        onPicked: dropdown.model.pick(index)
                    }
                }
            }
        }
    }
}
