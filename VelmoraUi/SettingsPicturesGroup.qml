import QtQuick

// The pictures group of the settings screen: where the sleeves are kept.
Column {
    id: group
    required property var window
    required property var view
    objectName: "picturesGroup"
    visible: view.group === "pictures"
    spacing: 12
    Text {
        text: "WHERE THE PICTURES LIVE"
        textFormat: Text.PlainText
        color: group.window.gold
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
}
