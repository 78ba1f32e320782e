// The settings row that picks one capture input's device.
import QtQuick
import Veltrin.Window.Controls

SettingsRow {
    id: row

    required property DeviceRowModel model

    icon: row.model.icon
    title: row.model.title
    subtitle: row.model.subtitle

    Dropdown {
        model: row.model.dropdown
        tint: row.tint
    }
}
