// The onboarding in the main window: the flow page with the page of the
// current step (pages cross-fade over 0.3 s, at once under reduced motion)
// and the footer: the sign-in button on welcome; elsewhere the progress
// capsules, "Skip" or "Sign out" where they apply, and the primary button.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding
import Veltrin.Onboarding.Controls
import Veltrin.Onboarding.Flow

FlowPage {
    id: view

    required property OnboardingFlow flow
    readonly property int duration: ReduceMotion.on ? 0 : 300
    readonly property var pages: ({
        "welcome": welcomePage,
        "features": featuresPage,
        "languages": languagesPage,
        "permissions": permissionsPage,
        "packing": packingPage,
        "speaking": speakingPage
    })
    property Item shownPage: null

    glow: flow.glow
    accent: flow.accent
    layout: flow.layout

    Binding { target: view.flow; property: "reduceMotion"; value: ReduceMotion.on }
    Binding { target: view.flow; property: "dark"; value: Appearance.dark }

    Surface {
        id: surface
    }

    function showPage() {
        if (shownPage)
            shownPage.leaving = true
        shownPage = slot.createObject(stack, { source: pages[flow.at], step: flow.at })
        shownPage.opacity = 1
    }
    Component.onCompleted: showPage()
    Connections {
        target: view.flow
        function onAtChanged() { view.showPage() }
    }

    Item {
        id: stack
        objectName: "pages"
        anchors.fill: parent
    }

    Component { id: welcomePage; WelcomePage { flow: view.flow } }
    Component { id: featuresPage; FeaturesPage { flow: view.flow } }
    Component { id: languagesPage; LanguagesPage { flow: view.flow } }
    Component { id: permissionsPage; PermissionsPage { flow: view.flow } }
    Component { id: packingPage; PackingPage { flow: view.flow } }
    Component { id: speakingPage; SpeakingPage { flow: view.flow } }

    Component {
        id: slot
        Item {
            id: holder
            property alias source: loader.sourceComponent
            property string step
            property bool leaving: false
            objectName: "page-" + step
            width: stack.width
            height: stack.height
            opacity: 0
            onLeavingChanged: if (leaving) opacity = 0
            onOpacityChanged: if (leaving && opacity === 0) holder.destroy()
            Behavior on opacity {
                enabled: view.duration > 0
                NumberAnimation { duration: view.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeInOut }
            }
            Loader {
                id: loader
                anchors.fill: parent
            }
        }
    }

    footer: Item {
        anchors.fill: parent

        GoogleSignInButton {
            objectName: "signIn"
            visible: view.flow.showsSignIn
            anchors.centerIn: parent
            signingIn: view.flow.signingIn
            enabled: !view.flow.signingIn
            opacity: view.flow.signingIn ? 0.7 : 1
            onClicked: view.flow.signIn()
        }

        Row {
            objectName: "footerRow"
            visible: !view.flow.showsSignIn
            anchors.fill: parent
            spacing: 16

            Row {
                id: capsules
                objectName: "capsules"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Accessible.role: Accessible.ProgressBar
                Accessible.name: "Onboarding progress"
                Accessible.description: view.flow.progressValue

                Repeater {
                    model: view.flow.capsules
                    FillCapsule {
                        required property var modelData
                        width: modelData.width
                        height: 4
                        fill: modelData.fill
                        duration: modelData.duration
                        steady: modelData.steady
                        accent: view.flow.accent
                        Behavior on width {
                            enabled: view.duration > 0
                            NumberAnimation { duration: view.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeInOut }
                        }
                    }
                }
            }

            Item {
                width: parent.width - capsules.width - buttons.width - 32
                height: 1
            }

            Row {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                spacing: 16

                Text {
                    objectName: "skip"
                    visible: view.flow.showsSkip
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Skip"
                    textFormat: Text.PlainText
                    font: Motion.typeFont(12, Font.Medium)
                    color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.6)
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: view.flow.skip()
                    MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: view.flow.skip() }
                }
                Text {
                    objectName: "signOut"
                    visible: view.flow.showsSignOut
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Sign out"
                    textFormat: Text.PlainText
                    font: Motion.typeFont(12, Font.Medium)
                    color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.6)
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: view.flow.signOut()
                    MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: view.flow.signOut() }
                }
                PrimaryButton {
                    objectName: "continue"
                    width: view.flow.continueWidth
                    height: 36
                    text: view.flow.continueText
                    tint: view.flow.accent
                    enabled: view.flow.canContinue
                    opacity: view.flow.continueOpacity * (pressed ? 0.85 : 1)
                    onClicked: view.flow.advance()
                }
            }
        }

        Shortcut {
            sequences: ["Return", "Enter"]
            onActivated: view.flow.act()
        }
    }
}
