// The insights page: one scrolling column of the overview, the activity card
// and the application shares, 16 points apart, with the page's tooltip
// overlay above the scrolled content.
import QtQuick
import QtQuick.Controls
import Veltrin.Insights

Item {
    id: view

    required property InsightsPage page

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: blocks.height + 8 + 16
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }

        Column {
            id: blocks
            x: 16
            y: 8
            width: scroller.width - 32
            spacing: 16

            StatisticsOverview {
                objectName: "overview"
                width: blocks.width
                page: view.page
            }
            ActivityCard {
                objectName: "activity"
                width: blocks.width
                page: view.page
            }
            AppShares {
                objectName: "shares"
                width: blocks.width
                page: view.page
            }
        }
    }
    TooltipOverlay {
        anchors.fill: parent
        host: view.page?.tooltips ?? null
        icons: view.page?.icons ?? null
    }
}
