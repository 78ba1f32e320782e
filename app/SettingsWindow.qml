// The one main window, "settings". Its screens (the onboarding, the personal
// model's reveal, the settings pages) come with their subsystems; until then
// the window shows only its page colour.
import QtQuick
import Veltrin.Ui

Window {
    objectName: "settings"
    title: ""
    width: 863
    height: 448
    minimumWidth: 680
    minimumHeight: 448
    visible: true

    // As the tray menu's "Quit Veltrin" promises.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
    }

    Surface {
        id: surface
    }
    color: surface.page
}
