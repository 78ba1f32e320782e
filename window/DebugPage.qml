// The Debug page: storage and upload, the models, the mean timings, and the
// live mouth-crop preview with the points it draws.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window
import Veltrin.Insights
import Veltrin.Dictation
import Veltrin.Window.Controls

Flickable {
    id: view

    required property DebugBindings page
    required property MainWindow window
    property color tint: "#ff2d55"
    property real topInset: 52
    readonly property Flickable flickable: view

    objectName: "debugPage"
    clip: true
    contentWidth: width
    contentHeight: topInset + 8 + column.height + 16
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }

    Component.onCompleted: page.shown = true
    Component.onDestruction: page.shown = false

    Surface {
        id: surface
    }

    Column {
        id: column
        x: 16
        y: view.topInset + 8
        width: view.width - 32
        spacing: 16

        SettingsSection {
            width: parent.width
            heading: "Storage"
            tint: view.tint
            SettingsRow {
                width: parent.width
                icon: "folder"
                title: "Samples"
                subtitle: "Every take's video, sound and window, on disk."
                tint: view.tint
                Pill {
                    objectName: "open"
                    work: view.page.openPill
                }
            }
            TextEdit {
                objectName: "samplesPath"
                visible: text !== ""
                x: 56
                width: parent.width - 56 - 12
                bottomPadding: 10
                text: view.page.samplesPath
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font: Motion.typeFont(12, Font.Normal)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
            }
            RowDivider {}
            SettingsRow {
                width: parent.width
                icon: "arrow.up.circle"
                title: "Synchronization"
                subtitle: "Uploaded to the backend, then removed from disk."
                tint: view.tint
                Tag {
                    objectName: "sync"
                    visible: view.page.syncControl === "tag"
                    text: view.page.syncText
                    done: view.page.syncDone
                    tint: view.tint
                }
            }
        }
        SettingsSection {
            width: parent.width
            visible: view.page.session !== null
            heading: "Session"
            tint: view.tint
            Repeater {
                model: view.page.session ? [
                    { name: "session", icon: "gearshape", title: "Session", text: view.page.session.session },
                    { name: "shortcut", icon: "keyboard", title: "Shortcut", text: view.page.session.shortcut },
                    { name: "pasteKeys", icon: "arrow.up", title: "Paste Keys", text: view.page.session.paste },
                    { name: "clipboard", icon: "doc.on.doc", title: "Clipboard", text: view.page.session.clipboard }
                ] : []
                Column {
                    required property var modelData
                    required property int index
                    width: parent.width
                    RowDivider {
                        visible: index > 0
                    }
                    SettingsRow {
                        objectName: modelData.name
                        width: parent.width
                        icon: modelData.icon
                        title: modelData.title
                        subtitle: modelData.text
                        tint: view.tint
                    }
                }
            }
        }
        ModelsSection {
            width: parent.width
            page: view.page
            tint: view.tint
        }
        LatencyCard {
            width: parent.width
            page: view.page
            tint: view.tint
        }
        SettingsSection {
            width: parent.width
            heading: "Mouth Crop"
            tint: view.tint
            SettingsRow {
                width: parent.width
                icon: "eye"
                title: "Live Preview"
                subtitle: "The model’s 96 × 96 mouth crop, without temporal smoothing or gap filling."
                tint: view.tint
                RowSwitch {
                    objectName: "preview"
                    title: "Live Preview"
                    tint: view.tint
                    checked: view.window.previewing
                    onToggled: {
                        view.window.previewing = checked;
                        checked = Qt.binding(() => view.window.previewing);
                    }
                }
            }
            RowDivider {}
            SettingsRow {
                width: parent.width
                icon: "circle.dotted"
                title: "Drawn Points"
                subtitle: "Which points it draws over the face."
                tint: view.tint
                Dropdown {
                    objectName: "marks"
                    model: view.page.marks
                    tint: view.tint
                }
            }
        }
        // Made anew when camera access changes.
        Repeater {
            model: view.window.previewing ? [view.window.cameraGranted] : []
            Item {
                objectName: "livePreview"
                width: column.width
                height: Math.round(width * 9 / 16)
                Card {
                    anchors.fill: parent
                    tint: view.tint
                }
                Item {
                    id: picture
                    anchors.fill: parent
                    CameraPreview {
                        objectName: "previewPicture"
                        anchors.fill: parent
                        cornerRadius: 12 // the card's
                        capture: view.page.capture
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: text !== ""
                        text: view.page.previewNote
                        textFormat: Text.PlainText
                        font: Motion.typeFont(13, Font.Normal)
                        color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
                    }
                }
            }
        }
    }
}
