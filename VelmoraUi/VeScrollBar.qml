import QtQuick
import QtQuick.Controls

// The one scroll bar: no track, a handle that shows while the pointer is on its strip.
ScrollBar {
    id: bar
    policy: ScrollBar.AsNeeded
    padding: 2
    implicitWidth: 16
    implicitHeight: 16
    hoverEnabled: true
    readonly property real length: orientation === Qt.Vertical ? height : width
    minimumSize: Math.max(0.06, Math.min(1, 40 / Math.max(1, length)))
    readonly property bool hot: hovered || pressed
    background: null
    contentItem: Rectangle {
        radius: 6
        implicitWidth: bar.hot ? 12 : 10
        implicitHeight: bar.hot ? 12 : 10
        color: bar.pressed ? Pal.gold24 : bar.hovered ? Pal.gold16 : Pal.gold03
        opacity: bar.policy === ScrollBar.AlwaysOn || bar.hot ? 1 : 0
        Behavior on implicitWidth { NumberAnimation { duration: Sz.quick } }
        Behavior on implicitHeight { NumberAnimation { duration: Sz.quick } }
        Behavior on opacity { NumberAnimation { duration: 160 } }
    }
}
