// The achievements block of the insights page: the title, the count of
// unlocked badges and the layout switch above the board. Made with no
// arguments; it binds to the composition root's badges, sticker art and
// settings.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Achievements

Item {
    id: section

    // The minimum height while the board turns into the showcase.
    property real floor: 0
    readonly property alias sectionModel: sectionState
    readonly property alias board: board

    implicitWidth: column.implicitWidth
    implicitHeight: Math.max(column.implicitHeight, floor)

    AchievementsSectionState {
        id: sectionState
        defaults: Defaults
        model: Badges
        stickers: Stickers
        reduceMotion: ReduceMotion.on
        height: column.implicitHeight
        onHoldingChanged: section.floor = floorNow()
    }

    FrameAnimation {
        running: sectionState.easing
        onTriggered: section.floor = sectionState.floorNow()
    }

    Component.onCompleted: sectionState.appear()
    onVisibleChanged: if (visible) sectionState.appear()

    Column {
        id: column
        width: section.width
        spacing: 12

        Item {
            id: header
            width: column.width
            height: Math.max(title.implicitHeight, layoutSwitch.implicitHeight, count.implicitHeight)

            Text {
                id: title
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                text: "Achievements"
                textFormat: Text.PlainText
                font: Motion.typeFont(13, Font.Medium)
                color: sectionState.primary
            }

            Row {
                id: count
                anchors.right: layoutSwitch.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                Accessible.role: Accessible.StaticText
                Accessible.name: sectionState.countLabel

                RisingNumber {
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth
                    height: implicitHeight
                    value: sectionState.unlocked
                    reduceMotion: ReduceMotion.on
                    Accessible.ignored: true
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: sectionState.countText
                    textFormat: Text.PlainText
                    font: Motion.typeFont(12, Font.Normal)
                    color: sectionState.secondary
                    Accessible.ignored: true
                }
            }

            LayoutSwitch {
                id: layoutSwitch
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                selected: sectionState.layout
                primary: sectionState.primary
                secondary: sectionState.secondary
                onPick: layout => sectionState.pick(layout)
            }
        }

        AchievementBoard {
            id: board
            width: column.width
            height: implicitHeight
            achievements: sectionState.achievements
            layout: sectionState.layout
            stickers: sectionState.stickers
            accent: sectionState.accent
            reduceMotion: ReduceMotion.on

            // The accessibility children, over each card or tile.
            Repeater {
                model: board.elements
                delegate: Item {
                    required property var modelData

                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    Accessible.role: modelData.button ? Accessible.Button : Accessible.StaticText
                    Accessible.name: modelData.label
                    Accessible.description: modelData.value
                    Accessible.onPressAction: if (modelData.button) board.press(modelData.number)
                }
            }
        }
    }
}
