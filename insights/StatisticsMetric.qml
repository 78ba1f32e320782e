// A large figure with a small label beside it on the same baseline; an em
// dash stands for a missing figure. Never stretched; read as one text.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Insights

Item {
    id: metric

    property string value: "—"
    property real number
    property string label

    implicitWidth: figure.implicitWidth + (caption.visible ? 6 + caption.implicitWidth : 0)
    implicitHeight: figure.implicitHeight
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: metric.value + " " + metric.label

    StatisticsStyle {
        id: looks
    }

    RollingText {
        id: figure
        width: implicitWidth
        height: implicitHeight
        text: metric.value
        value: metric.number
        font: Motion.typeFont(24, Font.DemiBold)
        color: looks.primary
    }
    Text {
        id: caption
        visible: metric.label.length > 0
        anchors.left: figure.right
        anchors.leftMargin: 6
        anchors.baseline: figure.baseline
        text: metric.label
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        font: Motion.typeFont(10, Font.Normal)
        color: looks.secondary
    }
}
