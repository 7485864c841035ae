import QtQuick
import QtQuick.Controls
import QtQuick.Window

MenuItem {
    id: item
    // Null until the menu first shows; the window's own values are written out for that instant.
    readonly property var win: Window.window
    readonly property color winGold: win && win.gold !== undefined ? win.gold : Pal.paper06
    readonly property color winDim: win && win.dim !== undefined ? win.dim : Pal.paper07
    readonly property string winBody: win && win.body !== undefined ? win.body : "DejaVu Sans"
    implicitHeight: 34
    leftPadding: 18
    rightPadding: 18
    contentItem: Text {
        text: item.text
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        font.family: item.winBody
        font.pixelSize: Sz.t15
        color: !item.enabled ? Pal.gold03 : item.highlighted ? item.winGold : item.winDim
    }
    background: Rectangle {
        x: 6
        width: item.width - 12
        height: item.height
        radius: 6
        color: item.highlighted ? Pal.ink45 : "transparent"
    }
}
