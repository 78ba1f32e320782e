// The twelve-month activity grid: the painted days, the outlines of today,
// the selected day and the active day, the hovered day's square as the day
// tooltip's target, the keyboard cursor (arrows move, Return filters by day,
// Escape clears the pointer's and the cursor's day) and one accessible
// element with the "Filter by day" action. While the page eases into a newly
// selected day, the outline of a day that is no longer marked fades out where
// it stood, and that of a newly marked day fades in.
import QtQuick
import Veltrin.Insights

Item {
    id: heatmap

    required property HeatmapModel model
    required property TooltipHost tooltips
    // The page eases into a newly selected day.
    property bool easingDay: false
    // The marks as last drawn, to find the ones a change leaves behind.
    property var drawnMarks: []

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
    onEasingDayChanged: {
        if (!easingDay)
            leaving.clear()
    }
    onModelChanged: drawnMarks = copied(model?.marks ?? [])
    Component.onCompleted: drawnMarks = copied(model?.marks ?? [])
    // A list read from the model follows the model; the drawn marks are a copy.
    function copied(marks) {
        return Array.from(marks, mark => ({ index: mark.index, opacity: mark.opacity }))
    }
    Connections {
        target: heatmap.model
        function onMarksChanged() {
            const marks = heatmap.model.marks
            if (heatmap.easingDay) {
                const drawn = heatmap.drawnMarks
                for (const mark of drawn) {
                    if (!marks.some(other => other.index === mark.index)) {
                        const cell = heatmap.model.cellRect(mark.index, heatmap.width)
                        leaving.append({ cellX: cell.x, cellY: cell.y, side: cell.width, fromOpacity: mark.opacity })
                    }
                }
                marks.forEach((mark, slot) => {
                    if (!drawn.some(other => other.index === mark.index))
                        outlines.itemAt(slot).appear()
                })
            }
            heatmap.drawnMarks = heatmap.copied(marks)
        }
    }
    ListModel {
        id: leaving
    }
    Repeater {
        model: leaving
        delegate: Rectangle {
            id: ghost
            required property real cellX
            required property real cellY
            required property real side
            required property real fromOpacity
            objectName: "leavingOutline"
            x: ghost.cellX - 0.5
            y: ghost.cellY - 0.5
            width: ghost.side + 1
            height: ghost.side + 1
            radius: 2.5
            color: "transparent"
            border.width: 1
            border.color: heatmap.model?.accent ?? "transparent"
            visible: opacity > 0
            NumberAnimation on opacity {
                from: ghost.fromOpacity
                to: 0
                duration: 180
                easing.type: Easing.InOutQuad
            }
        }
    }
    Repeater {
        id: outlines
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
            // Below 1 while the outline of a newly marked day fades in.
            property real shown: 1
            objectName: "outline"
            opacity: (mark?.opacity ?? 0) * shown

            function appear() {
                fadeIn.restart()
            }
            NumberAnimation {
                id: fadeIn
                target: outline
                property: "shown"
                from: 0
                to: 1
                duration: 180
                easing.type: Easing.InOutQuad
            }
        }
    }
}
