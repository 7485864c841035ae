import QtQuick

// A pill of the pictures group: gold under the pointer, or, as `cancel`, a red border and label.
Rectangle {
    id: pill
    required property var window
    property string label: ""
    property bool cancel: false
    property int fixedWidth: 0
    signal clicked()

    readonly property bool hot: hover.hovered
    width: fixedWidth > 0 ? fixedWidth : label_.implicitWidth + 32
    height: 36
    radius: 18
    border.width: 1
    color: hot && !cancel ? window.gold : "transparent"
    border.color: hot ? (cancel ? Pal.red07 : window.gold) : Pal.ink61

    Text {
        id: label_
        anchors.centerIn: parent
        text: pill.label
        textFormat: Text.PlainText
        color: pill.hot ? (pill.cancel ? Pal.red15 : Pal.ink17) : pill.window.dim
        font.family: pill.window.body
        font.pixelSize: Sz.t14
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: pill.clicked() }
}
