// The update row with the one action that fits the updater's stage.
import QtQuick
import Veltrin.Window
import Veltrin.Window.Controls

SettingsSection {
    id: updates

    required property SettingsBindings page

    heading: "Updates"
    tint: page.tint

    SettingsRow {
        width: updates.width
        icon: "arrow.down.circle"
        title: "Veltrin Updates"
        subtitle: updates.page.updateStatus
        tint: updates.tint
        Item {
            implicitWidth: updates.page.updateKind === "tag" ? tag.implicitWidth : pill.implicitWidth
            implicitHeight: Math.max(tag.implicitHeight, pill.implicitHeight)
            Tag {
                id: tag
                anchors.verticalCenter: parent.verticalCenter
                visible: updates.page.updateKind === "tag"
                text: updates.page.updateText
                tint: updates.tint
            }
            Pill {
                id: pill
                anchors.verticalCenter: parent.verticalCenter
                visible: updates.page.updateKind !== "tag"
                enabled: updates.page.updateKind === "update" || updates.page.canCheck
                work: updates.page.updatePill
            }
        }
    }
}
