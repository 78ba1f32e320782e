// The header row of an insights block: the title on the left in the body
// font at medium weight, the quieter detail on the right, 4 points inside.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Insights

Item {
    id: header

    property string title
    property string detail
    property string help
    // Replaces the detail text with a small control.
    property Component detailControl
    // A detail that changes now fades in.
    property bool fadesDetail: false

    implicitHeight: Math.max(titleText.implicitHeight, detailItem.implicitHeight)

    StatisticsStyle {
        id: looks
    }

    Text {
        id: titleText
        x: 4
        text: header.title
        textFormat: Text.PlainText
        font: Motion.typeFont(13, Font.Medium)
        color: looks.primary

        HoverHandler {
            id: titleHover
        }
        // The help's popup is made only while it shows: a page builds no
        // popups it may never show.
        Loader {
            active: header.help.length > 0 && titleHover.hovered
            sourceComponent: ToolTip {
                visible: true
                delay: 500
                text: header.help
            }
        }
    }
    Loader {
        id: detailItem
        objectName: "detail"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: titleText.verticalCenter
        sourceComponent: header.detailControl ? header.detailControl : detailText
        onLoaded: {
            if (header.fadesDetail)
                detailFade.restart()
        }
    }
    NumberAnimation {
        id: detailFade
        target: detailItem
        property: "opacity"
        from: 0
        to: 1
        duration: 180
        easing.type: Easing.InOutQuad
    }
    Component {
        id: detailText
        Text {
            text: header.detail
            textFormat: Text.PlainText
            font: Motion.typeFont(12, Font.Normal)
            color: looks.secondary
        }
    }
}
