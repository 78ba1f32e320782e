// The Debug page's Latency card: the mean start-up and recognition times of
// recent takes; its menu's "Reset" forgets them.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window
import Veltrin.Window.Controls

SettingsSection {
    id: section

    required property DebugBindings page

    heading: "Latency"

    Surface {
        id: surface
    }

    Repeater {
        model: section.page.latency
        Item {
            id: entry
            required property int index
            required property var modelData
            width: section.width
            implicitHeight: lines.implicitHeight
            Column {
                id: lines
                width: parent.width
                RowDivider {
                    visible: entry.index > 0
                }
                BriefRow {
                    width: parent.width
                    icon: entry.modelData.icon
                    title: entry.modelData.title
                    Text {
                        objectName: "latency-" + entry.modelData.title
                        text: entry.modelData.value
                        textFormat: Text.PlainText
                        font: Motion.typeFont(12, Font.Normal)
                        color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: menu.popup()
            }
        }
    }
    Menu {
        id: menu
        MenuItem {
            text: "Reset"
            onTriggered: section.page.reset()
        }
    }
}
