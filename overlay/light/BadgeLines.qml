// A celebration in the chin: the heading over one line of the emoji, the
// title and " · " with the subtitle.
import QtQuick
import Veltrin.Overlay.Light

Column {
    id: lines

    required property NotchChinState chinState
    property color tint
    property real glint: 0

    spacing: 3

    NotchHeading {
        anchors.horizontalCenter: parent.horizontalCenter
        width: implicitWidth
        height: implicitHeight
        text: lines.chinState.heading
        tint: lines.tint
        glint: lines.glint
    }

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: emoji.implicitWidth + title.implicitWidth + subtitle.implicitWidth
        height: Math.max(emoji.implicitHeight, title.implicitHeight, subtitle.implicitHeight)

        Text {
            id: emoji
            text: lines.chinState.emojiRun
            textFormat: Text.PlainText
            font: lines.chinState.emojiFont
            color: "white"
        }
        Text {
            id: title
            x: emoji.implicitWidth
            y: emoji.baselineOffset - baselineOffset
            text: lines.chinState.title
            textFormat: Text.PlainText
            font: lines.chinState.badgeTitleFont
            color: Qt.rgba(1, 1, 1, 0.92)
        }
        Text {
            id: subtitle
            x: emoji.implicitWidth + title.implicitWidth
            y: emoji.baselineOffset - baselineOffset
            text: lines.chinState.subtitleRun
            textFormat: Text.PlainText
            font: lines.chinState.badgeSubtitleFont
            color: Qt.rgba(1, 1, 1, 0.55)
        }
    }
}
