// One card of the overview: the title (and the hovered day's date), the
// figure, and the 34-point chart of the last 30 days below it.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Insights

Card {
    id: overviewCard

    required property MetricCard metric
    property color accent
    property string chartName

    tint: accent
    Accessible.role: Accessible.StaticText
    Accessible.name: (overviewCard.metric?.title ?? "")
    Accessible.description: (overviewCard.metric?.valueText ?? "")

    StatisticsStyle {
        id: looks
    }

    Item {
        width: overviewCard.width
        height: 11 + titleRow.height + 3 + figure.height + 3 + 5 + 34 + 12

        Item {
            id: titleRow
            x: 14
            y: 11
            width: parent.width - 28
            height: titleText.implicitHeight
            Text {
                id: titleText
                text: (overviewCard.metric?.title ?? "")
                textFormat: Text.PlainText
                font: Motion.typeFont(11, Font.Normal)
                color: looks.secondary
                elide: Text.ElideRight
            }
            Text {
                anchors.right: parent.right
                anchors.baseline: titleText.baseline
                text: (overviewCard.metric?.dateText ?? "")
                textFormat: Text.PlainText
                font: Motion.typeFont(10, Font.Normal)
                color: looks.secondary
            }
        }
        Text {
            id: figure
            x: 14
            y: titleRow.y + titleRow.height + 3
            text: (overviewCard.metric?.valueText ?? "")
            textFormat: Text.PlainText
            font: Motion.typeFont(24, Font.DemiBold)
            color: looks.primary
        }
        MetricChart {
            objectName: overviewCard.chartName
            x: 14 - margin
            y: figure.y + figure.height + 3 + 5 - margin
            width: parent.width - 28 + 2 * margin
            height: 34 + 2 * margin
            readonly property real margin: 6
            card: overviewCard.metric
            accent: overviewCard.accent
            Accessible.ignored: true
        }
    }
}
