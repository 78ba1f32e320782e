// The invite link: the address without its scheme, cut at its start so the
// code stays visible, a sweep of the accent across it on each copy, and the
// copy button that reads "Copied" for a moment.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window

Item {
    id: row

    required property InviteLink invite
    property color tint: "#ff2d55"

    objectName: "inviteRow"
    implicitHeight: 22 + 2 * 10

    Surface {
        id: surface
    }

    Text {
        id: label
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "Invite link"
        textFormat: Text.PlainText
        font: Motion.typeFont(13, Font.Normal)
        color: surface.label
    }
    TextEdit {
        id: link
        objectName: "link"
        readonly property real room: row.width - label.x - label.width - 12 - copy.width - 12 - 12
        x: copy.x - 12 - width
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(contentWidth, Math.max(0, room))
        clip: true
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        text: row.invite.shown
        horizontalAlignment: contentWidth > room ? TextEdit.AlignRight : TextEdit.AlignLeft
        font: Motion.typeFont(12, Font.Normal)
        color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)

        AccentSweep {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: link.contentWidth
            height: link.height
            text: row.invite.shown
            color: row.tint
            pixelSize: 12
            trigger: row.invite.shines
            Accessible.ignored: true
        }
    }
    CopyButton {
        id: copy
        objectName: "copy"
        x: row.width - 12 - width
        anchors.verticalCenter: parent.verticalCenter
        copied: row.invite.copied
        accessibleName: "Copy invite link"
        onActivated: row.invite.copy()
    }
}
