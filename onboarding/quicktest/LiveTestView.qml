// The quick test's picture: the live mouth, and over its lower part the
// line of the phrase on show with its note. Each phrase gets a line of its
// own: when the test moves on, the old line fades out and the new one rises
// in after a short wait.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding
import Veltrin.Onboarding.QuickTest

Item {
    id: view

    required property LiveTest live
    property color accent: "#ff2d55"
    property bool dark: Appearance.dark
    property bool reduceMotion: ReduceMotion.on
    property Item line: null

    width: 272
    height: 280

    LiveFacePicture {
        id: picture
        anchors.centerIn: parent
        accent: view.accent
        Component.onCompleted: view.live.picture = picture
    }

    Component {
        id: lineComponent

        Item {
            id: box

            property bool leaving: false
            property real rise: view.reduceMotion ? 0 : 6

            width: 272
            height: 280
            opacity: view.reduceMotion ? 1 : 0
            Accessible.role: Accessible.StaticText
            Accessible.name: takeLine.phrase

            function leave() {
                leaving = true
                enter.stop()
                exit.start()
            }

            SequentialAnimation {
                id: enter
                running: !view.reduceMotion
                PauseAnimation { duration: 320 }
                ParallelAnimation {
                    NumberAnimation { target: box; property: "opacity"; to: 1; duration: 350; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1] }
                    NumberAnimation { target: box; property: "rise"; to: 0; duration: 350; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1] }
                }
            }
            SequentialAnimation {
                id: exit
                NumberAnimation { target: box; property: "opacity"; to: 0; duration: view.reduceMotion ? 0 : 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeInOut }
                ScriptAction { script: box.destroy() }
            }

            Column {
                y: 213 + box.rise
                width: 272
                spacing: 8

                TakeLine {
                    id: takeLine
                    phrase: view.live.phrase
                    phase: view.live.phase
                    phaseText: view.live.phaseText
                    accent: view.accent
                    dark: view.dark
                    reduceMotion: view.reduceMotion
                    onStood: view.live.lineStood()
                }

                Item {
                    id: noteRow
                    width: 272
                    height: 21

                    property real rise: 0

                    Connections {
                        target: takeLine
                        function onNoteChanged() { noteIn.restart() }
                    }
                    ParallelAnimation {
                        id: noteIn
                        NumberAnimation { target: note; property: "opacity"; from: view.reduceMotion ? 1 : 0; to: 1; duration: view.reduceMotion ? 0 : 250; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }
                        NumberAnimation { target: noteRow; property: "rise"; from: view.reduceMotion ? 0 : 3; to: 0; duration: view.reduceMotion ? 0 : 250; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }
                    }

                    Row {
                        id: note
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: noteRow.rise
                        height: 21

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: takeLine.noteText
                            textFormat: Text.PlainText
                            font: Motion.typeFont(16, Font.DemiBold)
                            color: takeLine.noteColor
                        }
                        KeyCap {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: takeLine.noteShowsKey
                            display: view.live.key
                            height: 20
                            tint: view.accent
                            labelFont: Motion.typeFont(14, Font.DemiBold)
                        }
                    }
                }
            }
        }
    }

    function replaceLine() {
        if (view.line)
            view.line.leave()
        view.line = lineComponent.createObject(view)
    }

    Connections {
        target: view.live
        function onShownChanged() { view.replaceLine() }
    }
    Component.onCompleted: {
        view.line = lineComponent.createObject(view)
        view.line.opacity = 1
        view.line.rise = 0
    }
}
