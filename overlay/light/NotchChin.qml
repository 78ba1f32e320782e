// The chin's words over the drawn notch: a celebration badge or an offer,
// centred in the 44-point chin, fading in over the last 40 % of its opening.
// `layout` is a NotchLayout, `offerContent` the offer model's content (or
// nothing), `chin` and `glint` the light's pose values.
import QtQuick
import Veltrin.Overlay.Light

Item {
    id: root

    property var layout
    property var offerContent
    property bool offerPressed: false
    property color tint: "#ff2d55"
    property real chin: 0
    property real glint: 0

    width: chinState.canvasWidth
    height: chinState.canvasHeight

    NotchChinState {
        id: chinState
        layout: root.layout
        offerContent: root.offerContent
        offerPressed: root.offerPressed
        chin: root.chin
    }

    BadgeLines {
        visible: chinState.showsBadge
        chinState: chinState
        tint: root.tint
        glint: root.glint
        x: chinState.centreX - width / 2
        y: chinState.centreY - height / 2
        opacity: chinState.opacity
    }

    NotchOfferLines {
        visible: chinState.showsOffer
        chinState: chinState
        tint: root.tint
        glint: root.glint
        x: chinState.centreX - width / 2
        y: chinState.centreY - height / 2
        opacity: chinState.opacity
    }
}
