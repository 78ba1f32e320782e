// A titled card of the insights page: a StatisticsHeader above a Card that
// holds the content, 12 points apart.
import QtQuick
import Veltrin.Insights

Column {
    id: section

    property alias title: header.title
    property alias detail: header.detail
    property alias help: header.help
    property alias detailControl: header.detailControl
    property alias fadesDetail: header.fadesDetail
    property color tint: "#ff2d55"
    default property alias content: card.content

    spacing: 12

    StatisticsHeader {
        id: header
        width: section.width
    }
    Card {
        id: card
        width: section.width
        tint: section.tint
    }
}
