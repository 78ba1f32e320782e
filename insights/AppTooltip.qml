// The tooltip of one application: its name, its all-time time and share,
// and its last four weeks as bars.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Insights

StatisticsTooltip {
    id: tooltip

    required property AppTooltipModel model
    property QtObject icons

    StatisticsStyle {
        id: looks
    }

    Column {
        width: parent.width

        Item {
            width: parent.width
            height: 27 + 12
            ApplicationIcon {
                id: icon
                size: 27
                icons: tooltip.icons
                appId: tooltip.model?.appId ?? ""
            }
            Column {
                anchors.left: icon.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: icon.verticalCenter
                spacing: 3
                Text {
                    width: parent.width
                    text: tooltip.model?.name ?? ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Motion.typeFont(12, Font.Medium)
                    color: looks.primary
                }
                Text {
                    text: qsTr("All time")
                    textFormat: Text.PlainText
                    font: Motion.typeFont(9, Font.Normal)
                    color: looks.secondary
                }
            }
        }
        Item {
            width: parent.width
            height: 5 + figure.height + 13
            RollingText {
                id: figure
                y: 5
                width: implicitWidth
                height: implicitHeight
                text: tooltip.model?.timeText ?? ""
                value: tooltip.model?.seconds ?? 0
                font: Motion.typeFont(24, Font.DemiBold)
                color: looks.primary
            }
            RollingText {
                anchors.right: parent.right
                anchors.bottom: figure.bottom
                anchors.bottomMargin: 4
                width: implicitWidth
                height: implicitHeight
                text: tooltip.model?.shareText ?? ""
                value: tooltip.model?.share ?? 0
                font: Motion.typeFont(11, Font.Normal)
                color: looks.secondary
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: looks.line
            }
        }
        Item {
            width: parent.width
            height: 12 + 35
            Accessible.ignored: true
            Row {
                id: chart
                y: 12
                height: 35
                spacing: 3
                readonly property real bar: (parent.width - 3 * 27) / 28
                Repeater {
                    model: tooltip.model?.bars ?? null
                    delegate: Rectangle {
                        required property real modelData
                        anchors.bottom: parent.bottom
                        width: chart.bar
                        height: modelData
                        radius: 2
                        color: tooltip.model?.barColor ?? "transparent"
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: 7 + last.implicitHeight
            Text {
                y: 7
                text: qsTr("Last 4 weeks")
                textFormat: Text.PlainText
                font: Motion.typeFont(8, Font.Normal)
                color: looks.secondary
            }
            Text {
                id: last
                y: 7
                anchors.right: parent.right
                text: qsTr("Today")
                textFormat: Text.PlainText
                font: Motion.typeFont(8, Font.Normal)
                color: looks.secondary
            }
        }
    }
}
