// The one main window, "settings": it shows what its WindowContent chooses:
// the main window's pages, or, until their views come, the page colour for
// the onboarding and the personal model's reveal.
import QtQuick
import Veltrin.Ui
import Veltrin.App
import Veltrin.Window
import Veltrin.Achievements

Window {
    id: settingsWindow

    required property WindowContent content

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
            languagesPage: languages
            vocabularyPage: vocabulary
            debugPage: debug
            accountPage: account
            accountRow: accountEntry
            tint: settingsWindow.content.mainWindow.settings.tint
        }
    }
    Component {
        id: settings
        SettingsPage {
            page: settingsWindow.content.mainWindow.settings
            personalSection: settingsWindow.content.pages && settingsWindow.content.pages.personal ? personal : null
        }
    }
    Component {
        id: personal
        PersonalSectionView {
            section: settingsWindow.content.pages.personal
        }
    }
    Component {
        id: languages
        LanguagesPage {
            languages: settingsWindow.content.pages.languages
            tint: settingsWindow.content.mainWindow.settings.tint
        }
    }
    Component {
        id: vocabulary
        VocabularyPage {
            vocabulary: settingsWindow.content.pages.vocabulary
            tint: settingsWindow.content.mainWindow.settings.tint
        }
    }
    Component {
        id: debug
        DebugPage {
            page: settingsWindow.content.pages.debug
            window: settingsWindow.content.mainWindow
            tint: settingsWindow.content.mainWindow.settings.tint
        }
    }
    Component {
        id: account
        AccountPage {
            account: settingsWindow.content.pages.account
            tint: settingsWindow.content.mainWindow.settings.tint
        }
    }
    Component {
        id: accountEntry
        AccountRow {
            account: settingsWindow.content.pages.account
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
        sourceComponent: settingsWindow.content.screen === "pages" && settingsWindow.content.mainWindow ? pages : null
    }
}
