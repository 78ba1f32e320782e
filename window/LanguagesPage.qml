// The Languages page: one card with a switch for each language the models
// serve; the last picked language cannot be turned off. Rows are made as
// they scroll into view.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window
import Veltrin.Insights
import Veltrin.Window.Controls

ListView {
    id: view

    required property LanguagesModel languages
    property color tint: "#ff2d55"
    property real topInset: 52
    readonly property Flickable flickable: view

    objectName: "languagesPage"
    clip: true
    topMargin: topInset + 8
    bottomMargin: 16
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }
    model: languages
    cacheBuffer: 0

    // The card behind every row.
    Card {
        parent: view.contentItem
        x: 16
        y: view.originY
        z: -1
        width: view.width - 32
        height: view.contentHeight
        tint: view.tint
    }

    delegate: Column {
        id: entry
        required property int index
        required property string code
        required property string title
        required property string subtitle
        required property bool on
        required property bool enabled
        x: 16
        width: view.width - 32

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
