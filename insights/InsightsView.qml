// The insights page: one scrolling column of the overview, the activity card,
// the application shares and the achievements, 16 points apart, with the
// page's tooltip overlay above the scrolled content. Each change of the
// selected day eases the blocks into the new day over 0.18 s (at once with
// reduce motion). The achievements block comes from a module above this one:
// the window hands it in as `achievements` (an AchievementsSection of
// "Veltrin.Achievements").
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Insights

Item {
    id: view

    required property InsightsPage page
    // The fourth block; none leaves the page at three.
    property Component achievements: null
    // Room above the first block that the content scrolls into (a window's
    // band over the page), and the scroller whose offset the band reads.
    property real topInset: 0
    readonly property alias flickable: scroller
    // While the blocks ease into a newly selected day; never with reduce motion.
    readonly property bool easingDay: dayEase.running && !ReduceMotion.on

    // The page announces a new day before its blocks change, so every change
    // the day brings falls inside the ease.
    Connections {
        target: view.page
        function onSelectedDayChanged() {
            if (!ReduceMotion.on)
                dayEase.restart()
        }
    }
    PauseAnimation {
        id: dayEase
        duration: 180
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: view.topInset + blocks.height + 8 + 16
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }

        Column {
            id: blocks
            x: 16
            y: view.topInset + 8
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
                easingDay: view.easingDay
            }
            AppShares {
                objectName: "shares"
                width: blocks.width
                page: view.page
                easingDay: view.easingDay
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
