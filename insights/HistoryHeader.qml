// The top of the history page: the greeting, the key hint with the shortcut
// as a key cap and, with statistics, the time dictated over the top
// applications and the streak over the last seven days. Beside the text
// when it fits, below it otherwise.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Insights

HeaderLayout {
    id: header

    required property HistoryHeaderModel model
    property QtObject icons
    property color accent: "#ff2d55"
    // Off where the page decides what one Escape dismisses.
    property bool handlesEscape: true
    // The page's tooltip host: a hovered icon or day bar shows its card there.
    property TooltipHost tooltips: null

    titleHeight: 32
    subtitleGap: 6
    gap: 16
    inset: 12

    StatisticsStyle {
        id: looks
    }
    Surface {
        id: surface
    }
    Item {
        implicitWidth: greeting.implicitWidth
        implicitHeight: 32
        Accessible.role: Accessible.Heading
        Accessible.name: header.model.greeting
        DragHandler {
            target: null
            onActiveChanged: if (active) header.Window.window.startSystemMove()
        }
        // Inside the greeting, so the layout sees only its three parts.
        StatisticsEscapeKey {
            active: header.handlesEscape && header.model.escapable
            onDismissed: header.model.dismiss()
        }
    Text {
        id: greeting
        width: parent.width
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        text: header.model.greeting
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Motion.typeFont(26, Font.Bold)
        color: looks.primary
    }
    }

    Item {
        implicitWidth: hint.implicitWidth
        implicitHeight: 20
        Accessible.role: Accessible.StaticText
        Accessible.name: header.model.hintLabel
    Row {
        id: hint
        height: parent.height
        Text {
            id: before
            text: header.model.hintBefore
            font: Motion.typeFont(13, Font.Normal)
            color: looks.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
        KeyCap {
            display: header.model.key
            down: header.model.keyDown
            tint: header.accent
            anchors.verticalCenter: parent.verticalCenter
            HoverHandler {
                onHoveredChanged: header.model.hoveringKey = hovered
            }
        }
        Text {
            text: header.model.hintAfter
            font: before.font
            color: looks.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    }

    Item {
        id: numbers
        visible: header.model.hasStatistics
        implicitWidth: visible ? content.implicitWidth + 12 + header.model.trailingPadding - 10 : 0
        implicitHeight: visible ? content.implicitHeight + 16 - 8 : 0
        Accessible.role: Accessible.Button
        Accessible.name: header.model.numbersLabel

        Rectangle {
            x: 0
            y: -4
            width: content.implicitWidth + 12 + header.model.trailingPadding
            height: content.implicitHeight + 16
            radius: 10
            color: tap.pressed ? surface.control : (hover.hovered && header.model.openable ? surface.hover : "transparent")
        }
        HoverHandler {
            id: hover
            enabled: header.model.openable
        }
        TapHandler {
            id: tap
            enabled: header.model.openable
            onTapped: header.model.tap()
        }

        Row {
            id: content
            x: 12
            y: 4
            spacing: 16

            StatisticsColumn {
                minimum: 0
                spacing: 5
                Row {
                    spacing: 5
                    Text {
                        text: header.model.time
                        font: Motion.typeFont(20, Font.DemiBold)
                        color: looks.primary
                    }
                    Text {
                        text: "dictated"
                        font: Motion.typeFont(11, Font.Normal)
                        color: looks.secondary
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 3
                    }
                }
                Item {
                    implicitHeight: 18
                    implicitWidth: appsRow.implicitWidth
                    Accessible.role: Accessible.StaticText
                    Accessible.name: header.model.appsLabel
                    Row {
                        id: appsRow
                        anchors.right: parent.right
                        spacing: -3.6
                        Repeater {
                            model: header.model.apps
                            ApplicationIcon {
                                id: appIcon
                                required property var modelData
                                objectName: "app-" + modelData.id
                                size: 18
                                icons: header.icons
                                appId: modelData.id
                                z: modelData.z
                                scale: modelData.active ? 1.08 : 1
                                opacity: modelData.dimmed ? 0.3 : 1
                                // The hovered icon rises out of the row.
                                transform: Translate {
                                    y: appIcon.modelData.active ? -2 : 0
                                }
                                HoverHandler {
                                    onHoveredChanged: hovered ? header.model.enterApp(parent.modelData.id)
                                                              : header.model.leaveApp(parent.modelData.id)
                                }
                                TooltipAnchor {
                                    anchors.fill: parent
                                    host: header.tooltips
                                    appId: parent.modelData.id
                                    active: parent.modelData.active
                                }
                                TapHandler {
                                    onTapped: header.model.tap()
                                }
                            }
                        }
                    }
                }
            }

            StatisticsColumn {
                minimum: 95
                spacing: 5
                Row {
                    spacing: 5
                    Row {
                        spacing: 3
                        Text {
                            text: header.model.lit ? "\u25B2" : "\u25B3"
                            font: Motion.typeFont(12, Font.Normal)
                            color: header.model.lit ? header.model.flame : looks.tertiary
                            width: 15
                            horizontalAlignment: Text.AlignHCenter
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: header.model.streak
                            font: Motion.typeFont(20, Font.DemiBold)
                            color: looks.primary
                        }
                    }
                    Text {
                        text: "day streak"
                        font: Motion.typeFont(11, Font.Normal)
                        color: looks.secondary
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 3
                    }
                }
                Row {
                    spacing: 3
                    Accessible.role: Accessible.List
                    Accessible.name: "Activity over the last 7 days"
                    Repeater {
                        model: header.model.days
                        Item {
                            required property var modelData
                            width: 11
                            height: 18
                            z: modelData.active ? 1 : 0
                            opacity: modelData.dimmed ? 0.3 : 1
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.label
                            Rectangle {
                                readonly property real expansion: parent.modelData.active ? 1 : 0
                                x: -expansion
                                y: 6 - expansion
                                width: 11 + 2 * expansion
                                height: 6 + 2 * expansion
                                radius: 2
                                color: parent.modelData.shade
                                border.width: parent.modelData.today ? 1 : 0
                                border.color: header.accent
                            }
                            HoverHandler {
                                onHoveredChanged: hovered ? header.model.enterDay(parent.modelData.date)
                                                          : header.model.leaveDay(parent.modelData.date)
                            }
                            TooltipAnchor {
                                anchors.fill: parent
                                host: header.tooltips
                                day: parent.modelData.date
                                active: parent.modelData.active
                            }
                            TapHandler {
                                onTapped: header.model.tap()
                            }
                        }
                    }
                }
            }

            Text {
                visible: header.model.openable
                text: "\u203A"
                width: 16
                font: Motion.typeFont(16, Font.Normal)
                color: hover.hovered ? looks.secondary : looks.tertiary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
