import QtQuick

// A section heading of the which-album sheet.
Text {
    required property var sheet
    textFormat: Text.PlainText
    color: sheet.window.dim
    font.family: sheet.mono
    font.pixelSize: Sz.t11
    font.letterSpacing: 1.5
    topPadding: 6
}
