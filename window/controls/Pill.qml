// A small capsule button: its work's label (the title, or the doing and done
// texts while a report runs), exactly as wide as the text plus 10 points on
// each side, 22 high; it takes no press while a report runs.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window.Controls

Rectangle {
    id: pill

    required property PillWork work

    implicitWidth: label.implicitWidth + 2 * 10
    implicitHeight: 22
    width: implicitWidth
    height: 22
    radius: height / 2
    color: surface.control
    opacity: pill.enabled ? 1 : 0.45

    Behavior on width {
        enabled: !ReduceMotion.on
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }

    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.onPressAction: pill.work.press()

    Surface {
        id: surface
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: pill.work.label
        textFormat: Text.PlainText
        font: Motion.typeFont(12, Font.Normal)
        color: surface.label
    }

    MouseArea {
        anchors.fill: parent
        enabled: pill.enabled && !pill.work.saying
        onClicked: pill.work.press()
    }
}
