// The Vocabulary page: the switch, and while it is on the hint and the card
// of favoured words with the row that adds one.
import QtQuick
import QtQuick.Controls
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window
import Veltrin.Insights
import Veltrin.Window.Controls

Flickable {
    id: view

    required property VocabularyModel vocabulary
    property color tint: "#ff2d55"
    property real topInset: 52
    readonly property Flickable flickable: view

    objectName: "vocabularyPage"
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
            width: parent.width
            tint: view.tint
            SettingsRow {
                width: parent.width
                icon: "character.book.closed"
                title: "Vocabulary"
                subtitle: "Boost your words."
                tint: view.tint
                RowSwitch {
                    objectName: "vocabularyOn"
                    title: "Vocabulary"
                    tint: view.tint
                    checked: view.vocabulary.on
                    onToggled: {
                        view.vocabulary.on = checked;
                        checked = Qt.binding(() => view.vocabulary.on);
                    }
                }
            }
        }
        Column {
            id: spellings
            objectName: "spellings"
            width: parent.width
            spacing: 12
            visible: opacity > 0
            opacity: view.vocabulary.on ? 1 : 0
            Behavior on opacity {
                enabled: !ReduceMotion.on
                NumberAnimation { duration: 220; easing.type: Easing.InOutQuad }
            }

            Text {
                leftPadding: 4
                rightPadding: 4
                width: parent.width
                text: "Names and spellings the recognizer should favour, three letters or more."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Motion.typeFont(12, Font.Normal)
                color: Qt.rgba(surface.label.r, surface.label.g, surface.label.b, 0.5)
            }
            Card {
                width: parent.width
                tint: view.tint
                Repeater {
                    model: view.vocabulary
                    Column {
                        id: entry
                        required property string word
                        width: spellings.width
                        WordRow {
                            objectName: "word-" + entry.word
                            width: parent.width
                            word: entry.word
                            tint: view.tint
                            commit: text => view.vocabulary.edit(entry.word, text)
                        }
                        RowDivider {}
                    }
                }
                WordRow {
                    objectName: "adding"
                    width: spellings.width
                    adding: "Add a word"
                    tint: view.tint
                    commit: text => view.vocabulary.add(text)
                }
            }
        }
    }
}
