// The tooltip overlay of a page: the card of the current target (a day or an
// application), placed next to it inside the overlay and fading in and out
// with a 5-point slide over 0.15 s (neither with reduce motion). Takes no
// pointer events.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Insights

Item {
    id: overlay

    required property TooltipHost host
    property QtObject icons
    readonly property bool showing: (host?.target ?? null) !== null

    enabled: false

    Item {
        id: holder
        objectName: "tooltipCard"
        readonly property real cardWidth: overlay.host?.cardWidth(overlay.width) ?? 0
        readonly property Item target: overlay.host?.target ?? null
        readonly property rect anchorRect: target ? overlay.mapFromItem(target, 0, 0, target.width, target.height)
                                                  : Qt.rect(0, 0, 0, 0)
        readonly property point place: overlay.host?.place(Qt.size(overlay.width, overlay.height), anchorRect,
            Qt.size(cardWidth, card.height)) ?? Qt.point(0, 0)
        property real slide: overlay.showing || ReduceMotion.on ? 0 : 5
        x: place.x
        y: place.y + slide
        width: cardWidth
        height: card.height
        opacity: overlay.showing ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            enabled: !ReduceMotion.on
            NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
        }
        Behavior on slide {
            enabled: !ReduceMotion.on
            NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
        }

        Loader {
            id: card
            width: holder.width
            sourceComponent: overlay.host?.showsApp ? appCard : dayCard
        }
    }
    Component {
        id: dayCard
        DayTooltip {
            model: overlay.host?.day ?? null
            icons: overlay.icons
        }
    }
    Component {
        id: appCard
        AppTooltip {
            model: overlay.host?.app ?? null
            icons: overlay.icons
        }
    }
}
