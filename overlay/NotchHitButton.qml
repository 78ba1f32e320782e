// A clickable spot of the notch as assistive technologies see it: a button
// with the offer's or the cross's label and help, whose press action acts
// as a click does.
import QtQuick
import Veltrin.Overlay

NotchHitArea {
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: help
    Accessible.onPressAction: accessibilityPress()
}
