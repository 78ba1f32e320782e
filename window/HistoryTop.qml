// The top of the history list: the header, the statistics card while
// insights are unlocked and the last read failed, and the placeholder while
// nothing was dictated.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights
import Veltrin.Window

Column {
    id: top

    required property HistoryBindings page
    required property MainWindow mainWindow
    property real gutter: 20

    Surface {
        id: surface
    }

    Item {
        width: top.width
        height: 24 + header.height + 9
        HistoryHeader {
            id: header
            objectName: "header"
            x: top.gutter
            y: 24
            width: parent.width - 2 * top.gutter
            model: top.page.header
            icons: top.page.icons
            accent: top.page.accent
            handlesEscape: false
            tooltips: top.page.tooltips
        }
    }
    Item {
        visible: top.page.unavailable
        width: top.width
        height: visible ? unavailable.height + 9 : 0
        StatisticsUnavailable {
            id: unavailable
            objectName: "unavailable"
            x: top.gutter
            width: parent.width - 2 * top.gutter
            height: 84
            mainWindow: top.mainWindow
        }
    }
    Item {
        objectName: "nothing"
        visible: top.page.empty
        width: top.width
        height: visible ? 320 : 0
        Column {
            anchors.centerIn: parent
            spacing: 8
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Motion.symbol("clock")
                font: Motion.symbolFont(36)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.45)
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Nothing dictated yet"
                textFormat: Text.PlainText
                font: Motion.typeFont(17, Font.DemiBold)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.55)
            }
        }
    }
}
