// The consent strip's small check box: a 14-point rounded box (white, or
// #3A3A3C in the dark appearance, with a faint rim) under a tinted check that
// scales from 0.6 to 1 while it fades in over 0.15 s (at once under reduced
// motion). A click taps and asks for the other state through `toggled`; the
// owner of the value flips `on`. The user gives the accessible name.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Onboarding.Controls

Item {
    id: box

    property bool on: false
    property color tint: "#ff2d55"
    property Feedback feedback: null
    property bool reduceMotion: ReduceMotion.on
    readonly property color boxColor: Appearance.dark ? "#3a3a3c" : "white"
    signal toggled(bool on)

    implicitWidth: 14
    implicitHeight: 15

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: box.on
    Accessible.description: box.on ? "On" : "Off"
    Accessible.onToggleAction: area.clicked(null)
    Accessible.onPressAction: area.clicked(null)

    Rectangle {
        objectName: "box"
        y: 1
        width: 14
        height: 14
        radius: 4
        color: box.boxColor
        border.width: 0.6
        border.color: Qt.rgba(Appearance.dark ? 1 : 0, Appearance.dark ? 1 : 0, Appearance.dark ? 1 : 0, 0.25)
    }

    Rectangle {
        objectName: "check"
        y: 1
        width: 14
        height: 14
        radius: 4
        color: box.tint
        opacity: box.on ? 1 : 0
        scale: box.on ? 1 : 0.6

        Text {
            anchors.centerIn: parent
            text: Motion.symbol("checkmark")
            textFormat: Text.PlainText
            font: Motion.symbolFont(8.5)
            color: "white"
        }

        Behavior on opacity {
            enabled: !box.reduceMotion
            NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }
        }
        Behavior on scale {
            enabled: !box.reduceMotion
            NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: -4
        onClicked: {
            if (box.feedback)
                box.feedback.tap()
            box.toggled(!box.on)
        }
    }
}
