import QtQuick

// The copy button beside one of the remote group's read-only texts: copies the whole text and
// says "Copied" until 1600 ms after the last tap.
Rectangle {
    id: btn
    required property var window
    // The selectable text it copies.
    property TextEdit target: null
    property int labelSize: Sz.t13
    readonly property alias copied: mark.running
    readonly property real labelWidth: label.implicitWidth

    radius: 6
    color: hover.hovered ? Pal.ink47 : "transparent"
    border.width: 1
    border.color: copied ? window.gold : Pal.ink59

    Text {
        id: label
        objectName: "copyLabel"
        anchors.centerIn: parent
        text: btn.copied ? "Copied" : "Copy"
        textFormat: Text.PlainText
        color: btn.copied ? btn.window.gold : btn.window.dim
        font.family: btn.window.body
        font.pixelSize: btn.labelSize
    }
    Timer { id: mark; interval: 1600 }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler {
        onTapped: {
            if (btn.target) {
                btn.target.selectAll()
                btn.target.copy()
                btn.target.deselect()
            }
            mark.restart()
        }
    }
}
