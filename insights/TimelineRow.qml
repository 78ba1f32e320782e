// One kept take on the history page: the time labels, the application's
// icon on the group's rail, the folding text and the copy button, on a hover
// wash; a click folds or unfolds, the context menu copies or deletes.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights

Item {
    id: row

    required property TimelineRowModel model
    required property MenuTracking menus
    property QtObject icons
    property color accent: "#ff2d55"

    implicitHeight: 12 + Math.max(17, text.implicitHeight, times.implicitHeight) + 12

    Accessible.role: Accessible.ListItem
    Accessible.name: row.model?.accessibleLabel ?? ""
    Accessible.description: row.model?.accessibleValue ?? ""
    Accessible.onPressAction: row.model.click()
    Accessible.onToggleAction: row.model.perform(row.model.toggleAction)

    Surface {
        id: surface
    }
    StatisticsStyle {
        id: looks
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: surface.hover
        opacity: row.model?.washed ? 1 : 0
        Behavior on opacity {
            enabled: !ReduceMotion.on
            NumberAnimation { duration: 80; easing.type: Easing.OutQuad }
        }
    }
    Repeater {
        model: row.model?.railRects(row.width, row.height) ?? []
        delegate: Rectangle {
            required property rect modelData
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            color: looks.separator
        }
    }
    HoverHandler {
        cursorShape: row.model?.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onHoveredChanged: row.model.hovering = hovered
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: row.model.click()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.active ? menu.item.popup() : menu.active = true
    }
    // Made at the first right click: a menu costs more to make than the row.
    Loader {
        id: menu
        active: false
        onLoaded: item.popup()
        sourceComponent: Menu {
            onAboutToShow: row.menus.begin()
            onAboutToHide: row.menus.end()
            MenuItem {
                text: qsTr("Copy")
                enabled: row.model?.hasText ?? false
                onTriggered: row.model.copy()
            }
            MenuSeparator { }
            MenuItem {
                text: qsTr("Delete")
                onTriggered: row.model.remove()
            }
        }
    }

    Column {
        id: times
        x: 10
        y: 12
        width: 58
        spacing: 1
        Text {
            width: 58
            height: 17
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            text: row.model?.time ?? ""
            textFormat: Text.PlainText
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            font: Motion.typeFont(12, Font.Normal)
            color: looks.secondary
        }
        Text {
            visible: row.model?.hasDay ?? false
            width: 58
            horizontalAlignment: Text.AlignRight
            text: row.model?.day ?? ""
            textFormat: Text.PlainText
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            font: Motion.typeFont(12, Font.Normal)
            color: looks.tertiary
        }
    }
    ApplicationIcon {
        x: 10 + 58 + 12
        y: 12 - 1.5
        size: 20
        icons: row.icons
        appId: row.model?.appId ?? ""
        ToolTip.text: row.model?.app ?? ""
        ToolTip.visible: iconHover.hovered
        HoverHandler {
            id: iconHover
        }
    }
    TakeText {
        id: text
        x: 10 + 58 + 12 + 20 + 12
        y: 12
        width: row.width - x - 12 - Trailing.height - 10
        row: row.model
    }
    Rectangle {
        id: copyButton
        x: row.width - 10 - Trailing.height
        y: 12 + (17 - Trailing.height) / 2
        width: Trailing.height
        height: Trailing.height
        radius: Trailing.corner
        color: surface.control
        visible: row.model?.hasText ?? false
        opacity: row.model?.buttonShown ? 1 : 0
        Behavior on opacity {
            enabled: !ReduceMotion.on
            NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
        }
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Copy")
        Accessible.onPressAction: row.model.copy()
        ToolTip.text: qsTr("Copy")
        ToolTip.visible: copyHover.hovered
        Text {
            anchors.centerIn: parent
            text: Motion.symbol(row.model?.copied ? "checkmark" : "doc.on.doc")
            font: Motion.symbolFont(13)
            color: row.model?.copied ? row.accent : looks.primary
        }
        TapHandler {
            enabled: copyButton.opacity > 0
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: row.model.copy()
        }
        HoverHandler {
            id: copyHover
            enabled: copyButton.opacity > 0
            cursorShape: Qt.ArrowCursor
        }
    }
}
