// The twelve-month activity grid: the painted days, the outlines of today,
// the selected day and the active day, the hovered day's square as the day
// tooltip's target, the keyboard cursor (arrows move, Return filters by day,
// Escape clears the pointer's and the cursor's day) and one accessible
// element with the "Filter by day" action.
import QtQuick
import Veltrin.Insights

Item {
    id: heatmap

    required property HeatmapModel model
    required property TooltipHost tooltips

    implicitHeight: heatmap.model?.heightFor(width) ?? 0
    activeFocusOnTab: true

    onActiveFocusChanged: heatmap.model.setKeyboardFocused(activeFocus)
    Keys.onUpPressed: heatmap.model.move(-1)
    Keys.onDownPressed: heatmap.model.move(1)
    Keys.onLeftPressed: heatmap.model.move(-7)
    Keys.onRightPressed: heatmap.model.move(7)
    Keys.onReturnPressed: event => event.accepted = heatmap.model.activate()
    Keys.onEnterPressed: event => event.accepted = heatmap.model.activate()

    Accessible.role: Accessible.Slider
    Accessible.name: qsTr("Dictation activity over the last twelve months")
    Accessible.description: heatmap.model?.accessibleDescription ?? ""
    Accessible.onIncreaseAction: heatmap.model.move(1)
    Accessible.onDecreaseAction: heatmap.model.move(-1)
    Accessible.onPressAction: heatmap.model.filterByDay()

    StatisticsEscapeKey {
        active: heatmap.model?.escapable ?? false
        onDismissed: heatmap.model.dismiss()
    }
    ActivityCanvas {
        anchors.fill: parent
        model: heatmap.model
    }
    TooltipAnchor {
        readonly property rect cell: heatmap.model?.cellRect(heatmap.model.hoveredIndex, heatmap.width) ?? Qt.rect(0, 0, 0, 0)
        x: cell.x
        y: cell.y
        width: cell.width
        height: cell.height
        host: heatmap.tooltips
        day: heatmap.model?.hovered ?? new Date(NaN)
        active: heatmap.model?.hovering ?? false
    }
    Repeater {
        model: 3 // today, the selected day and the active day at most
        delegate: Rectangle {
            id: outline
            required property int index
            readonly property var mark: heatmap.model?.marks[index] ?? null
            readonly property rect cell: mark ? heatmap.model.cellRect(mark.index, heatmap.width) : Qt.rect(0, 0, 0, 0)
            visible: mark !== null
            x: cell.x - 0.5
            y: cell.y - 0.5
            width: cell.width + 1
            height: cell.height + 1
            radius: 2.5
            color: "transparent"
            border.width: 1
            border.color: heatmap.model?.accent ?? "transparent"
            opacity: mark?.opacity ?? 0
        }
    }
}
