// One line of the day tooltip: icon, name, the share and the time, the two
// figure columns as wide as the widest of their kind so the rows line up.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Insights

Item {
    id: row

    property QtObject icons
    property string appId
    property string name
    property string time
    property real seconds
    property real share
    property string percent
    property var times: []

    height: 26

    StatisticsStyle {
        id: looks
    }

    ApplicationIcon {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        size: 19
        icons: row.icons
        appId: row.appId
    }
    Text {
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.right: percentColumn.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Motion.typeFont(11, Font.Normal)
        color: looks.primary
    }
    Item {
        id: percentColumn
        anchors.right: timeColumn.left
        anchors.rightMargin: 8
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
            anchors.right: parent.right
            width: implicitWidth
            height: implicitHeight
            text: row.percent
            value: row.share
            font: Motion.typeFont(9, Font.Normal)
            color: looks.secondary
        }
    }
    Item {
        id: timeColumn
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: widest.width
        height: widest.height
        Column {
            id: widest
            visible: false
            Repeater {
                model: row.times
                delegate: Text {
                    required property string modelData
                    text: modelData
                    font: Motion.typeFont(11, Font.Normal)
                }
            }
        }
        RollingText {
            anchors.right: parent.right
            width: implicitWidth
            height: implicitHeight
            text: row.time
            value: row.seconds
            font: Motion.typeFont(11, Font.Normal)
            color: looks.primary
        }
    }
}
