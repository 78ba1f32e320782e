// The chin's words over the drawn notch for one opening, bound to its halo
// (NotchHalo): the layout, the offer, the accent and the light's `chin` and
// `glint`.
import QtQuick
import Veltrin.Overlay.Light

NotchChin {
    required property QtObject halo

    layout: halo.layout
    offerContent: halo.offerContent
    offerPressed: halo.offerPressed
    tint: halo.tint
    chin: halo.chin
    glint: halo.glint
}
