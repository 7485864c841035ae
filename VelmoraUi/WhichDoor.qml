import QtQuick

// The which-album door: silent for a record identified for sure; otherwise what is known of its
// identity, the way into the which-album sheet, and the way back from the listener's own choice.
Flow {
    id: door
    required property var window
    required property var page
    required property var editionInfo
    spacing: 12
    // The listener chose this record's identity: a release, or "none of these".
    readonly property bool chose: editionInfo.chosen !== ""
    visible: editionInfo.state_ === "maybe" || editionInfo.state_ === "none" || chose

    function openSheet() {
        if (page && page.whichSheet)
            page.whichSheet.openFor(editionInfo.askedFor)
    }

    TextMetrics {
        id: whichTm
        font: whichText.font
        text: whichText.text
    }
    Text {
        id: whichText
        objectName: "whichText"
        readonly property var info: door.editionInfo.info || ({})
        // Measured on the text, not the item: with wrapping on, the implicit width follows the width.
        width: Math.min(Math.ceil(whichTm.advanceWidth) + 1, door.width)
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: door.window.dim
        font.family: door.window.mono
        font.pixelSize: Sz.t13
        text: {
            if (door.editionInfo.chosen === "-")
                return "You left this album unknown"
            if (door.chose)
                return "You chose this edition"
            if (door.editionInfo.state_ === "maybe") {
                var t = "Not sure which album this is"
                if (info.guessTitle) {
                    t += "  ·  best guess: " + info.guessTitle + " - " + (info.guessArtist || "")
                    var year = info.guessYear ? String(info.guessYear) : ""
                    if (year !== "" && year !== "0")
                        t += " · " + year
                }
                return t
            }
            return "This album couldn't be identified"
        }
    }
    Text {
        id: whichGo
        objectName: "whichGo"
        text: door.chose ? "Change ›" : "Which album is this? ›"
        textFormat: Text.PlainText
        color: whichGoHov.hovered ? door.window.parchment : door.window.gold
        font.family: door.window.mono
        font.pixelSize: Sz.t13
        HoverHandler { id: whichGoHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: door.openSheet() }
    }
    Text {
        id: whichUndo
        objectName: "whichUndo"
        visible: door.chose
        text: "Undo"
        textFormat: Text.PlainText
        color: whichUndoHov.hovered ? door.window.parchment : door.window.dim
        font.family: door.window.mono
        font.pixelSize: Sz.t13
        HoverHandler { id: whichUndoHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: library.chooseEdition(door.editionInfo.askedFor, "") }
    }
}
