// The insights page: one scrolling column of the overview, the activity card,
// the application shares and the achievements, 16 points apart, with the
// page's tooltip overlay above the scrolled content. The achievements block
// comes from a module above this one: the window hands it in as
// `achievements` (an AchievementsSection of "Veltrin.Achievements").
import QtQuick
import QtQuick.Controls
import Veltrin.Insights

Item {
    id: view

    required property InsightsPage page
    // The fourth block; none leaves the page at three.
    property Component achievements: null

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
            Loader {
                objectName: "achievements"
                width: blocks.width
                active: view.achievements !== null
                visible: active
                sourceComponent: view.achievements
            }
        }
    }
    TooltipOverlay {
        anchors.fill: parent
        host: view.page?.tooltips ?? null
        icons: view.page?.icons ?? null
    }
}
