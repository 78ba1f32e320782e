// One keyboard key (or the text of a shortcut) as a rounded cap that can be
// shown pressed; every dimension follows from the height.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Item {
    id: cap

    property string display
    property bool down: false
    property bool reduceMotion: ReduceMotion.on
    property color tint: "#ff2d55"
    property font labelFont: Motion.typeFont(13, Font.DemiBold)

    implicitWidth: label.implicitWidth + 2 * metrics.padding
    implicitHeight: 20
    width: implicitWidth
    height: implicitHeight

    KeyCapMetrics {
        id: metrics
        height: cap.height
        down: cap.down
    }
    Surface {
        id: surface
    }

    Item {
        width: cap.width
        height: cap.height
        y: metrics.drop
        Behavior on y {
            enabled: !cap.reduceMotion
            NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }
        }

        Rectangle {
            anchors.fill: parent
            radius: metrics.radius
            color: surface.control
        }
        Rectangle {
            anchors.fill: parent
            radius: metrics.radius
            color: cap.tint
            opacity: metrics.washOpacity
            Behavior on opacity {
                enabled: !cap.reduceMotion
                NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }
            }
        }
        Text {
            id: label
            anchors.centerIn: parent
            text: cap.display
            textFormat: Text.PlainText
            font: cap.labelFont
            color: metrics.labelColor
        }
    }
}
