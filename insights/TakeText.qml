// The text column of a history row: the flowing text in two lines, unfolding
// into the take's paragraphs. The column's height moves from the preview's
// to the paragraphs' along (0.25, 0.8, 0.25, 1) over a time that follows the
// distance (at once with reduce motion); the preview hides and the
// paragraphs show as soon as the unfold starts, and the other way round only
// when the fold has ended. Every line is 17 points high.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Insights

Item {
    id: column
    objectName: "takeText"

    required property TimelineRowModel row
    property real progress: row?.expanded ? 1 : 0
    readonly property bool folds: row?.foldable ?? false

    implicitHeight: row?.hasText ? unfolding.height : nothing.implicitHeight
    clip: true

    Behavior on progress {
        enabled: !ReduceMotion.on && (column.row?.animated ?? true)
        NumberAnimation {
            duration: (column.row?.unfoldDuration ?? 0.18) * 1000
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.25, 0.8, 0.25, 1.0, 1, 1]
        }
    }

    StatisticsStyle {
        id: looks
    }

    Text {
        id: nothing
        visible: !(column.row?.hasText ?? false)
        width: column.width
        text: qsTr("Nothing recognised")
        textFormat: Text.PlainText
        font: Motion.typeFont(13, Font.Normal)
        lineHeightMode: Text.FixedHeight
        lineHeight: 17
        color: looks.secondary
    }
    Item {
        id: unfolding
        visible: column.row?.hasText ?? false
        width: column.width
        height: column.row ? column.row.foldedHeight(preview.height, paragraphs.height, column.progress) : 0

        Text {
            id: measure
            visible: false
            width: column.width
            text: column.row?.flowing ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: preview.font
            lineHeightMode: Text.FixedHeight
            lineHeight: 17
            onHeightChanged: column.row.whole = height
        }
        Text {
            id: preview
            objectName: "preview"
            width: column.width
            text: column.row?.flowing ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: Motion.typeFont(13, Font.Normal)
            lineHeightMode: Text.FixedHeight
            lineHeight: 17
            color: looks.primary
            opacity: column.row?.foldOpacity(false, column.folds, column.progress) ?? 1
            onHeightChanged: column.row.shown = height
        }
        Column {
            id: paragraphs
            objectName: "paragraphs"
            visible: column.folds
            width: column.width
            spacing: 7.15
            opacity: column.row?.foldOpacity(true, column.folds, column.progress) ?? 0
            Repeater {
                model: column.folds ? column.row.paragraphs : []
                delegate: Text {
                    required property string modelData
                    width: paragraphs.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: preview.font
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 17
                    color: looks.primary
                }
            }
        }
    }
}
