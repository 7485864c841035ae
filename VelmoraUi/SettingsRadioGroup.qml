import QtQuick

// The radio group of the settings screen.
Column {
    id: group
    required property var window
    required property var view
    objectName: "radioGroup"
    visible: view.group === "radio"
    spacing: 12
    Text {
        text: "RADIO FROM YOUR LIBRARY"
        textFormat: Text.PlainText
        color: group.window.gold
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
}
