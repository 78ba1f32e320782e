// One line of the favoured words: an editable field that hands its text to
// `commit` on Return, when it loses focus and (adding row) from its plus
// button; the adding row empties itself after a commit that changed the
// list. A stored word's row offers "Delete" on a secondary click anywhere.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui

Item {
    id: row

    // The placeholder of the adding row; empty for a stored word's row.
    property string adding
    property string word
    property color tint: "#ff2d55"
    readonly property bool isAdding: adding !== ""
    readonly property alias field: field
    // Answers whether the list changed.
    property var commit: text => false

    implicitHeight: 22 + 2 * 8

    function submit() {
        if (row.commit(field.text) && row.isAdding)
            field.text = "";
    }

    Surface {
        id: surface
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        enabled: !row.isAdding
        onClicked: menu.popup()
    }
    Menu {
        id: menu
        MenuItem {
            objectName: "delete"
            text: "Delete"
            onTriggered: row.commit("")
        }
    }

    TextField {
        id: field
        objectName: "field"
        x: 12
        y: 8
        width: row.width - 24 - (plus.visible ? plus.width + 12 : 0)
        height: 22
        padding: 0
        leftPadding: 0
        text: row.word
        placeholderText: row.adding
        font: Motion.typeFont(13, Font.Normal)
        color: surface.label
        placeholderTextColor: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.35)
        selectByMouse: true
        background: null
        Accessible.name: row.isAdding ? row.adding : row.word
        onAccepted: row.submit()
        onActiveFocusChanged: {
            if (!activeFocus)
                row.submit();
        }
    }
    Rectangle {
        id: plus
        objectName: "plus"
        visible: row.isAdding
        x: row.width - 12 - width
        y: 8
        width: 22
        height: 22
        radius: 6
        color: surface.control
        Accessible.role: Accessible.Button
        Accessible.name: "Add"
        Text {
            anchors.centerIn: parent
            text: Motion.symbol("plus")
            textFormat: Text.PlainText
            font: Motion.symbolFont(12)
            color: surface.label
        }
        TapHandler {
            onTapped: {
                if (field.text === "")
                    field.forceActiveFocus();
                else
                    row.submit();
            }
        }
    }
}
