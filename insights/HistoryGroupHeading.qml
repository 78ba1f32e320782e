// The heading of one day group of the history: its title and the time and
// words of its span. While stuck to the top of the list it covers the rows
// scrolling under it and shows its separator.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights

Item {
    id: heading

    property string title
    property string detail
    property bool stuck: false
    property bool reduceMotion: ReduceMotion.on
    readonly property real gutter: 20
    // Made and placed: from then on the separator eases in and out. A list
    // places a heading it made in the same pass, so the heading shows the
    // state of its place at once.
    property bool placed: false
    Timer {
        interval: 0
        running: true
        onTriggered: heading.placed = true
    }

    implicitHeight: 15 + Math.max(22, row.implicitHeight) + 2

    Accessible.role: Accessible.Heading
    Accessible.name: heading.detail.length > 0 ? heading.title + ", " + heading.detail : heading.title

    StatisticsStyle {
        id: looks
    }
    Surface {
        id: surface
    }

    Rectangle {
        x: -heading.gutter
        width: heading.width + 2 * heading.gutter
        height: heading.height + (heading.stuck ? 13 : 0)
        color: surface.page
    }

    Row {
        id: row
        y: 15
        spacing: 8
        Text {
            id: titleText
            text: heading.title
            textFormat: Text.PlainText
            font: Motion.typeFont(20, Font.DemiBold)
            color: looks.primary
        }
        Text {
            visible: heading.detail.length > 0
            anchors.baseline: titleText.baseline
            width: Math.min(implicitWidth, heading.width - titleText.implicitWidth - row.spacing)
            text: heading.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Motion.typeFont(13, Font.Normal)
            color: looks.secondary
        }
    }

    Rectangle {
        objectName: "separator"
        x: -heading.gutter
        y: heading.height + 13 - 1
        width: heading.width + 2 * heading.gutter
        height: 1
        color: looks.separator
        opacity: heading.stuck ? 1 : 0
        Behavior on opacity {
            enabled: heading.placed && !heading.reduceMotion
            NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
        }
    }

    DragHandler {
        enabled: heading.stuck
        target: null
        onActiveChanged: if (active) heading.Window.window.startSystemMove()
    }
}
