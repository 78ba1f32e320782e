// The Languages page: one card with a switch for each language the models
// serve; the last picked language cannot be turned off.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window
import Veltrin.Insights
import Veltrin.Window.Controls

Flickable {
    id: view

    required property LanguagesModel languages
    property color tint: "#ff2d55"
    property real topInset: 52
    readonly property Flickable flickable: view

    objectName: "languagesPage"
    clip: true
    contentWidth: width
    contentHeight: topInset + 8 + card.height + 16
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }

    Card {
        id: card
        x: 16
        y: view.topInset + 8
        width: view.width - 32
        tint: view.tint

        Repeater {
            model: view.languages
            Column {
                id: entry
                required property int index
                required property string code
                required property string title
                required property string subtitle
                required property bool on
                required property bool enabled
                width: card.width

                RowDivider {
                    visible: entry.index > 0
                }
                SettingsRow {
                    objectName: "language-" + entry.code
                    width: parent.width
                    title: entry.title
                    subtitle: entry.subtitle
                    tint: view.tint
                    RowSwitch {
                        objectName: "switch-" + entry.code
                        title: entry.title
                        tint: view.tint
                        enabled: entry.enabled
                        checked: entry.on
                        onToggled: {
                            view.languages.set(entry.index, checked);
                            checked = Qt.binding(() => entry.on);
                        }
                    }
                }
            }
        }
    }
}
