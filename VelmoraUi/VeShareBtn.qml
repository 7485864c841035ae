import QtQuick

// The settings screen's small pill button: taps only, never the keyboard focus.
Rectangle {
    id: btn
    required property var window
    property string label: ""
    property bool gold: false
    property bool danger: false
    signal clicked()

    readonly property bool hot: hover.hovered
    width: text.implicitWidth + 36
    height: 36
    radius: 18
    border.width: 1
    color: hot ? (danger ? Pal.red02 : Pal.ink24) : "transparent"
    border.color: hot ? (danger ? Pal.red09 : window.gold) : (gold ? Pal.red06 : Pal.ink58)

    Text {
        id: text
        anchors.centerIn: parent
        text: btn.label
        textFormat: Text.PlainText
        color: btn.hot ? (btn.danger ? Pal.red18 : btn.window.gold) : (btn.gold ? Pal.red19 : btn.window.dim)
        font.family: btn.window.body
        font.pixelSize: Sz.t14
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: btn.clicked() }
}
