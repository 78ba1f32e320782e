// The one main window, "settings": it shows what its WindowContent chooses:
// the main window's pages, the personal model's reveal, or, until its views
// come, the page colour for the onboarding.
import QtQuick
import Veltrin.Ui
import Veltrin.App
import Veltrin.Window
import Veltrin.Achievements
import Veltrin.Onboarding.Controls
import Veltrin.Personal.Reveal

Window {
    id: settingsWindow

    required property WindowContent content
    required property HistoryServices history
    property FlowLayout flowLayout: null

    objectName: "settings"
    title: ""
    width: 863
    height: 448
    // The pages' content needs 863 × 448.
    minimumWidth: content.screen === "pages" ? 863 : 680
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

    Component {
        id: pages
        MainWindowView {
            mainWindow: settingsWindow.content.mainWindow
            achievements: board
            settingsPage: settings
            historyPage: historyRows
        }
    }
    Component {
        id: historyRows
        HistoryPage {
            services: settingsWindow.history
        }
    }
    Component {
        id: settings
        SettingsPage {
            page: settingsWindow.content.mainWindow.settings
        }
    }
    Component {
        id: reveal
        PersonalIntroView {
            intro: settingsWindow.content.intro
            layout: settingsWindow.flowLayout
        }
    }
    Component {
        id: board
        AchievementsSection {}
    }
    Loader {
        objectName: "screen"
        anchors.fill: parent
        focus: true
        sourceComponent: settingsWindow.content.screen === "pages" && settingsWindow.content.mainWindow ? pages
            : settingsWindow.content.screen === "reveal" && settingsWindow.content.intro ? reveal : null
    }
}
