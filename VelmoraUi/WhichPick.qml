import QtQuick

// A link of the which-album sheet.
Text {
    id: pick
    required property var sheet
    signal picked()
    textFormat: Text.PlainText
    color: pickHov.hovered ? Pal.paper05 : Pal.gold24
    font.family: sheet.body
    font.pixelSize: Sz.t14
    HoverHandler { id: pickHov; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: pick.picked() }
}
