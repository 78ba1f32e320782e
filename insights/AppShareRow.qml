// One row of the application shares: icon, name and time on the first line,
// the share bar on its track and the percentage on the second. Hovering it
// makes it the page's hovered application.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights

Item {
    id: row

    required property string appId
    required property string name
    required property string time
    required property real seconds
    required property real share
    required property string percent
    required property color barColor
    required property bool hovered
    required property bool dimmed
    required property string description
    required property AppHover appHover
    required property SharesModel sharesModel
    property QtObject icons
    property real inset: 8
    // The page eases into a newly selected day: the bar eases to its new
    // length and colour.
    property bool easingDay: false

    height: 33
    Accessible.role: Accessible.StaticText
    Accessible.name: row.description

    Surface {
        id: surface
    }
    StatisticsStyle {
        id: looks
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: row.hovered ? surface.hover : "transparent"
    }
    HoverHandler {
        onHoveredChanged: row.appHover.pointer(row.appId, hovered)
    }
    Column {
        x: row.inset
        width: row.width - 2 * row.inset
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Item {
            width: parent.width
            height: Math.max(13, nameText.implicitHeight)
            ApplicationIcon {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                size: 13
                icons: row.icons
                appId: row.appId
            }
            Text {
                id: nameText
                anchors.left: icon.right
                anchors.leftMargin: 6
                anchors.right: timeText.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Motion.typeFont(11, Font.Normal)
                color: looks.primary
            }
            RollingText {
                id: timeText
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: implicitWidth
                height: implicitHeight
                text: row.time
                value: row.seconds
                font: Motion.typeFont(11, Font.Normal)
                color: looks.primary
            }
        }
        Item {
            width: parent.width
            height: Math.max(4, percentText.implicitHeight)
            Rectangle {
                id: track
                anchors.left: parent.left
                anchors.right: percentColumn.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                height: 4
                radius: 2
                color: surface.control
                Rectangle {
                    objectName: "bar"
                    height: 4
                    radius: 2
                    width: row.sharesModel?.barWidth(row.share, track.width) ?? 0
                    color: row.barColor
                    opacity: row.dimmed ? 0.3 : 1
                    Behavior on width {
                        enabled: row.easingDay
                        NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
                    }
                    Behavior on color {
                        enabled: row.easingDay
                        ColorAnimation { duration: 180; easing.type: Easing.InOutQuad }
                    }
                    Behavior on opacity {
                        enabled: !ReduceMotion.on
                        NumberAnimation { duration: 180; easing.type: Easing.OutQuad }
                    }
                }
            }
            Item {
                id: percentColumn
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: placeholder.implicitWidth
                height: placeholder.implicitHeight
                Text {
                    id: placeholder
                    visible: false
                    text: "100%"
                    font: Motion.typeFont(9, Font.Normal)
                }
                RollingText {
                    id: percentText
                    anchors.right: parent.right
                    width: implicitWidth
                    height: implicitHeight
                    text: row.percent
                    value: row.share
                    font: Motion.typeFont(9, Font.Normal)
                    color: looks.secondary
                }
            }
        }
    }
}
