// The picture of the offer's button: the flow pages' primary capsule in the
// accent. It takes no input and is hidden from accessibility; the hit area
// above it is the real control.
import QtQuick
import Veltrin.Onboarding.Controls

PrimaryButton {
    property font font

    enabled: false
    Accessible.ignored: true
}
