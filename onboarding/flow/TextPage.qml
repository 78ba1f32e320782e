// The shared column of the text pages: a chip, the headline (26-point
// semibold, tracked −0.45) 12 below it, an optional sentence 6 below that,
// then the page's own list.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui

Column {
    id: page

    property string chip
    property string chipIcon
    property string headline
    property string sentence
    property color tint: "#ff2d55"
    default property alias body: list.data

    width: parent ? parent.width : 0

    Surface {
        id: surface
    }

    Chip {
        text: page.chip
        icon: page.chipIcon
        tint: page.tint
    }
    Item {
        width: 1
        height: 12
    }
    Text {
        objectName: "headline"
        width: page.width
        text: page.headline
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.family: Motion.typeFont(26, Font.DemiBold).family
        font.pixelSize: 26
        font.weight: Font.DemiBold
        font.letterSpacing: -0.45
        color: surface.label
    }
    Item {
        width: 1
        height: page.sentence.length > 0 ? 6 : 0
    }
    Text {
        visible: page.sentence.length > 0
        width: page.width
        text: page.sentence
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font: Motion.typeFont(13, Font.Normal)
        color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.6)
    }
    Item {
        id: list
        width: page.width
        height: childrenRect.height
    }
}
