// The two-way switch of the board's layout: a grid and a showcase button in
// a capsule, the selected one marked by the sliding knob. Pressing a button
// calls pick with its layout, also when it is already selected.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Achievements

Item {
    id: control

    property string selected: "grid"
    property color primary: "black"
    property color secondary: "gray"
    signal pick(string layout)

    readonly property var layouts: [
        { layout: "grid", name: "Grid", symbol: "square.grid.2x2" },
        { layout: "showcase", name: "Showcase", symbol: "sidebar.right" }
    ]

    implicitWidth: row.implicitWidth + 6
    implicitHeight: row.implicitHeight + 6

    Accessible.role: Accessible.Grouping
    Accessible.name: "Layout"

    Surface {
        id: surface
    }

    // Without glass: a plate with the thin rim, inside the capsule's edge.
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: surface.fill
        border.width: 0.5
        border.color: surface.rim
    }

    Knob {
        x: 3
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        height: 20
        index: control.selected === "showcase" ? 1 : 0
        reduceMotion: ReduceMotion.on
    }

    Row {
        id: row
        x: 3
        y: 3
        spacing: 0

        Repeater {
            model: control.layouts
            delegate: Item {
                id: button

                required property var modelData
                readonly property bool isSelected: control.selected === modelData.layout

                width: 28
                height: 20
                Accessible.role: Accessible.Button
                Accessible.name: modelData.name
                Accessible.selected: isSelected
                Accessible.onPressAction: control.pick(modelData.layout)
                ToolTip.visible: hover.hovered
                ToolTip.text: modelData.name
                ToolTip.delay: 600

                Text {
                    anchors.centerIn: parent
                    text: Motion.symbol(button.modelData.symbol)
                    textFormat: Text.PlainText
                    font: Motion.symbolFont(11)
                    color: button.isSelected ? control.primary : control.secondary
                }
                HoverHandler {
                    id: hover
                }
                TapHandler {
                    onTapped: control.pick(button.modelData.layout)
                }
            }
        }
    }
}
