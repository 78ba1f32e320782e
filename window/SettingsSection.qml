// A heading over its card, as the settings page's sections stand.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights

Column {
    id: section

    property string heading
    property color tint: "#ff2d55"
    default property alias rows: card.content

    spacing: 12

    Surface {
        id: surface
    }

    Text {
        leftPadding: 4
        rightPadding: 4
        text: section.heading
        visible: text !== ""
        color: surface.label
        font: Motion.typeFont(13, Font.Medium)
    }
    Card {
        id: card
        width: section.width
        tint: section.tint
    }
}
