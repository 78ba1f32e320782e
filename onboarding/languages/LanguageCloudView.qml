// The language cloud: the desktop's own languages under a small header, a
// divider, then every other language, as pills that flow into rows. A pill
// turns its language on or off; its colours come from the model.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding.Languages

Item {
    id: view

    required property LanguageCloud cloud
    property bool reduceMotion: ReduceMotion.on

    implicitWidth: 584
    implicitHeight: column.implicitHeight + column.y

    Binding { target: view.cloud; property: "dark"; value: Appearance.dark }

    Surface { id: surface }

    Column {
        id: column
        y: view.cloud.topPadding
        width: view.width
        spacing: 6
        Accessible.role: Accessible.Grouping
        Accessible.name: qsTr("Languages")

        Text {
            visible: view.cloud.showsHeader
            height: 13
            leftPadding: 1
            text: view.cloud.header
            textFormat: Text.PlainText
            font: Motion.typeFont(11, Font.DemiBold)
            color: surface.label
            opacity: 0.55
        }

        Wrap {
            width: column.width

            Repeater {
                model: view.cloud
                delegate: pill
            }
        }
    }

    Component {
        id: pill

        // One pill, or the divider between the desktop's languages and the rest.
        Item {
            id: shell

            required property int index
            required property var model
            readonly property var row: model
            readonly property int rowIndex: index
            readonly property bool on: row.on === true
            readonly property bool isDivider: row.isDivider

            Accessible.ignored: isDivider

            implicitWidth: isDivider ? 11 : name.implicitWidth + 38
            implicitHeight: 26

            Rectangle {
                visible: shell.isDivider
                x: 5; y: 5; width: 1; height: 16; radius: 1
                color: surface.label
                opacity: 0.16
            }

            Item {
            anchors.fill: parent
            visible: !shell.isDivider
            scale: press.pressed ? 0.95 : 1
            Behavior on scale {
                enabled: !view.reduceMotion
                NumberAnimation { duration: press.pressed ? 60 : 160; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.3, 1.4, 0.5, 1.0, 1, 1] }
            }

            Accessible.role: Accessible.CheckBox
            Accessible.name: shell.row.accessibleName
            Accessible.checkable: true
            Accessible.checked: shell.on
            Accessible.onPressAction: view.cloud.toggle(shell.rowIndex)
            ToolTip.text: shell.row.tooltip
            ToolTip.visible: press.containsMouse && shell.row.tooltip !== ""
            ToolTip.delay: 700

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: shell.row.fill
                Behavior on color { enabled: !view.reduceMotion; ColorAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut } }
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: surface.hover
                opacity: shell.row.wash
                Behavior on opacity { enabled: !view.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut } }
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: shell.row.border
                Behavior on border.color { enabled: !view.reduceMotion; ColorAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut } }
            }

            Row {
                x: 9
                height: parent.height
                spacing: 5

                Item {
                    width: 12; height: 12
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true

                    Text {
                        anchors.centerIn: parent
                        text: Motion.symbol("plus")
                        font: Motion.symbolFont(9)
                        color: shell.row.plus
                        scale: shell.on ? 0.3 : 1
                        rotation: shell.on ? 90 : 0
                        opacity: shell.on ? 0 : 1
                        Behavior on scale { enabled: !view.reduceMotion; NumberAnimation { duration: 280; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.3, 1.5, 0.5, 1.0, 1, 1] } }
                        Behavior on rotation { enabled: !view.reduceMotion; NumberAnimation { duration: 280; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.3, 1.5, 0.5, 1.0, 1, 1] } }
                        Behavior on opacity { enabled: !view.reduceMotion; NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut } }
                    }
                    Tick {
                        anchors.fill: parent
                        color: shell.row.tick
                        scale: shell.on ? 1 : 0.3
                        rotation: shell.on ? 0 : -30
                        opacity: shell.on ? 1 : 0
                        Behavior on scale { enabled: !view.reduceMotion; NumberAnimation { duration: 280; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.3, 1.5, 0.5, 1.0, 1, 1] } }
                        Behavior on rotation { enabled: !view.reduceMotion; NumberAnimation { duration: 280; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.3, 1.5, 0.5, 1.0, 1, 1] } }
                        Behavior on opacity { enabled: !view.reduceMotion; NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut } }
                    }
                }
                Text {
                    id: name
                    anchors.verticalCenter: parent.verticalCenter
                    text: shell.row.native
                    textFormat: Text.PlainText
                    font.family: "Inter"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    font.letterSpacing: -0.05
                    color: shell.row.ink
                    Behavior on color { enabled: !view.reduceMotion; ColorAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut } }
                }
            }

            MouseArea {
                id: press
                anchors.fill: parent
                enabled: !shell.isDivider
                hoverEnabled: true
                onEntered: view.cloud.enter(shell.rowIndex)
                onExited: view.cloud.leave(shell.rowIndex)
                onClicked: view.cloud.toggle(shell.rowIndex)
            }
            }
        }
    }
}
