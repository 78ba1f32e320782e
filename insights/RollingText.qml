// A figure whose changed characters roll when the number it shows changes
// (see RollingDigits): each changed column slides from the old character to
// the new one, clipped to the line.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Insights

Item {
    id: rolling

    property string text
    property real value
    property font font
    property color color
    property int horizontalAlignment: Text.AlignLeft

    implicitWidth: measure.implicitWidth
    implicitHeight: measure.implicitHeight
    baselineOffset: measure.baselineOffset
    clip: true

    RollingDigits {
        id: digits
        text: rolling.text
        value: rolling.value
        immediate: ReduceMotion.on
    }
    Text {
        id: measure
        visible: false
        text: rolling.text
        textFormat: Text.PlainText
        font: rolling.font
    }
    Row {
        x: rolling.horizontalAlignment === Text.AlignRight ? rolling.width - width : 0
        Repeater {
            model: digits.columns
            delegate: Item {
                id: column
                required property var modelData
                readonly property real shift: (1 - digits.progress) * rolling.height * digits.direction
                width: Math.max(before.implicitWidth * (1 - digits.progress), after.implicitWidth)
                height: rolling.height
                Text {
                    id: before
                    y: column.modelData.rolls ? column.shift - rolling.height * digits.direction : 0
                    visible: column.modelData.rolls && digits.progress < 1
                    text: column.modelData.from
                    textFormat: Text.PlainText
                    font: rolling.font
                    color: rolling.color
                }
                Text {
                    id: after
                    y: column.modelData.rolls ? column.shift : 0
                    text: column.modelData.to
                    textFormat: Text.PlainText
                    font: rolling.font
                    color: rolling.color
                }
            }
        }
    }
}
