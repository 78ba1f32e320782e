// A row's 4-point progress bar: a known fraction fills from the leading
// edge; an unknown one sweeps a segment across the track every 1.5 s, or
// washes the whole track still under reduce motion. Hidden from assistive
// technologies.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Window.Controls

Item {
    id: bar

    property var fraction: undefined
    property color tint: "#ff2d55"
    readonly property alias fillX: geometry.fillX
    readonly property alias fillWidth: geometry.fillWidth

    implicitHeight: 4
    height: 4
    Accessible.ignored: true

    Surface {
        id: surface
    }

    RowBarGeometry {
        id: geometry
        width: bar.width
        fraction: bar.fraction
        reduceMotion: ReduceMotion.on
    }

    NumberAnimation {
        target: geometry
        property: "phase"
        from: 0
        to: 1
        duration: 1500
        loops: Animation.Infinite
        easing.type: Easing.InOutQuad
        running: geometry.sweeps && bar.visible
        onRunningChanged: if (!running) geometry.phase = 0
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: surface.track
        clip: true

        Rectangle {
            x: geometry.fillX
            width: geometry.fillWidth
            height: parent.height
            radius: height / 2
            color: bar.tint
            opacity: geometry.fillOpacity
        }
    }
}
