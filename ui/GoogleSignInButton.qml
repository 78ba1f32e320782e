// The button that starts the browser sign-in: a capsule with the provider's
// logo and "Continue with Google"; while signing in, a spinner and
// "Opening Google…" at the same width. Presses are never blocked: the
// account ignores them while a sign-in runs.
import QtQuick
import QtQuick.Controls.Basic
import Veltrin.Ui

AbstractButton {
    id: button

    property bool signingIn: false
    readonly property bool dark: theme.dark

    GoogleSignInButtonTheme {
        id: theme
        signingIn: button.signingIn
    }

    implicitHeight: 36
    implicitWidth: row.implicitWidth + 2 * 12
    padding: 0
    opacity: pressed ? 0.85 : 1
    font.family: "Inter"
    font.pixelSize: 14
    font.weight: Font.Medium
    Accessible.role: Accessible.Button
    Accessible.name: theme.accessibleLabel

    background: Rectangle {
        radius: height / 2
        color: theme.fill
        border.color: theme.border
        border.width: 1
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 10

            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter

                Image {
                    anchors.fill: parent
                    visible: !button.signingIn
                    source: "Google.svg"
                    sourceSize: Qt.size(40, 40)
                    smooth: true
                    mipmap: true
                    Accessible.ignored: true
                }
                // The small indeterminate progress indicator: eight dots
                // fading round a circle, turning in steps.
                Item {
                    id: spinner
                    anchors.fill: parent
                    visible: button.signingIn

                    Repeater {
                        model: 8
                        Rectangle {
                            required property int index
                            width: 3
                            height: 3
                            radius: 1.5
                            color: theme.text
                            opacity: 1 - index / 8
                            x: spinner.width / 2 - 1.5 + 7.5 * Math.sin(-index * Math.PI / 4)
                            y: spinner.height / 2 - 1.5 - 7.5 * Math.cos(-index * Math.PI / 4)
                        }
                    }
                    RotationAnimator on rotation {
                        running: button.signingIn
                        from: 0
                        to: 360
                        duration: 1000
                        loops: Animation.Infinite
                    }
                }
            }

            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(idle.implicitWidth, busy.implicitWidth)
                height: Math.max(idle.implicitHeight, busy.implicitHeight)

                Text {
                    id: idle
                    text: theme.idleLabel
                    textFormat: Text.PlainText
                    font: button.font
                    color: theme.text
                    opacity: theme.idleOpacity
                    Accessible.ignored: button.signingIn
                }
                Text {
                    id: busy
                    text: theme.signingInLabel
                    textFormat: Text.PlainText
                    font: button.font
                    color: theme.text
                    opacity: theme.signingInOpacity
                    Accessible.ignored: !button.signingIn
                }
            }
        }
    }
}
