// The tooltip of one day: "Time dictated" and the date, the day's time, and
// a row per application.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Insights

StatisticsTooltip {
    id: tooltip

    required property DayTooltipModel model
    property QtObject icons

    StatisticsStyle {
        id: looks
    }

    Column {
        width: parent.width

        Item {
            width: parent.width
            height: heading.implicitHeight
            Text {
                id: heading
                text: qsTr("Time dictated")
                textFormat: Text.PlainText
                font: Motion.typeFont(11, Font.Normal)
                color: looks.secondary
            }
            Text {
                anchors.right: parent.right
                anchors.baseline: heading.baseline
                text: tooltip.model?.dateText ?? ""
                textFormat: Text.PlainText
                font: Motion.typeFont(10, Font.Normal)
                color: looks.secondary
            }
        }
        Item {
            width: 1
            height: 3
        }
        RollingText {
            text: tooltip.model?.timeText ?? ""
            value: tooltip.model?.seconds ?? 0
            width: implicitWidth
            height: implicitHeight
            font: Motion.typeFont(24, Font.DemiBold)
            color: looks.primary
        }
        Item {
            visible: tooltip.model?.hasRows ?? false
            width: parent.width
            height: 17
            Rectangle {
                y: 10
                width: parent.width
                height: 1
                color: looks.line
            }
        }
        Repeater {
            model: tooltip.model?.rows ?? null
            delegate: AppUsageRow {
                required property var modelData
                width: tooltip.width - 28
                icons: tooltip.icons
                appId: modelData.appId
                name: modelData.name
                time: modelData.time
                seconds: modelData.seconds
                share: modelData.share
                percent: modelData.percent
                times: tooltip.model?.times ?? []
            }
        }
    }
}
