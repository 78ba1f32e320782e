// The Settings page: one scrolling column of cards, from below the window's
// 52-point band, under which it scrolls. The first item is the personal-model
// section, when one is given.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window
import Veltrin.Insights
import Veltrin.Window.Controls

Flickable {
    id: view

    required property SettingsBindings page
    property Component personalSection: null
    readonly property color tint: page.tint
    readonly property real cardWidth: width - 32
    property real topInset: 52
    readonly property Flickable flickable: view

    objectName: "settingsPage"
    clip: true
    contentWidth: width
    contentHeight: topInset + 8 + column.implicitHeight + 16
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }

    Component.onCompleted: page.shown = true
    Component.onDestruction: page.shown = false

    // A reveal holds while the page is still laying out (cards above the
    // section may grow after it), until the user scrolls.
    property bool revealing: false
    function reveal() {
        const bottom = updatesSection.mapToItem(column, 0, updatesSection.height).y + column.y;
        view.contentY = view.page.revealY(bottom, view.height, view.contentHeight);
    }
    onContentHeightChanged: if (revealing) Qt.callLater(view.reveal)
    onHeightChanged: if (revealing) Qt.callLater(view.reveal)
    onMovementStarted: revealing = false

    Connections {
        target: view.page
        function onReveal() {
            view.revealing = true
            view.reveal()
        }
    }

    Surface {
        id: surface
    }

    Column {
        id: column
        x: 16
        y: view.topInset + 8
        width: view.cardWidth
        spacing: 16

        Loader {
            width: parent.width
            active: view.personalSection !== null
            visible: active
            sourceComponent: view.personalSection
        }

        SettingsSection {
            width: parent.width
            tint: view.tint
            SettingsRow {
                width: parent.width
                icon: "keyboard"
                title: "Dictation Shortcut"
                subtitle: view.page.session ? view.page.session.shortcutSubtitle
                                            : "Hold to speak. Press twice to speak hands-free."
                tint: view.tint
                ShortcutField {
                    objectName: "shortcutField"
                    recorder: view.page.recorder
                }
            }
            // What the session lacks, and what the user can do about it.
            Repeater {
                model: view.page.session ? [
                    { name: "shortcutProblem", title: view.page.session.shortcutProblemTitle,
                      text: view.page.session.shortcutProblem },
                    { name: "pasteProblem", title: "Pasting Unavailable", text: view.page.session.pasteProblem,
                      askable: view.page.session.pasteAskable }
                ].filter(problem => problem.text !== "") : []
                Column {
                    required property var modelData
                    width: parent.width
                    RowDivider {}
                    SettingsRow {
                        objectName: modelData.name
                        width: parent.width
                        icon: "exclamationmark.circle"
                        title: modelData.title
                        subtitle: modelData.text
                        tint: view.tint
                        Button {
                            objectName: "askAgain"
                            visible: modelData.askable === true
                            text: "Ask Again"
                            onClicked: view.page.session.askAgain()
                        }
                    }
                }
            }
            RowDivider {}
            SettingsRow {
                width: parent.width
                icon: "video"
                title: "Video Dictation"
                subtitle: "Use your camera to dictate silently."
                tint: view.tint
                RowSwitch {
                    objectName: "videoDictation"
                    title: "Video Dictation"
                    tint: view.tint
                    checked: view.page.videoDictation
                    onToggled: {
                        view.page.videoDictation = checked;
                        checked = Qt.binding(() => view.page.videoDictation);
                    }
                }
            }
            RowDivider {}
            SettingsRow {
                width: parent.width
                icon: "text.badge.checkmark"
                title: "Text Formatting"
                subtitle: "Apply corrections, lists and spoken punctuation before pasting."
                tint: view.tint
                Item {
                    implicitWidth: view.page.formatTag !== "" ? formatTag.implicitWidth : formatSwitch.implicitWidth
                    implicitHeight: 22
                    Tag {
                        id: formatTag
                        anchors.verticalCenter: parent.verticalCenter
                        visible: text !== ""
                        text: view.page.formatTag
                        tint: view.tint
                    }
                    RowSwitch {
                        id: formatSwitch
                        anchors.verticalCenter: parent.verticalCenter
                        visible: view.page.formatTag === ""
                        title: "Text Formatting"
                        tint: view.tint
                        checked: view.page.formatOn
                        onToggled: view.page.formatOn = checked
                    }
                }
            }
            RowDivider {}
            SettingsRow {
                width: parent.width
                icon: "person.2.wave.2"
                title: "Speaker Filter"
                subtitle: "Leave out words that someone else nearby says."
                tint: view.tint
                Item {
                    implicitWidth: view.page.speakerTag !== "" ? speakerTag.implicitWidth : speakerSwitch.implicitWidth
                    implicitHeight: 22
                    Tag {
                        id: speakerTag
                        anchors.verticalCenter: parent.verticalCenter
                        visible: text !== ""
                        text: view.page.speakerTag
                        tint: view.tint
                    }
                    RowSwitch {
                        id: speakerSwitch
                        anchors.verticalCenter: parent.verticalCenter
                        visible: view.page.speakerTag === ""
                        title: "Speaker Filter"
                        tint: view.tint
                        checked: view.page.speakerOn
                        onToggled: view.page.speakerOn = checked
                    }
                }
            }
            RowDivider {}
            SettingsRow {
                width: parent.width
                icon: "paperplane"
                title: "Send It"
                subtitle: "End with “send it” to press Return after pasting."
                tint: view.tint
                RowSwitch {
                    title: "Send It"
                    tint: view.tint
                    checked: view.page.sendIt
                    onToggled: view.page.sendIt = checked
                }
            }
            RowDivider {}
            SettingsRow {
                width: parent.width
                icon: "speaker.wave.2"
                title: "Sounds"
                subtitle: "Play a short sound when dictation starts, ends or is cancelled."
                tint: view.tint
                RowSwitch {
                    title: "Sounds"
                    tint: view.tint
                    checked: view.page.sounds
                    onToggled: view.page.sounds = checked
                }
            }
        }

        SettingsSection {
            width: parent.width
            tint: view.tint
            SettingsRow {
                id: languagesRow
                width: parent.width
                icon: "globe"
                title: "Languages"
                subtitle: "The languages you dictate in."
                tint: view.tint
                Accessible.role: Accessible.Button
                Accessible.name: title
                Accessible.onPressAction: view.page.window.languagesOpen = true
                Row {
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.page.languages
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: surface.label
                        opacity: 0.6
                        font: Motion.typeFont(13, Font.Normal)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: Motion.symbol("chevron.right")
                        textFormat: Text.PlainText
                        font: Motion.symbolFont(13)
                        color: surface.label
                        opacity: 0.35
                    }
                }
                TapHandler {
                    onTapped: view.page.window.languagesOpen = true
                }
            }
        }

        SettingsSection {
            width: parent.width
            visible: view.page.devices.length > 0
            tint: view.tint
            Repeater {
                model: view.page.devices
                Column {
                    required property var modelData
                    required property int index
                    width: parent.width
                    RowDivider {
                        visible: index > 0
                    }
                    DeviceRow {
                        width: parent.width
                        model: modelData
                    }
                }
            }
        }

        SettingsSection {
            width: parent.width
            tint: view.tint
            SettingsRow {
                width: parent.width
                icon: "power"
                title: "Launch at Login"
                subtitle: "Open Veltrin when you log in, so the shortcut is always there."
                tint: view.tint
                RowSwitch {
                    title: "Launch at Login"
                    tint: view.tint
                    checked: view.page.window.launchAtLogin
                    onToggled: view.page.window.launchAtLogin = checked
                }
            }
        }

        AppearanceSection {
            width: parent.width
            page: view.page
        }

        UpdatesSection {
            id: updatesSection
            objectName: "updates"
            width: parent.width
            page: view.page
        }

        SettingsSection {
            width: parent.width
            tint: view.tint
            SettingsRow {
                width: parent.width
                icon: "ladybug"
                title: "Debug Menu"
                subtitle: "Show Debug in the sidebar: storage, models, timings and the mouth crop."
                tint: view.tint
                RowSwitch {
                    title: "Debug Menu"
                    tint: view.tint
                    checked: view.page.debugShown
                    onToggled: view.page.debugShown = checked
                }
            }
        }

        SettingsSection {
            width: parent.width
            heading: "Support"
            tint: view.tint
            SettingsRow {
                width: parent.width
                icon: "envelope"
                title: "Contact Support"
                subtitle: "Questions, problems or ideas? Write to " + view.page.supportAddress + "."
                tint: view.tint
                Pill {
                    work: view.page.emailUs
                }
            }
        }
    }

    VideoOffConfirmation {
        page: view.page
    }
}
