// The first block of the insights page: "Overview", "All time", and four
// metric cards in two rows, 12 points apart.
import QtQuick
import Veltrin.Insights

Column {
    id: overview

    required property InsightsPage page

    spacing: 12

    StatisticsHeader {
        width: overview.width
        title: qsTr("Overview")
        detail: qsTr("All time")
    }
    Grid {
        columns: 2
        spacing: 12
        anchors.horizontalCenter: parent.horizontalCenter
        readonly property real cardWidth: (overview.width - 12) / 2

        OverviewCard { width: parent.cardWidth; metric: overview.page?.timeCard ?? null; chartName: "timeChart"; accent: overview.page?.accent ?? "transparent" }
        OverviewCard { width: parent.cardWidth; metric: overview.page?.silentCard ?? null; accent: overview.page?.accent ?? "transparent" }
        OverviewCard { width: parent.cardWidth; metric: overview.page?.wordsCard ?? null; accent: overview.page?.accent ?? "transparent" }
        OverviewCard { width: parent.cardWidth; metric: overview.page?.speedCard ?? null; accent: overview.page?.accent ?? "transparent" }
    }
}
