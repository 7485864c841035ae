import QtQuick

// The larger button of the simple page's cards; an `off` one is faded and ignores the pointer.
Rectangle {
    id: btn
    required property var window
    property string label: ""
    property bool gold: false
    property bool off: false
    signal clicked()

    readonly property bool hot: hover.hovered && !off
    width: text.implicitWidth + 40
    height: 42
    radius: 21
    border.width: 1
    opacity: off ? 0.45 : 1
    color: gold ? window.gold : (hot ? Pal.ink56 : "transparent")
    border.color: gold || hot ? window.gold : Pal.ink61

    Text {
        id: text
        anchors.centerIn: parent
        text: btn.label
        textFormat: Text.PlainText
        color: btn.gold ? Pal.ink17 : btn.window.parchment
        font.family: btn.window.body
        font.pixelSize: Sz.t15
    }
    HoverHandler {
        id: hover
        enabled: !btn.off
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: !btn.off
        onTapped: btn.clicked()
    }
}
