// A status label: an optional 7-point dot (pulsing while busy, tint when
// the status holds, faint when it does not) 6 points before the text, in a
// capsule 22 high, 10 points of padding on each side.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window.Controls

Rectangle {
    id: tag

    property string text
    property var done: undefined
    property bool busy: false
    property color tint: "#ff2d55"
    // 0 at full size, 1 dimmed and shrunk, while the dot pulses.
    property real pulse: 0

    implicitWidth: row.implicitWidth + 2 * 10
    implicitHeight: 22
    width: implicitWidth
    height: 22
    radius: height / 2
    color: surface.control
    // A screen reader reads the status.
    Accessible.role: Accessible.StaticText
    Accessible.name: tag.text

    Surface {
        id: surface
    }

    TagDot {
        id: dot
        done: tag.done
        busy: tag.busy
        reduceMotion: ReduceMotion.on
    }

    SequentialAnimation on pulse {
        running: dot.pulses
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 650; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 650; easing.type: Easing.InOutQuad }
        onRunningChanged: if (!running) tag.pulse = 0
    }

    Row {
        id: row
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            visible: dot.shown
            width: 7
            height: 7
            radius: 3.5
            color: dot.tinted ? tag.tint : Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.25)
            opacity: 1 - 0.65 * tag.pulse
            scale: 1 - 0.25 * tag.pulse
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tag.text
            textFormat: Text.PlainText
            font: Motion.typeFont(12, Font.Normal)
            color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
        }
    }
}
