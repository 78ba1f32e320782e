// The features step: the word column with the three features beside the
// scene on show, and the consent strip below.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding
import Veltrin.Onboarding.Controls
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

        TextPage {
            width: parent.width - 32 - 272
            chip: "How it works"
            chipIcon: "sparkle"
            headline: "Speak, or just\nmove your lips"
            sentence: "Veltrin turns both into text."
            tint: page.flow.accent

            FeatureListView {
                width: parent.width
                list: page.flow.features
                tint: page.flow.accent
            }
        }

        FeatureStage {
            objectName: "stage"
            width: 272
            height: 280
            selected: page.flow.feature
            playing: page.flow.playsFeatures
            accent: page.flow.accent
            keys: page.flow.keys
            reduceMotion: ReduceMotion.on
        }
    }

    Rectangle {
        objectName: "consent"
        anchors.bottom: parent.bottom
        width: parent.width
        height: strip.implicitHeight + 20
        radius: 12
        color: surface.fill
        border.width: 0.5
        border.color: surface.rim

        Row {
            id: strip
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 8

            CheckBox {
                objectName: "agree"
                on: page.flow.agreed
                tint: page.flow.accent
                feedback: page.flow.feedback
                Accessible.name: page.flow.consentLabel
                onToggled: (value) => page.flow.agreed = value
            }
            Text {
                width: strip.width - 22
                text: page.flow.consent
                textFormat: Text.StyledText
                wrapMode: Text.WordWrap
                font: Motion.typeFont(12, Font.Normal)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.6)
                linkColor: surface.label
                onLinkActivated: (link) => Qt.openUrlExternally(link)

                HoverHandler {
                    cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }
    }
}
