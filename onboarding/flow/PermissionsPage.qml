// The permissions step: camera, microphone and Accessibility, each with its
// "Allow" while not granted.
import QtQuick
import Veltrin.Onboarding.Controls
import Veltrin.Onboarding.Flow

TextPage {
    id: page

    required property OnboardingFlow flow

    chip: "One minute"
    chipIcon: "clock"
    headline: "Enable permissions"
    tint: flow.accent

    SetupListView {
        width: parent.width
        list: page.flow.permissionList
        tint: page.flow.accent
    }
}
