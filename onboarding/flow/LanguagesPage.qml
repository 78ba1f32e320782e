// The languages step: the cloud of spoken languages, each pick stored at once.
import QtQuick
import Veltrin.Onboarding.Languages
import Veltrin.Onboarding.Flow

TextPage {
    id: page

    required property OnboardingFlow flow

    chip: "Your languages"
    chipIcon: "globe"
    headline: "Which languages do you speak?"
    sentence: flow.languagesSentence
    tint: flow.accent

    LanguageCloudView {
        width: parent.width
        height: 332 - y - 100
        cloud: page.flow.cloud
    }
}
