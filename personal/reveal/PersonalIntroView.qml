// The reveal of a ready personal model: its screens on a flow page with the
// accent glow, one at a time (the incoming one rising 6 points as it fades
// in, the outgoing one fading out), and the footer: the progress strip, "Not
// now" on the last screen and the primary button. Everything shown comes
// from its PersonalIntro; this page only binds and forwards presses.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding.Controls
import Veltrin.Personal.Reveal

FlowPage {
    id: view

    required property PersonalIntro intro

    glow: 1
    accent: intro.accent

    Binding {
        target: view.intro
        property: "dark"
        value: Appearance.dark
    }
    Binding {
        target: view.intro
        property: "reduceMotion"
        value: ReduceMotion.on
    }

    RevealWindow {
        id: reveal
        window: view.Window.window
    }

    Component.onCompleted: {
        intro.appeared()
        if (layout)
            layout.pin(true)
        reveal.centre()
    }
    Component.onDestruction: {
        intro.disappeared()
        if (layout)
            layout.pin(false)
    }

    // The page's clock: the window's frames, or two ticks a second with
    // reduced motion; none while the screen rests.
    FrameAnimation {
        running: view.intro.frames
        onTriggered: view.intro.tick()
    }
    Timer {
        interval: 500
        repeat: true
        running: view.intro.slowTicks
        onTriggered: view.intro.tick()
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: view.intro.returnPresses
        onActivated: view.intro.primary()
    }

    component Turn: Item {
        id: turn

        property bool current: false

        width: parent.width
        height: parent.height
        opacity: 0
        y: 6
        visible: opacity > 0

        states: State {
            name: "current"
            when: turn.current
            PropertyChanges {
                target: turn
                opacity: 1
                y: 0
            }
        }
        transitions: [
            Transition {
                to: "current"
                enabled: view.intro.turning
                SequentialAnimation {
                    PauseAnimation { duration: 60 }
                    NumberAnimation { properties: "opacity,y"; duration: 300; easing.type: Easing.OutCubic }
                }
            },
            Transition {
                from: "current"
                enabled: view.intro.turning
                SequentialAnimation {
                    NumberAnimation { property: "opacity"; duration: 180; easing.type: Easing.InCubic }
                    PropertyAction { property: "y" }
                }
            }
        ]
    }

    Turn {
        objectName: "takes"
        current: view.intro.takesShown
        TakesView {
            anchors.fill: parent
            screen: view.intro.takes
        }
    }
    Turn {
        objectName: "words"
        current: view.intro.wordsShown
        WordsView {
            anchors.fill: parent
            screen: view.intro.words
        }
    }
    Turn {
        objectName: "number"
        current: view.intro.numberShown
        NumberView {
            anchors.fill: parent
            screen: view.intro.number
        }
    }

    footer: Item {
        anchors.fill: parent

        Row {
            id: strip
            objectName: "strip"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Accessible.role: Accessible.Grouping
            Accessible.name: "Progress"
            Accessible.description: view.intro.progressValue

            Repeater {
                model: view.intro.count
                delegate: Item {
                    id: bar
                    required property int index

                    objectName: "bar" + index
                    width: view.intro.barWidths[index]
                    height: 36
                    Accessible.role: Accessible.Button
                    Accessible.name: view.intro.barNames[index]
                    Accessible.selected: view.intro.selected[index]
                    Accessible.onPressAction: view.intro.press(index)

                    Behavior on width {
                        enabled: view.intro.animated
                        NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
                    }

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 4
                        radius: 2
                        color: view.intro.track
                    }
                    Rectangle {
                        objectName: "fill"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width * view.intro.fills[bar.index]
                        height: 4
                        radius: 2
                        color: view.intro.accent
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: view.intro.press(bar.index)
                    }
                }
            }
        }

        Text {
            objectName: "notNow"
            anchors.right: primary.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: view.intro.last
            text: "Not now"
            textFormat: Text.PlainText
            font: Motion.typeFont(12, Font.Medium)
            color: view.intro.secondary
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: view.intro.notNow()

            MouseArea {
                anchors.fill: parent
                anchors.margins: -6
                onClicked: view.intro.notNow()
            }
        }

        PrimaryButton {
            id: primary
            objectName: "primary"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 116
            height: 36
            text: view.intro.buttonLabel
            tint: view.intro.accent
            onClicked: view.intro.primary()
        }
    }
}
