// The history page ("Dictation"): the header, then every kept take newest
// first in its day group under a heading that sticks to the top, older takes
// loaded as the list's end comes into view. One take opens at a time; Escape
// closes it (after a hover in the header).
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights
import Veltrin.Window

Item {
    id: root

    property MainWindow mainWindow
    property HistoryServices services
    readonly property Flickable flickable: list
    readonly property HistoryBindings model: bindings
    readonly property real gutter: 20

    HistoryBindings {
        id: bindings
        mainWindow: root.mainWindow
        services: root.services
    }
    Surface {
        id: surface
    }
    StatisticsEscapeKey {
        active: bindings.escapable
        onDismissed: bindings.escape()
    }
    Connections {
        target: root.Window.window
        function onActiveChanged() {
            bindings.windowActive(root.Window.window.active)
        }
    }

    Row {
        objectName: "loading"
        visible: !bindings.read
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
            text: "Loading dictations\u2026"
            textFormat: Text.PlainText
            font: Motion.typeFont(11, Font.Normal)
            color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.55)
        }
    }

    Component {
        id: top
        HistoryTop {
            width: list.width
            gutter: root.gutter
            page: bindings
            mainWindow: root.mainWindow
        }
    }
    ListView {
        id: list
        objectName: "list"
        anchors.fill: parent
        visible: bindings.read
        model: bindings.attached ? bindings.rows : null
        bottomMargin: 28
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: false
        ScrollBar.vertical: ScrollBar {}

        // Whether the list stood at its start when it last moved: a header
        // that grows then (the statistics came) keeps the list at its start,
        // where the list would otherwise keep its first row in place.
        property bool atStart: true
        onContentYChanged: atStart = contentY - originY <= 0.5
        Connections {
            target: list.headerItem
            function onHeightChanged() {
                if (list.atStart)
                    list.positionViewAtBeginning()
            }
        }

        // The offset the page keeps and scrolls to, defined here once.
        readonly property real offset: contentY - originY + topMargin
        onOffsetChanged: {
            bindings.scrolled(offset)
            Qt.callLater(reach)
        }
        onHeightChanged: Qt.callLater(reach)
        onContentHeightChanged: Qt.callLater(reach)
        // Runs on a later turn: a page of older takes laid out while the
        // list is still moving would move the list inside its own change.
        function reach() {
            if (footerItem)
                bindings.reached(footerItem.y - contentY, height)
        }
        Connections {
            target: bindings
            function onScrollTo(offset) {
                list.forceLayout()
                list.contentY = offset + list.originY - list.topMargin
            }
        }

        header: bindings.attached ? top : null
        section.property: "section"
        section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
        section.delegate: Item {
            id: sectionItem
            required property string section
            width: list.width
            height: heading.height
            z: 2
            HistoryGroupHeading {
                id: heading
                objectName: "heading-" + sectionItem.section
                x: root.gutter
                width: parent.width - 2 * root.gutter
                title: bindings.groups[sectionItem.section]?.title ?? ""
                detail: bindings.groups[sectionItem.section]?.detail ?? ""
                stuck: bindings.stuck(sectionItem.y - list.contentY, sectionItem.y - list.contentY + sectionItem.height)
            }
        }
        delegate: Item {
            id: rowItem
            required property string identifier
            required property TimelineRowModel row
            width: list.width
            height: timeline.implicitHeight
            onHeightChanged: bindings.measured(identifier, height)
            Component.onCompleted: bindings.measured(identifier, height)
            TimelineRow {
                id: timeline
                objectName: "row-" + rowItem.identifier
                x: root.gutter - bindings.rowInset
                width: parent.width - 2 * (root.gutter - bindings.rowInset)
                height: parent.height
                model: rowItem.row
                menus: bindings.menus
                icons: bindings.icons
                accent: bindings.accent
            }
        }
        footer: Item {
            objectName: "sentinel"
            width: list.width
            height: bindings.more ? 1 : 0
            onYChanged: list.reach()
        }
    }
    TooltipOverlay {
        objectName: "tooltips"
        anchors.fill: parent
        host: bindings.tooltips
        icons: bindings.icons
    }
}
