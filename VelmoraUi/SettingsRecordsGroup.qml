import QtQuick

// The records group of the settings screen: what the program knows of the listener's records.
Column {
    id: group
    required property var window
    required property var view
    objectName: "recordsGroup"
    visible: view.group === "records"
    spacing: 12
    Text {
        text: "KNOWING YOUR RECORDS"
        textFormat: Text.PlainText
        color: group.window.gold
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
}
