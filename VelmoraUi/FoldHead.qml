import QtQuick

// The head of one folded row under the tracklist: its label, and an arrow that says whether it is
// open. The user writes the label in upper case and decides what a tap does.
Item {
    id: fold
    required property var window
    property string label: ""
    property bool open: false
    signal toggled()

    readonly property bool lit: hover.hovered || open
    width: parent ? parent.width : 0
    height: visible ? 40 : 0

    Rectangle {
        width: parent.width
        height: 1
        color: Pal.ink28
    }
    Text {
        objectName: "foldLabel"
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.right: arrow.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: fold.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: fold.lit ? fold.window.gold : fold.window.dim
        font.family: fold.window.mono
        font.pixelSize: Sz.t12
        font.letterSpacing: 3
    }
    Text {
        id: arrow
        objectName: "fhArrow"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: fold.open ? "⌄" : "›"
        textFormat: Text.PlainText
        color: fold.lit ? fold.window.gold : fold.window.dim
        font.pixelSize: Sz.t14
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: fold.toggled() }
}
