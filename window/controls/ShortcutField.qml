// The dictation shortcut's control: its keys as this desktop names them; a
// press starts recording ("Press shortcut"), a second press ends it with the
// shortcut unchanged, and so does the field going away. A key the recorder
// refuses shakes the chip, or blinks its rim where motion is reduced.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window.Controls

Item {
    id: field

    required property ShortcutRecording recorder

    implicitWidth: field.recorder.recording ? pressing.width : idle.width
    implicitHeight: 22
    width: implicitWidth
    height: 22

    Accessible.role: Accessible.Button
    Accessible.name: field.recorder.recording ? pressingText.text : idleText.text

    Component.onDestruction: field.recorder.stop()
    onVisibleChanged: if (!visible) field.recorder.stop()

    Surface {
        id: surface
    }

    Rectangle {
        id: idle
        visible: !field.recorder.recording
        width: idleText.implicitWidth + 2 * 10
        height: 22
        radius: 6
        color: surface.control

        Text {
            id: idleText
            anchors.centerIn: parent
            text: field.recorder.display
            textFormat: Text.PlainText
            font: Motion.typeFont(12, Font.Normal)
            color: surface.label
        }
        MouseArea {
            anchors.fill: parent
            onClicked: field.recorder.start()
        }
    }
    Connections {
        target: field.recorder
        function onRefused() {
            if (ReduceMotion.on)
                blink.restart()
            else
                shake.restart()
        }
    }
    SequentialAnimation {
        id: shake
        objectName: "refusalShake"
        NumberAnimation { target: nudge; property: "x"; to: -4; duration: 45; easing.type: Easing.OutQuad }
        NumberAnimation { target: nudge; property: "x"; to: 4; duration: 70; easing.type: Easing.InOutQuad }
        NumberAnimation { target: nudge; property: "x"; to: -2; duration: 60; easing.type: Easing.InOutQuad }
        NumberAnimation { target: nudge; property: "x"; to: 0; duration: 45; easing.type: Easing.InQuad }
    }
    SequentialAnimation {
        id: blink
        objectName: "refusalBlink"
        PropertyAction { target: pressing; property: "flashing"; value: true }
        PauseAnimation { duration: 220 }
        PropertyAction { target: pressing; property: "flashing"; value: false }
    }

    Rectangle {
        id: pressing
        objectName: "pressing"
        property bool flashing: false
        visible: field.recorder.recording
        width: pressingText.implicitWidth + 2 * 8
        height: 20
        anchors.verticalCenter: parent.verticalCenter
        radius: 5
        color: surface.page
        border.width: 1
        border.color: pressing.flashing ? surface.label : surface.rim
        transform: Translate { id: nudge }

        Text {
            id: pressingText
            anchors.centerIn: parent
            text: "Press shortcut"
            textFormat: Text.PlainText
            font: Motion.typeFont(11, Font.Normal)
            color: surface.label
        }
        MouseArea {
            anchors.fill: parent
            onClicked: field.recorder.stop()
        }
    }
}
