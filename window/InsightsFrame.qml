// The Insights page: the failure card while the last read failed (even over
// earlier statistics), a small busy indicator until the first statistics
// come, then the insights with the achievements board as their last block.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights
import Veltrin.Window

Item {
    id: frame

    property MainWindow mainWindow
    property real topInset: 0
    // The board, or none (views drawn without the achievements).
    property Component achievements: null
    readonly property Flickable flickable: shownLoader.item ? shownLoader.item.flickable : null

    Surface {
        id: surface
    }
    StatisticsUnavailable {
        objectName: "unavailable"
        visible: frame.mainWindow?.insightsState === "failed"
        mainWindow: frame.mainWindow
        x: 16
        width: frame.width - 32
        anchors.verticalCenter: parent.verticalCenter
    }
    Row {
        objectName: "loading"
        visible: frame.mainWindow?.insightsState === "loading"
        anchors.centerIn: parent
        spacing: 8
        BusyIndicator {
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            running: parent.visible
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Loading insights\u2026"
            textFormat: Text.PlainText
            font: Motion.typeFont(11, Font.Normal)
            color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.55)
        }
    }
    Loader {
        id: shownLoader
        objectName: "shown"
        anchors.fill: parent
        active: frame.mainWindow?.insightsState === "shown"
        sourceComponent: InsightsView {
            page: frame.mainWindow.insights
            topInset: frame.topInset
            achievements: frame.achievements
        }
    }
}
