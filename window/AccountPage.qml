// The Account page: the invite link card (when the person has a code) and
// the account card with the e-mail address and Sign Out.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window
import Veltrin.Insights

Flickable {
    id: view

    required property AccountModel account
    property color tint: "#ff2d55"
    property real topInset: 52
    readonly property Flickable flickable: view

    objectName: "accountPage"
    clip: true
    contentWidth: width
    contentHeight: topInset + 8 + column.height + 16
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Surface {
        id: surface
    }

    Column {
        id: column
        x: 16
        y: view.topInset + 8
        width: view.width - 32
        spacing: 16

        Card {
            visible: view.account.hasInvite
            width: parent.width
            tint: view.tint
            InviteRow {
                width: parent.width
                invite: view.account.invite
                tint: view.tint
            }
        }
        Card {
            width: parent.width
            tint: view.tint
            Item {
                width: parent.width
                implicitHeight: emailLabel.implicitHeight + 20
                Text {
                    id: emailLabel
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Email"
                    textFormat: Text.PlainText
                    font: Motion.typeFont(13, Font.Normal)
                    color: surface.label
                }
                // Cut in the middle; a click selects all of it, its menu copies it.
                Text {
                    id: emailShown
                    objectName: "email"
                    readonly property real room: parent.width - emailLabel.x - emailLabel.width - 12 - 12 - 12
                    x: parent.width - 12 - width
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(0, room))
                    visible: !emailInput.activeFocus
                    text: view.account.email
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font: Motion.typeFont(12, Font.Normal)
                    color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: mouse => {
                            emailInput.forceActiveFocus();
                            emailInput.selectAll();
                            if (mouse.button === Qt.RightButton)
                                emailMenu.popup();
                        }
                    }
                }
                TextInput {
                    id: emailInput
                    x: emailShown.x
                    width: emailShown.width
                    anchors.verticalCenter: parent.verticalCenter
                    visible: activeFocus
                    clip: true
                    readOnly: true
                    selectByMouse: true
                    text: view.account.email
                    font: emailShown.font
                    color: emailShown.color
                }
                Menu {
                    id: emailMenu
                    MenuItem {
                        text: "Copy"
                        onTriggered: emailInput.copy()
                    }
                }
            }
            RowDivider {}
            Item {
                objectName: "signOut"
                width: parent.width
                implicitHeight: signOutText.implicitHeight + 20
                Accessible.role: Accessible.Button
                Accessible.name: "Sign Out"
                Accessible.onPressAction: view.account.signOut()
                Text {
                    id: signOutText
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Sign Out"
                    textFormat: Text.PlainText
                    font: Motion.typeFont(13, Font.Normal)
                    color: "#ff3b30"
                }
                TapHandler {
                    onTapped: view.account.signOut()
                }
            }
        }
        Text {
            objectName: "accountStatus"
            x: 12
            width: parent.width - 24
            visible: view.account.status !== ""
            text: view.account.status
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Motion.typeFont(12, Font.Normal)
            color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.6)
        }
    }
}
