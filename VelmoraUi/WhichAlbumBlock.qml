import QtQuick

// One candidate album of the which-album sheet: its group heading where the group changes, its
// card, and while open the editions to pick from.
Column {
    id: block
    required property var sheet
    required property var modelData
    required property int index
    readonly property var album: modelData || ({})
    readonly property bool isOpen: Number(album.album) === sheet.selected
    readonly property var eds: album.editions || []
    readonly property int shown: sheet.showAll ? eds.length : Math.min(5, eds.length)
    readonly property bool held: sheet.inLibrary(album)
    objectName: "whichBlock-" + index
    spacing: 6

    WhichHeading {
        sheet: block.sheet
        objectName: "whichGroup"
        visible: block.index === 0 || sheet.inLibrary(sheet.albums[block.index - 1]) !== block.held
        text: block.held ? "IN YOUR LIBRARY, SAME LENGTHS" : "ALBUMS THAT MAY FIT"
    }
    Rectangle {
        id: card
        objectName: "whichCard"
        width: block.width
        height: cardText.implicitHeight + 16
        radius: 8
        color: block.isOpen ? Pal.ink34 : cardHov.hovered ? Pal.ink31 : Pal.ink12
        border.width: 1
        border.color: block.isOpen ? Pal.gold11 : Pal.ink38
        HoverHandler { id: cardHov; cursorShape: Qt.PointingHandCursor }
        TapHandler {
            onTapped: {
                block.sheet.selected = block.isOpen ? -1 : Number(block.album.album)
                block.sheet.showAll = false
            }
        }
        Column {
            id: cardText
            x: 12
            y: 8
            width: card.width - 24
            spacing: 2
            Text {
                objectName: "whichCardTitle"
                width: parent.width
                elide: Text.ElideRight
                text: (block.album.title || "") + " - " + (block.album.artist || "")
                textFormat: Text.PlainText
                color: Pal.paper12
                font.family: block.sheet.body
                font.pixelSize: Sz.t16
            }
            Text {
                objectName: "whichCardFacts"
                width: parent.width
                wrapMode: Text.WordWrap
                text: block.sheet.albumFacts(block.album)
                textFormat: Text.PlainText
                color: block.sheet.window.dim
                font.family: block.sheet.mono
                font.pixelSize: Sz.t11
            }
        }
    }
    WhichHeading {
        sheet: block.sheet
        visible: block.isOpen && block.eds.length > 0
        leftPadding: 12
        text: "PICK THE EDITION"
    }
    Repeater {
        model: block.isOpen ? block.eds.slice(0, block.shown) : []
        Item {
            id: row
            required property var modelData
            required property int index
            objectName: "whichEdition-" + index
            width: block.width
            height: edText.implicitHeight + 10
            Column {
                id: edText
                x: 12
                y: 5
                width: row.width - 24 - pick.width - 12
                spacing: 1
                Text {
                    objectName: "whichEditionLine"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: block.sheet.editionLine(row.modelData)
                    textFormat: Text.PlainText
                    color: Pal.paper13
                    font.family: block.sheet.body
                    font.pixelSize: Sz.t14
                }
                Text {
                    objectName: "whichEditionNotes"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: block.sheet.editionNotes(row.modelData)
                    textFormat: Text.PlainText
                    color: row.modelData.same === true ? Pal.gold23 : block.sheet.window.dim
                    font.family: block.sheet.mono
                    font.pixelSize: Sz.t11
                }
            }
            WhichPick {
                sheet: block.sheet
                id: pick
                objectName: "whichThisOne"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "This one"
                onPicked: {
                    var gid = String(row.modelData.gid || "")
                    // An empty release would withdraw the answer; that is the door's Undo, never a pick.
                    if (gid !== "")
                        block.sheet.choose(gid)
                }
            }
        }
    }
    WhichPick {
        sheet: block.sheet
        objectName: "whichMore"
        visible: block.isOpen && block.eds.length > block.shown
        leftPadding: 12
        text: "+ " + (block.eds.length - block.shown) + " more editions"
        onPicked: block.sheet.showAll = true
    }
}
