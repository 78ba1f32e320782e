// The welcome step: the brand or the inviter's invitation, and a sign-in
// failure (with the sign-in link to copy when no browser opened). Starting it turns the page glow on and looks the inviter up.
import QtQuick
import Veltrin.Onboarding.Welcome
import Veltrin.Onboarding.Flow

Item {
    id: page

    required property OnboardingFlow flow

    Component.onCompleted: flow.welcomeStarted()

    WelcomeContentView {
        anchors.fill: parent
        content: page.flow.welcome
        accent: page.flow.accent
        onCopyLink: page.flow.copySignInLink()
    }
}
