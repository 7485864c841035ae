import QtQuick
import "musicwords.js" as Words

// What the music group tells under its progress line: the question before checking music that
// lives elsewhere, the library's standing notes, records not all here, folders still arriving and
// the folders the last look left out.
Column {
    id: notes
    required property var window
    required property var view
    spacing: 10
    readonly property bool asking: !!(view.setCol && view.setCol.healthAsked) && !library.healthRunning
    readonly property string healthNote: library.healthRunning ? "" : (library.healthNote || "")
    readonly property var records: library.notAllHereRecords || []
    // Without a note it takes no room, not even the spacing around it.
    visible: asking || (library.dbNote || "") !== "" || healthNote !== "" || records.length > 0
             || library.arrivingCount > 0 || library.skippedCount > 0

    component Note: Text {
        width: notes.width
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.family: notes.window.body
        font.pixelSize: Sz.t12
    }
    component PathLine: Text {
        width: notes.width
        elide: Text.ElideMiddle
        maximumLineCount: 1
        textFormat: Text.PlainText
        color: Pal.gold12
        font.family: notes.window.mono
        font.pixelSize: Sz.t11
    }

    Note {
        objectName: "networkQuestion"
        visible: notes.asking
        text: "Your music is not on a disk of this computer. Checking every record means reading all of it over the network. Press again to go ahead."
        color: Pal.red14
    }
    Note {
        objectName: "dbNote"
        visible: text !== ""
        text: library.dbNote || ""
        color: Pal.red14
    }
    Note {
        objectName: "healthNote"
        visible: text !== ""
        text: notes.healthNote
        color: notes.window.dim
    }

    Column {
        objectName: "notAllHere"
        visible: notes.records.length > 0
        width: notes.width
        spacing: 6
        Text {
            text: Words.notAllHereHead(notes.records.length)
            textFormat: Text.PlainText
            color: notes.window.dim
            font.family: notes.window.body
            font.pixelSize: Sz.t13
        }
        Repeater {
            model: notes.records
            Column {
                required property var modelData
                width: notes.width
                spacing: 1
                PathLine {
                    text: Words.oneLine((parent.modelData.title ? parent.modelData.title + " - " : "") + paths.full(parent.modelData.dir))
                }
                Note {
                    text: parent.modelData.file + ": " + parent.modelData.why
                    color: Pal.red10
                    font.pixelSize: Sz.t11
                    font.italic: true
                }
            }
        }
        Note {
            topPadding: 2
            text: "Right-click a record and say \u201cThis record is fine\u201d to stop marking it."
            color: Pal.gold03
            font.pixelSize: Sz.t11
        }
    }

    Column {
        id: arrivingBlock
        objectName: "arrivingBlock"
        visible: library.arrivingCount > 0
        width: notes.width
        spacing: 6
        Text {
            text: Words.arrivingHead(library.arrivingCount)
            textFormat: Text.PlainText
            color: notes.window.dim
            font.family: notes.window.body
            font.pixelSize: Sz.t13
        }
        Repeater {
            model: arrivingBlock.visible ? library.arrivingFolders : []
            Column {
                required property var modelData
                width: notes.width
                spacing: 1
                PathLine { text: Words.oneLine(paths.full(parent.modelData.dir)) }
                Note {
                    text: "its files are not whole yet. It will appear on the shelf when they are"
                    color: Pal.gold03
                    font.pixelSize: Sz.t11
                    font.italic: true
                }
            }
        }
    }

    // Folded by default: a clean library stays one quiet line, and the list is read only when open.
    Column {
        id: skippedBlock
        objectName: "skippedBlock"
        property bool open: false
        visible: library.skippedCount > 0
        width: notes.width
        spacing: 6
        Text {
            objectName: "skippedHead"
            text: Words.skippedHead(library.skippedCount, skippedBlock.open)
            textFormat: Text.PlainText
            color: notes.window.dim
            font.family: notes.window.body
            font.pixelSize: Sz.t13
            font.underline: true
            TapHandler { onTapped: skippedBlock.open = !skippedBlock.open }
        }
        Repeater {
            model: skippedBlock.open ? library.skippedFolders : []
            Column {
                required property var modelData
                width: notes.width
                spacing: 1
                PathLine { text: Words.oneLine(parent.modelData.dir) }
                Note {
                    text: parent.modelData.reason
                    color: notes.window.dim
                }
            }
        }
    }
}
