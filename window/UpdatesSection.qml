// The update row with the one action that fits the updater's stage, and
// the switch of the updater's background checks.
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
    RowDivider {}
    SettingsRow {
        width: updates.width
        icon: "arrow.trianglehead.2.clockwise.rotate.90"
        title: "Check Automatically"
        subtitle: "Look for new versions in the background."
        tint: updates.tint
        RowSwitch {
            objectName: "automaticChecks"
            title: "Check for updates automatically"
            tint: updates.tint
            checked: updates.page.automaticChecks
            onToggled: {
                updates.page.automaticChecks = checked;
                checked = Qt.binding(() => updates.page.automaticChecks);
            }
        }
    }
}
