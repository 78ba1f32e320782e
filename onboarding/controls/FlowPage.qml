// The page of a guided flow: the whole 680 × 448 window content on the page
// colour with a soft accent glow from the top, a 584 × 332 content area and a
// 584 × 36 footer strip below it. While shown it takes the window's title-bar
// buttons away (through `layout`, when given) and gives them back when it goes.
import QtQuick
import Veltrin.Platform.Ui
import Veltrin.Ui
import Veltrin.Onboarding.Controls

Item {
    id: page

    property real glow: 0
    property color accent: "#ff2d55"
    property FlowLayout layout: null
    default property alias content: contentArea.data
    property alias footer: footerArea.data
    readonly property Item contentItem: contentArea
    readonly property Item footerItem: footerArea

    width: FlowLayout.PageWidth
    height: FlowLayout.PageHeight

    Component.onCompleted: if (layout) layout.chrome(false)
    Component.onDestruction: if (layout) layout.chrome(true)

    Surface {
        id: surface
    }

    PageGlow {
        id: glowColor
        accent: page.accent
        dark: Appearance.dark
    }

    Rectangle {
        anchors.fill: parent
        color: surface.page
    }

    Rectangle {
        objectName: "glow"
        anchors.fill: parent
        opacity: page.glow
        gradient: Gradient {
            GradientStop { position: 0; color: glowColor.color }
            GradientStop { position: 0.62; color: surface.page }
        }

        Behavior on opacity {
            enabled: !ReduceMotion.on
            NumberAnimation { duration: 1200; easing.type: Easing.Bezier; easing.bezierCurve: Motion.easeInOut }
        }
    }

    Item {
        id: contentArea
        objectName: "content"
        x: FlowLayout.Inset
        y: FlowLayout.Top
        width: FlowLayout.ContentWidth
        height: FlowLayout.ContentHeight
        // Unclipped: a list's highlight reaches 12 points into the margin.
    }

    Item {
        id: footerArea
        objectName: "footer"
        x: FlowLayout.Inset
        y: contentArea.y + contentArea.height + FlowLayout.Gap
        width: FlowLayout.ContentWidth
        height: FlowLayout.FooterHeight
    }
}
