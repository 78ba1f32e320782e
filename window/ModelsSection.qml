// The Debug page's Models card: delete every model, the speech-model
// override, and one row per model with its state, download and delete.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window
import Veltrin.Window.Controls

SettingsSection {
    id: section

    required property DebugBindings page

    heading: "Models"

    SettingsRow {
        width: section.width
        icon: "cube.box"
        title: "Models"
        subtitle: "Every model and the programs compiled from them."
        tint: section.tint
        Pill {
            objectName: "deleteModels"
            work: section.page.deletePill
            enabled: !section.page.modelsBusy
        }
    }
    RowDivider {
    }
    SettingsRow {
        width: section.width
        icon: "arrow.triangle.branch"
        title: "Speech Model"
        subtitle: "Unless set, by language."
        tint: section.tint
        Dropdown {
            objectName: "override"
            model: section.page.override
            tint: section.tint
        }
    }
    Repeater {
        model: section.page.models
        Item {
            id: entry
            required property DebugModelRow modelData
            width: section.width
            implicitHeight: lines.implicitHeight
            Column {
                id: lines
                width: parent.width
                RowDivider {
                }
                SettingsRow {
                    objectName: "model-" + entry.modelData.title
                    width: parent.width
                    icon: entry.modelData.icon
                    title: entry.modelData.title
                    subtitle: entry.modelData.subtitle
                    tint: section.tint
                    Item {
                        width: entry.modelData.control === "pill" ? pill.width : tag.width
                        height: 22
                        Pill {
                            id: pill
                            visible: entry.modelData.control === "pill"
                            work: entry.modelData.downloadPill
                        }
                        Tag {
                            id: tag
                            visible: entry.modelData.control === "tag"
                            text: entry.modelData.text
                            done: entry.modelData.done
                            tint: section.tint
                        }
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                enabled: entry.modelData.deletable
                onClicked: menu.popup()
            }
            Menu {
                id: menu
                MenuItem {
                    id: deleteItem
                    objectName: "deleteModel"
                    text: "Delete"
                    enabled: !section.page.modelsBusy
                    onTriggered: entry.modelData.remove()
                    contentItem: Row {
                        spacing: 6
                        Text {
                            objectName: "symbol"
                            anchors.verticalCenter: parent.verticalCenter
                            text: Motion.symbol("trash")
                            textFormat: Text.PlainText
                            font: Motion.symbolFont(14)
                            color: label.color
                        }
                        Text {
                            id: label
                            anchors.verticalCenter: parent.verticalCenter
                            text: deleteItem.text
                            font: deleteItem.font
                            color: deleteItem.highlighted ? deleteItem.palette.highlightedText : deleteItem.palette.text
                        }
                    }
                }
            }
        }
    }
}
