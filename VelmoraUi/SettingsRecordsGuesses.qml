import QtQuick

// The albums whose record the librarian guessed but is not sure of. Nothing is read and no
// sleeve is asked for until the listener opens it; the list is read again after every answer.
Column {
    id: unsureBox
    required property var window
    objectName: "unsureBox"
    visible: sleeves.uncertainCount > 0
    spacing: 10

    property bool open: false
    property var rows: []
    function reload() {
        rows = library.uncertainAlbums()
    }

    Text {
        objectName: "unsureHead"
        text: (unsureBox.open ? "▾ " : "▸ ") + sleeves.uncertainCount
              + (sleeves.uncertainCount === 1 ? " album has a guess we are not sure of"
                                              : " albums have a guess we are not sure of")
        textFormat: Text.PlainText
        color: headHover.hovered ? unsureBox.window.parchment : Pal.gold12
        font.family: unsureBox.window.body
        font.pixelSize: Sz.t13
        font.italic: true
        HoverHandler { id: headHover }
        TapHandler {
            onTapped: {
                unsureBox.open = !unsureBox.open
                if (unsureBox.open)
                    unsureBox.reload()
            }
        }
    }
    Repeater {
        model: unsureBox.open ? unsureBox.rows : []
        SettingsRecordsGuess {
            window: unsureBox.window
            width: unsureBox.width
            onAnswered: unsureBox.reload()
        }
    }
}
