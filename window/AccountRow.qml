// The account's entry at the foot of the sidebar, while someone is signed
// in: the picture, the name line and "Account"; it opens the Account page.
// The account's one line of trouble (a keyring that waits for its password)
// shows under it, so the user learns of it without opening the page.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window

Item {
    id: entry

    required property AccountModel account
    property MainWindow mainWindow: null

    objectName: "accountRow"
    implicitHeight: entry.account.signedIn ? 4 + button.implicitHeight + (status.visible ? 4 + status.implicitHeight : 0) + 10
                                           : 0
    visible: entry.account.signedIn

    Surface {
        id: surface
    }

    SidebarButton {
        id: button
        y: 4
        width: entry.width
        title: entry.account.nameLine
        padding: 6
        corner: 11
        selected: entry.mainWindow !== null && entry.mainWindow.page === "account"
        onActivated: {
            if (entry.mainWindow)
                entry.mainWindow.open("account");
        }

        Item {
            width: 30
            height: 30
            anchors.verticalCenter: parent.verticalCenter
            Text {
                anchors.centerIn: parent
                visible: !portrait.ready
                text: Motion.symbol("person.crop.circle.fill")
                textFormat: Text.PlainText
                font: Motion.symbolFont(28)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
            }
            Portrait {
                id: portrait
                anchors.fill: parent
                source: entry.account.picture
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: entry.width - 30 - 20 - 12 - 12
            spacing: 1
            Text {
                width: parent.width
                text: entry.account.nameLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Motion.typeFont(13, button.selected ? Font.DemiBold : Font.Normal)
                color: surface.label
            }
            Text {
                text: "Account"
                textFormat: Text.PlainText
                font: Motion.typeFont(12, Font.Normal)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
            }
        }
    }

    Text {
        id: status
        objectName: "accountRowStatus"
        x: 6
        y: button.y + button.implicitHeight + 4
        width: entry.width - 12
        visible: entry.account.status !== ""
        text: entry.account.status
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Motion.typeFont(11, Font.Normal)
        color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.6)
    }
}
