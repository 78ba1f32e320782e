// The "Apps" card: how the period's dictated time splits between the top
// applications and the rest. The detail names a picked day with a button
// that shows the whole window again. Rows are keyed by application: while
// the page eases into a new day, rows that come fade in, rows that go fade
// out, the others slide to their places and their bars grow or shrink.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Insights

StatisticsSection {
    id: shares

    required property InsightsPage page
    readonly property SharesModel model: page?.shares ?? null
    // The page eases into a newly selected day.
    property bool easingDay: false

    title: qsTr("Apps")
    help: shares.model?.help ?? ""
    detail: qsTr("Last 12 months")
    tint: page?.accent ?? "transparent"
    detailControl: shares.model?.daySelected ? clearButton : null
    fadesDetail: easingDay

    StatisticsStyle {
        id: looks
    }
    Component {
        id: clearButton
        Row {
            spacing: 5
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Show the last 12 months")
            Accessible.onPressAction: shares.model.clearDay()
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: shares.model?.dayText ?? ""
                textFormat: Text.PlainText
                font: Motion.typeFont(12, Font.Normal)
                color: looks.secondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Motion.symbol("xmark.circle.fill")
                font: Motion.symbolFont(12)
                color: looks.secondary
            }
            TapHandler {
                onTapped: shares.model.clearDay()
            }
        }
    }

    Item {
        width: shares.width
        height: Math.max(list.height, shares.model?.reservedHeight ?? 0) + 20

        Text {
            visible: shares.model?.empty ?? false
            anchors.centerIn: parent
            text: qsTr("Apps you dictate into will show up here")
            textFormat: Text.PlainText
            font: Motion.typeFont(11, Font.Normal)
            color: looks.secondary
        }
        ListView {
            id: list
            objectName: "shareRows"
            visible: !shares.model?.empty ?? false
            x: 16 - 8
            y: 10
            width: parent.width - 32 + 16
            height: count * 33
            interactive: false
            model: shares.model
            delegate: AppShareRow {
                objectName: "shareRow"
                width: list.width
                inset: 8
                appHover: shares.page?.hover ?? null
                sharesModel: shares.model
                icons: shares.page?.icons ?? null
                easingDay: shares.easingDay
            }
            add: Transition {
                enabled: shares.easingDay
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.InOutQuad }
            }
            remove: Transition {
                enabled: shares.easingDay
                NumberAnimation { property: "opacity"; to: 0; duration: 180; easing.type: Easing.InOutQuad }
            }
            move: Transition {
                enabled: shares.easingDay
                NumberAnimation { property: "y"; duration: 180; easing.type: Easing.InOutQuad }
                NumberAnimation { property: "opacity"; to: 1; duration: 180; easing.type: Easing.InOutQuad }
            }
            displaced: Transition {
                enabled: shares.easingDay
                NumberAnimation { property: "y"; duration: 180; easing.type: Easing.InOutQuad }
                NumberAnimation { property: "opacity"; to: 1; duration: 180; easing.type: Easing.InOutQuad }
            }
        }
    }
}
