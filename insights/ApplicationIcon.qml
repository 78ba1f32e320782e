// Another application's icon tile, `size` points square (28 by default);
// its shadow reaches a little past it. Hidden from accessibility.
import QtQuick
import Veltrin.Insights

Item {
    id: icon

    property QtObject icons
    property string appId
    property real size: 28

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    ApplicationIconTile {
        x: -2
        y: -2
        width: icon.size + 4
        height: icon.size + 4
        icons: icon.icons
        appId: icon.appId
    }
}
