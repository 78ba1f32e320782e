// The packing step: the speech and lip-reading models with their download
// state, and "Download" for a model that is missing.
import QtQuick
import Veltrin.Onboarding.Controls
import Veltrin.Onboarding.Flow

TextPage {
    id: page

    required property OnboardingFlow flow

    chip: "One minute"
    chipIcon: "clock"
    headline: "Packing everything we need"
    tint: flow.accent

    SetupListView {
        width: parent.width
        list: page.flow.modelList
        tint: page.flow.accent
    }
}
