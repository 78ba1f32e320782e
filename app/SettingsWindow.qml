// The one main window, "settings": it shows what its WindowContent chooses:
// the onboarding (at the flow page's fixed size), the main window's pages
// or the personal model's reveal.
import QtQuick
import Veltrin.Ui
import Veltrin.App
import Veltrin.Window
import Veltrin.Achievements
import Veltrin.Onboarding.Controls
import Veltrin.Onboarding.Flow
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
    // A flow page holds the window at its size.
    maximumWidth: content.screen === "onboarding" ? 680 : 16777215
    maximumHeight: content.screen === "onboarding" ? 448 : 16777215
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
            languagesPage: languages
            vocabularyPage: vocabulary
            debugPage: debug
            accountPage: account
            accountRow: accountEntry
            tint: settingsWindow.content.mainWindow.settings.tint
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
            personalSection: settingsWindow.content.pages && settingsWindow.content.pages.personal ? personal : null
        }
    }
    Component {
        id: personal
        PersonalSectionView {
            section: settingsWindow.content.pages.personal
            tint: settingsWindow.content.mainWindow.settings.tint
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
        id: onboarding
        OnboardingView {
            flow: settingsWindow.content.flow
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
        sourceComponent: settingsWindow.content.screen === "onboarding" && settingsWindow.content.flow ? onboarding
            : settingsWindow.content.screen === "pages" && settingsWindow.content.mainWindow ? pages
            : settingsWindow.content.screen === "reveal" && settingsWindow.content.intro ? reveal : null
    }
}
