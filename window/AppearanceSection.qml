// The appearance rows: the light, dark or system look, the accent colour
// and whether the window shows in the taskbar.
import QtQuick
import Veltrin.Window
import Veltrin.Window.Controls

SettingsSection {
    id: appearance

    required property SettingsBindings page

    heading: "Appearance"
    tint: page.tint

    SettingsRow {
        width: appearance.width
        icon: "circle.lefthalf.filled"
        title: "Appearance"
        subtitle: "Draws the app light or dark, or follows the system."
        tint: appearance.tint
        Row {
            spacing: 8
            Repeater {
                model: ["System", "Light", "Dark"]
                Thumbnail {
                    required property string modelData
                    theme: modelData
                    chosen: appearance.page.theme === modelData
                    tint: appearance.tint
                    onPicked: appearance.page.theme = modelData
                }
            }
        }
    }
    RowDivider {}
    SettingsRow {
        width: appearance.width
        icon: "paintpalette"
        title: "Accent Color"
        subtitle: "Tints the glyphs and buttons the app draws itself."
        tint: appearance.tint
        Dropdown {
            objectName: "accent"
            model: appearance.page.accent
            tint: appearance.tint
        }
    }
    RowDivider {}
    SettingsRow {
        width: appearance.width
        icon: "dock.rectangle"
        title: "Show in Taskbar"
        subtitle: "Show the window in the taskbar."
        tint: appearance.tint
        RowSwitch {
            title: "Show in Taskbar"
            tint: appearance.tint
            checked: appearance.page.dockIcon
            onToggled: appearance.page.dockIcon = checked
        }
    }
}
