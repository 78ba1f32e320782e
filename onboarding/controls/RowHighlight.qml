// The highlight behind a list's current row: a faint tinted rounded
// rectangle grown 12 points left and right and 8 above and below the row,
// filling the list's width. It follows the row's place and height (the list
// animates those) and fades with `shown`; for a row index the list does not
// hold it draws nothing.
import QtQuick

Item {
    id: highlight

    // The Repeater that makes the rows, and the row to lie under.
    property Repeater rows: null
    property int under: -1
    property bool shown: true
    property color tint: "#ff2d55"
    readonly property Item row: rows && rows.count > 0 && under >= 0 && under < rows.count ? rows.itemAt(under) : null

    Rectangle {
        objectName: "wash"
        visible: highlight.row !== null
        x: highlight.row ? highlight.row.x - 12 : 0
        y: highlight.row ? highlight.row.y - 8 : 0
        width: highlight.row ? highlight.row.width + 24 : 0
        height: highlight.row ? highlight.row.height + 16 : 0
        radius: 12
        opacity: highlight.shown ? 1 : 0
        color: Qt.rgba(highlight.tint.r, highlight.tint.g, highlight.tint.b, 0.05)
        border.width: 1
        border.color: Qt.rgba(highlight.tint.r, highlight.tint.g, highlight.tint.b, 0.14)
    }
}
