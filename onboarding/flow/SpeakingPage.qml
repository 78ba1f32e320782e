// The quick test: "Hold [key] and try it", the two trials, and beside them
// the live mouth with the phrase line.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding.Controls
import Veltrin.Onboarding.QuickTest
import Veltrin.Onboarding.Flow

Item {
    id: page

    required property OnboardingFlow flow

    Surface {
        id: surface
    }

    Row {
        spacing: 32
        width: parent.width

        Column {
            id: words
            width: parent.width - 32 - 272

            Chip {
                text: "Quick test"
                icon: "waveform"
                tint: page.flow.accent
            }
            Row {
                topPadding: 12
                spacing: 8

                Text {
                    anchors.verticalCenter: key.verticalCenter
                    text: "Hold"
                    textFormat: Text.PlainText
                    font.family: Motion.typeFont(26, Font.DemiBold).family
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.45
                    color: surface.label
                }
                KeyCap {
                    id: key
                    objectName: "key"
                    height: 36
                    display: page.flow.keyText
                    down: page.flow.keyDown
                    tint: page.flow.accent
                }
                Text {
                    anchors.verticalCenter: key.verticalCenter
                    text: "and try it"
                    textFormat: Text.PlainText
                    font.family: Motion.typeFont(26, Font.DemiBold).family
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.45
                    color: surface.label
                }
            }
            SetupListView {
                width: parent.width
                list: page.flow.trialList
                tint: page.flow.accent
            }
        }

        Item {
            width: 272
            height: 280

            Loader {
                anchors.fill: parent
                active: page.flow.live !== null
                sourceComponent: LiveTestView {
                    live: page.flow.live
                    accent: page.flow.accent
                }
            }
        }
    }
}
