// The sidebar entry of one page: the symbol on its tile (the lock while
// locked), the title, and the note's badge, the short one where the long one
// does not fit. The unlock crossfades the lock into the page symbol and the
// minutes into "NEW" on a 0.45 s spring (at once with reduce motion).
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window

SidebarButton {
    id: entryRow

    required property SidebarEntry entry
    property color tint: "#ff2d55"

    title: entry.title
    selected: entry.selected
    locked: entry.locked
    help: entry.help
    padding: 5
    corner: 8

    readonly property color primary: surface.label
    readonly property color secondary: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
    // 0 while locked, 1 once open: the crossfade of the unlock.
    readonly property real openness: spring.value

    Surface {
        id: surface
    }
    // Stands in its state at creation; eases only changes after it.
    property bool settled: false
    Component.onCompleted: settled = true
    SpringFollower {
        id: spring
        response: 0.45
        immediate: ReduceMotion.on || !entryRow.settled
        target: entryRow.locked ? 0 : 1
    }

    Rectangle {
        id: tile
        width: 20
        height: 20
        radius: 5
        color: surface.tile
        border.width: 0.5
        border.color: surface.rim
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined

        Text {
            anchors.centerIn: parent
            text: Motion.symbol("lock.fill")
            font: Motion.symbolFont(13)
            color: entryRow.secondary
            opacity: 1 - entryRow.openness
        }
        Text {
            anchors.centerIn: parent
            text: Motion.symbol(entryRow.entry.pageSymbol)
            font: Motion.symbolFont(13)
            color: entryRow.primary
            opacity: entryRow.openness
        }
    }
    Text {
        id: titleText
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        width: Math.min(implicitWidth, entryRow.width - 20 - 12 - tile.width - 8)
        text: entryRow.entry.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Motion.typeFont(13, entryRow.selected ? Font.DemiBold : Font.Normal)
        color: entryRow.locked ? entryRow.secondary : entryRow.primary
    }
    Item {
        id: badgeSlot
        // What is left of the row after the tile, the title and the spacing.
        readonly property real room: entryRow.width - 20 - 12 - tile.width - titleText.width - 2 * 8
        width: Math.max(0, room)
        height: 20
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined

        TintBadge {
            id: longBadge
            objectName: "longBadge"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: entryRow.entry.badge
            tint: entryRow.tint
            visible: text.length > 0 && implicitWidth <= badgeSlot.width
        }
        TintBadge {
            objectName: "shortBadge"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: entryRow.entry.shortBadge
            tint: entryRow.tint
            visible: text.length > 0 && !longBadge.visible
        }
    }
}
