// The Settings page's first item: the personal-model card while the
// personal model has a stage for the signed-in account.
import QtQuick
import Veltrin.Window

Item {
    id: view

    required property PersonalSection section
    property color tint: "#ff2d55"

    implicitHeight: view.section.shown ? card.implicitHeight : 0
    visible: view.section.shown

    Binding {
        target: view.section.row
        property: "tint"
        value: view.tint
    }
    PersonalModelRow {
        id: card
        width: view.width
        row: view.section.row
    }
}
