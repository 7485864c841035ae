import QtQuick

// The playback block of the sound group.
Column {
    id: group
    required property var window
    required property var view
    objectName: "playbackGroup"
    visible: view.group === "sound"
    spacing: 12
    Text {
        text: "PLAYBACK"
        textFormat: Text.PlainText
        color: group.window.gold
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
}
