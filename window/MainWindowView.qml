// The main window's pages: the fixed 180-point sidebar of page entries with
// the account row at its foot, and the detail column with the chosen page,
// the page's heading in the 52-point band at its top and the band's shade
// once the page scrolls under it. Each page comes from its own component,
// made anew on every switch; a page without one shows the page colour.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window

Item {
    id: view

    required property MainWindow mainWindow
    property Component historyPage: null
    property Component vocabularyPage: null
    property Component settingsPage: null
    property Component languagesPage: null
    property Component debugPage: null
    property Component accountPage: null
    property Component accountRow: null
    // The insights page's last block (the achievements board).
    property Component achievements: null
    property color tint: "#ff2d55"

    readonly property real sidebarWidth: 180
    readonly property real band: 52
    // The frame of the page on screen: its `opened` holds the page.
    readonly property Item pageFrame: pages.count > 0 ? pages.itemAt(0) : null

    implicitWidth: 863
    implicitHeight: 448

    Surface {
        id: surface
    }
    Rectangle {
        anchors.fill: parent
        color: surface.page
    }

    Component {
        id: insightsPage
        InsightsFrame {
            achievements: view.achievements
        }
    }
    readonly property Component chosen: {
        switch (mainWindow.page) {
        case "history":
            return historyPage
        case "insights":
            return insightsPage
        case "vocabulary":
            return vocabularyPage
        case "settings":
            return mainWindow.languagesOpen ? languagesPage : settingsPage
        case "debug":
            return debugPage
        case "account":
            return accountPage
        }
        return null
    }

    FocusScope {
        id: sidebar
        objectName: "sidebar"
        width: view.sidebarWidth
        height: view.height
        activeFocusOnTab: true
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Pages"

        // The entry the keys move over; the selected one when focus arrives.
        property int current: 0
        onActiveFocusChanged: {
            if (activeFocus)
                current = Math.max(0, entries.selectedIndex())
        }
        Keys.onUpPressed: current = view.mainWindow.nextEntry(current, -1)
        Keys.onDownPressed: current = view.mainWindow.nextEntry(current, 1)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Home) {
                current = view.mainWindow.nextEntry(-1, 1)
                event.accepted = true
            } else if (event.key === Qt.Key_End) {
                current = view.mainWindow.nextEntry(entries.count, -1)
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (entries.count > current)
                    view.mainWindow.open(entries.itemAt(current).entry.page)
                event.accepted = true
            }
        }

        Flickable {
            id: list
            anchors.top: parent.top
            anchors.bottom: footer.top
            width: parent.width
            contentHeight: column.height + 8
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: column
                y: 8
                width: list.width
                spacing: 2
                Repeater {
                    id: entries
                    model: view.mainWindow.sidebar
                    function selectedIndex() {
                        for (let i = 0; i < count; ++i) {
                            if (itemAt(i).entry.selected)
                                return i
                        }
                        return -1
                    }
                    SidebarRow {
                        required property int index
                        required property SidebarEntry modelData
                        objectName: "entry-" + modelData.page
                        entry: modelData
                        width: column.width
                        tint: view.tint
                        focused: sidebar.activeFocus && sidebar.current === index
                        onActivated: view.mainWindow.open(modelData.page)
                    }
                }
            }
        }
        Loader {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: item ? item.implicitHeight : 0
            sourceComponent: view.accountRow
            onLoaded: {
                if ("mainWindow" in item)
                    item.mainWindow = Qt.binding(() => view.mainWindow)
            }
        }
    }

    Item {
        id: detail
        objectName: "detail"
        x: view.sidebarWidth
        width: view.width - view.sidebarWidth
        height: view.height
        clip: true

        // A one-element model keyed by the page: a switch makes the page,
        // its band and its shade anew.
        Repeater {
            id: pages
            model: [view.mainWindow.page + (view.mainWindow.languagesOpen ? "/languages" : "")]
            Item {
                id: frameOfPage
                width: detail.width
                height: detail.height
                readonly property alias opened: opened

                Opened {
                    id: opened
                    objectName: "opened"
                    anchors.fill: parent
                    content: view.chosen
                    mainWindow: view.mainWindow
                    topInset: view.mainWindow.shaded ? view.band : 0
                }
                ToolbarShade {
                    id: shade
                    objectName: "shade"
                    width: parent.width
                    height: view.band
                    shown: view.mainWindow.shaded
                    offset: opened.item && opened.item.flickable ? opened.item.flickable.contentY : 0

                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        ToolButton {
                            objectName: "back"
                            visible: view.mainWindow.languagesOpen
                            anchors.verticalCenter: parent.verticalCenter
                            width: 28
                            height: 28
                            text: Motion.symbol("chevron.backward")
                            font: Motion.symbolFont(18)
                            Accessible.name: "Back"
                            onClicked: view.mainWindow.languagesOpen = false
                        }
                        PageHeading {
                            objectName: "heading"
                            anchors.verticalCenter: parent.verticalCenter
                            title: view.mainWindow.heading
                        }
                    }
                }
            }
        }
    }
    Shortcut {
        sequence: "Alt+Left"
        enabled: view.mainWindow.languagesOpen
        onActivated: view.mainWindow.languagesOpen = false
    }
}
