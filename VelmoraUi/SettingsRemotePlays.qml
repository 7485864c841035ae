import QtQuick

// Where the music plays while several devices are connected: one music for all of them, or a
// player of its own for each. The mark follows the server's value, not the tap.
Column {
    id: plays
    required property var window
    readonly property bool shared: remote.sharedMusic !== false

    objectName: "wherePlays"
    spacing: 8

    Text {
        text: "WHERE THE MUSIC PLAYS"
        textFormat: Text.PlainText
        color: plays.window.gold
        font.family: plays.window.mono
        font.pixelSize: Sz.t11
        font.letterSpacing: 2
    }
    Repeater {
        model: [
            { shared: true, name: "One music",
              note: "One record plays. You choose where it comes out: at home, in the car, in another city. And every screen shows the same thing." },
            { shared: false, name: "Each device on its own",
              note: "A phone and a television keep separate players and can play different records. This machine speaks only to the one you chose." }
        ]
        Rectangle {
            id: row
            required property var modelData
            readonly property bool chosen: modelData.shared === plays.shared
            objectName: "playsRow"
            width: plays.width
            height: 62
            radius: 6
            color: Pal.ink14
            border.width: 1
            border.color: chosen ? plays.window.gold : Pal.ink56

            Row {
                x: 16
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                spacing: 13
                Rectangle {
                    objectName: "playsMark"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 11
                    height: 11
                    radius: 5.5
                    color: row.chosen ? plays.window.gold : "transparent"
                    border.width: row.chosen ? 0 : 1
                    border.color: Pal.gold03
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 11 - parent.spacing
                    spacing: 2
                    Text {
                        objectName: "playsName"
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        color: plays.window.parchment
                        font.family: plays.window.body
                        font.pixelSize: Sz.t15
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: row.modelData.note
                        textFormat: Text.PlainText
                        color: plays.window.dim
                        font.family: plays.window.mono
                        font.pixelSize: Sz.t11
                    }
                }
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: remote.sharedMusic = row.modelData.shared }
        }
    }
}
