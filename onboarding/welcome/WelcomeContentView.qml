// The welcome step's content: the brand, or the inviter's portrait and
// name under a small brand, above the sentence; a sign-in failure at the
// bottom. Every line rises in and every mark pops in, from one clock that
// restarts whenever the content is shown or hidden.
import QtQuick
import QtQuick.Shapes
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding.Welcome

Item {
    id: view

    required property WelcomeContent content
    property color accent: "#ff2d55"
    property bool reduceMotion: ReduceMotion.on
    // Seconds since the content was last shown or hidden; at rest far past
    // every entrance.
    property real clock: 10

    // "Copy" under the sign-in link was pressed.
    signal copyLink()

    width: 584
    height: 332

    Surface { id: surface }

    Binding { target: view.content; property: "reduceMotion"; value: view.reduceMotion }
    Binding { target: view.content; property: "shown"; value: view.visible && view.Window.window !== null }

    NumberAnimation {
        id: play
        target: view
        property: "clock"
        from: 0
        to: 10
        duration: 10000
    }
    Connections {
        target: view.content
        function onShownChanged() { play.restart() }
    }

    component Entrance: Text {
        property real size: 15
        property real tracking: 0
        textFormat: Text.PlainText
        opacity: WelcomeMotion.entranceOpacity(view.clock, view.content.shown, view.reduceMotion)
        font.letterSpacing: WelcomeMotion.entranceTracking(view.clock, size, tracking, view.reduceMotion)
        transform: Translate { y: WelcomeMotion.entranceOffset(view.clock, view.reduceMotion) }
    }

    component Mark: Item {
        id: mark
        property real markHeight: 48
        width: markHeight * 42 / 48
        height: markHeight

        Item {
            width: 256
            height: 256
            anchors.centerIn: parent
            scale: mark.markHeight / 168

            Repeater {
                model: view.content.strokes
                delegate: Shape {
                    required property rect modelData
                    required property int index
                    readonly property point grow: WelcomeMotion.popScale(view.clock, index, -1, view.reduceMotion)
                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    rotation: -13
                    opacity: WelcomeMotion.popOpacity(view.clock, index, view.content.shown, view.reduceMotion)
                    transform: Scale { origin.x: width / 2; origin.y: height / 2; xScale: grow.x; yScale: grow.y }
                    ShapePath {
                        strokeColor: "transparent"
                        fillGradient: LinearGradient {
                            x1: 0; y1: 0; x2: 0; y2: modelData.height
                            GradientStop { position: 0; color: Qt.lighter(view.accent, 1.12) }
                            GradientStop { position: 1; color: Qt.darker(view.accent, 1.08) }
                        }
                        PathAngleArc {
                            centerX: modelData.width / 2
                            centerY: modelData.height / 2
                            radiusX: modelData.width / 2
                            radiusY: modelData.height / 2
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                }
            }
        }
    }

    component Brand: Row {
        property bool small: false
        spacing: small ? 7 : 12
        Mark { markHeight: parent.small ? 27 : 48; anchors.verticalCenter: parent.verticalCenter }
        Entrance {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Veltrin")
            size: parent.small ? 20 : 32
            tracking: size * -0.031
            font.family: "Inter"
            font.pixelSize: size
            font.weight: Font.DemiBold
            color: surface.label
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        Brand {
            visible: !view.content.hasInvitation
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Item {
            id: portrait
            visible: view.content.hasInvitation
            width: 68
            height: 68
            anchors.horizontalCenter: parent.horizontalCenter
            Accessible.ignored: true
            readonly property point grow: WelcomeMotion.popScale(view.clock, 0, 0.86, view.reduceMotion)
            opacity: WelcomeMotion.popOpacity(view.clock, 0, view.content.shown, view.reduceMotion)
            transform: Scale { origin.x: 34; origin.y: 34; xScale: portrait.grow.x; yScale: portrait.grow.y }

            // The glow behind: an ellipse of the accent fading out, blurred.
            PaintedShadow {
                anchors.centerIn: parent
                width: 216
                height: 176
                margin: 30
                radius: 58
                blur: 24
                color: Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.09)
            }
            PaintedShadow {
                anchors.centerIn: parent
                width: 68 + 24
                height: 68 + 24
                margin: 12
                radius: 34
                blur: 6
                offsetY: 2
                color: Qt.rgba(0, 0, 0, 0.07)
            }
            Rectangle {
                anchors.fill: parent
                radius: 34
                color: Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.07)
                visible: !picture.ready
                Text {
                    anchors.centerIn: parent
                    text: view.content.initials
                    textFormat: Text.PlainText
                    font: Motion.typeFont(23, Font.Medium)
                    color: surface.label
                    opacity: 0.55
                }
            }
            Portrait {
                id: picture
                anchors.fill: parent
                source: view.content.imageUrl
            }
            Rectangle {
                anchors.fill: parent
                radius: 34
                color: "transparent"
                border.width: 0.7
                border.color: Qt.rgba(1, 1, 1, 0.4)
            }
        }

        Row {
            visible: view.content.hasInvitation
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 20
            Entrance {
                id: inviter
                text: view.content.name
                size: 28
                tracking: -0.868
                font: Motion.typeFont(28, Font.DemiBold)
                color: surface.label
                elide: Text.ElideRight
                width: Math.min(implicitWidth, 460 - invited.implicitWidth)
            }
            Entrance {
                id: invited
                text: qsTr(" invited you")
                size: 28
                tracking: -0.868
                font: Motion.typeFont(28, Font.Normal)
                color: surface.label
            }
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 26
            spacing: 5
            Accessible.role: Accessible.StaticText
            Accessible.name: first.text + " " + second.text + " " + silence.text + "."

            Entrance {
                id: first
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Veltrin turns speech and lip movement into text,")
                font: Motion.typeFont(15, Font.Medium)
                color: surface.label
                opacity: 0.55 * WelcomeMotion.entranceOpacity(view.clock, view.content.shown, view.reduceMotion)
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                opacity: 0.55
                Entrance {
                    id: second
                    text: qsTr("so you can dictate out loud or in")
                    font: Motion.typeFont(15, Font.Medium)
                    color: surface.label
                }
                Row {
                    Entrance {
                        id: silence
                        text: qsTr("complete silence")
                        font: Motion.typeFont(15, Font.Medium)
                        color: surface.label

                        AccentSweep {
                            anchors.centerIn: parent
                            width: parent.width
                            height: parent.height
                            visible: !view.reduceMotion
                            text: silence.text
                            color: view.accent
                            pixelSize: 15
                            weight: Font.Medium
                            trigger: view.content.shines
                        }
                    }
                    Entrance {
                        text: "."
                        font: Motion.typeFont(15, Font.Medium)
                        color: surface.label
                    }
                }
            }
        }
    }

    Brand {
        small: true
        visible: view.content.hasInvitation
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
    }

    Column {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        spacing: 6

        Text {
            objectName: "failure"
            visible: view.content.failure !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: view.content.failure
            textFormat: Text.PlainText
            font: Motion.typeFont(12, Font.Medium)
            color: surface.label
            opacity: 0.55
        }

        Row {
            objectName: "signInLink"
            visible: view.content.link !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            // Selectable too, for a hand that would rather pick it out.
            TextInput {
                id: linkText
                objectName: "signInLinkText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(contentWidth, view.width - copy.width - 8)
                clip: true
                readOnly: true
                selectByMouse: true
                text: view.content.link
                font: Motion.typeFont(11, Font.Normal)
                color: surface.label
                opacity: 0.55
                Accessible.name: "Sign-in link"
                // A new text puts the cursor at its end, and the field would
                // scroll there: the start of the link is what can be read.
                onTextChanged: cursorPosition = 0
                Component.onCompleted: cursorPosition = 0
            }

            CopyButton {
                id: copy
                objectName: "copyLink"
                anchors.verticalCenter: parent.verticalCenter
                copied: view.content.copied
                accessibleName: "Copy sign-in link"
                onActivated: view.copyLink()
            }
        }
    }
}
