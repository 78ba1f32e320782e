// A newly chosen page: the page colour for its first frame, the page from
// the turn after it was drawn, so the sidebar's selection shows before the
// page is built. No animation. The page's root is handed `mainWindow` and
// `topInset` when it declares them.
import QtQuick
import Veltrin.Ui

Item {
    id: opened

    property Component content: null
    property var mainWindow: null
    property real topInset: 0
    property bool laid: false
    readonly property Item item: loader.item

    Surface {
        id: surface
    }
    Rectangle {
        anchors.fill: parent
        color: surface.page
        visible: !opened.laid
    }
    Connections {
        target: opened.Window.window
        enabled: !opened.laid
        function onAfterRendering() {
            Qt.callLater(() => opened.laid = true)
        }
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: opened.laid && opened.content !== null
        sourceComponent: opened.content
        onLoaded: {
            if ("mainWindow" in item)
                item.mainWindow = Qt.binding(() => opened.mainWindow)
            if ("topInset" in item)
                item.topInset = Qt.binding(() => opened.topInset)
        }
    }
}
