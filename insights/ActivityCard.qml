// The activity section: the window's dictated time and the current streak
// (hovering the streak lights only its days) above the heatmap.
import QtQuick
import Veltrin.Insights

StatisticsSection {
    id: activity

    required property InsightsPage page
    // The page eases into a newly selected day.
    property bool easingDay: false

    title: qsTr("Activity")
    detail: qsTr("Last 12 months")
    tint: page?.accent ?? "transparent"

    Item {
        width: activity.width
        height: column.height + 12 + 14

        Column {
            id: column
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 10

            Item {
                width: column.width
                height: Math.max(timeMetric.height, streakMetric.height)

                StatisticsMetric {
                    id: timeMetric
                    value: activity.page?.windowTime ?? ""
                    number: activity.page?.windowSeconds ?? 0
                    label: qsTr("across your apps")
                }
                StatisticsMetric {
                    id: streakMetric
                    anchors.right: parent.right
                    value: activity.page?.streakText ?? ""
                    number: activity.page?.streak ?? 0
                    label: qsTr("day streak")

                    HoverHandler {
                        onHoveredChanged: activity.page.streakHovered = hovered
                    }
                }
            }
            ActivityHeatmap {
                width: column.width
                model: activity.page?.heatmap ?? null
                tooltips: activity.page?.tooltips ?? null
                easingDay: activity.easingDay
            }
        }
    }
}
