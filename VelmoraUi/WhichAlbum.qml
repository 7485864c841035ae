import QtQuick
import QtQuick.Controls

// The listener says which album a folder holds, or which edition of it: candidates of the album
// database, those the library already holds with the same lengths first, each opened on its
// editions. The choice is the library's to store; nothing is written to the music files.
Popup {
    id: sheet
    required property var window
    // Whoever words editions for the page; only its mediumWord(badge) is used.
    required property var words

    property string dir: ""
    property var answer: ({})
    property bool asking: false
    // The `album` number of the album whose editions show; -1 for none.
    property real selected: -1
    property bool showAll: false
    readonly property int chromeTop: window && window.chromeTop !== undefined ? window.chromeTop : 34
    readonly property real roomH: (parent ? parent.height : 760) - chromeTop
    // The trimmed search text of the last question; empty when none was given.
    property string askedText: ""
    readonly property var albums: answer && answer.albums ? answer.albums : []
    readonly property int ours: answer && answer.tracks ? Number(answer.tracks) : 0
    readonly property string medium: answer && answer.medium ? String(answer.medium) : ""
    readonly property string body: window.body
    readonly property string mono: window.mono
    // For the sheet's parts: inside them a bare `sheet` names their own property.
    readonly property var sheetItem: sheet

    parent: Overlay.overlay
    modal: true
    // Escape reaches the sheet only while it holds the focus.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 22
    width: Math.min(620, (parent ? parent.width : 660) - 40)
    height: Math.min(roomH - 40, mainCol.implicitHeight + topPadding + bottomPadding)
    x: Math.round(((parent ? parent.width : 660) - width) / 2)
    y: Math.round(chromeTop + (roomH - height) / 2)
    background: PopupGround { color: Pal.ink22; radius: 16; border.color: Pal.ink59 }

    function openFor(d) {
        flick.contentY = 0
        dir = d
        answer = ({})
        selected = -1
        showAll = false
        search.text = ""
        askedText = ""
        asking = true
        library.whichAlbumLater(d, "")
        open()
    }
    function ask() {
        asking = true
        askedText = search.text.trim()
        library.whichAlbumLater(dir, search.text)
    }
    function choose(gid) {
        library.chooseEdition(dir, gid)
        close()
    }
    function inLibrary(a) {
        var w = a && a.libraryWorst !== undefined ? Number(a.libraryWorst) : -1
        return w >= 0 && w <= 3
    }
    function lengths(worst, tracks) {
        var w = Number(worst === undefined ? -1 : worst)
        var t = Number(tracks || 0)
        if (t !== 0 && ours !== 0 && t !== ours)
            return t + " tracks, you have " + ours
        if (w < 0)
            return "lengths unknown"
        if (w > 30)
            return "lengths don't fit"
        if (w === 0)
            return "same lengths"
        return "lengths: within " + w + " s"
    }
    function present(v) {
        return v !== undefined && v !== null && String(v) !== ""
    }
    function editionLine(e) {
        var parts = [e.format, e.label, e.catno, e.year, e.country].filter(present).map(String)
        if (Number(e.tracks || 0) !== 0)
            parts.push(Number(e.tracks) + " tracks")
        return parts.join(" · ")
    }
    function formatNote(e) {
        if (medium === "")
            return ""
        if (e.same === true)
            return "same format as yours"
        return (present(e.format) ? e.format + ", " : "") + "not " + medium
    }
    function albumFacts(a) {
        var parts = []
        if (inLibrary(a)) {
            var w = Number(a.libraryWorst)
            parts.push("you have it as " + words.mediumWord(a.libraryBadge) + " · "
                       + (w === 0 ? "same lengths" : "lengths within " + w + " s"))
        } else {
            var best = a.best !== undefined ? Number(a.best) : -1
            if (best >= 0)
                parts.push(best > 30 ? "lengths don't fit" : "closest edition: lengths within " + best + " s")
        }
        if (a.guess === true)
            parts.push("what we guessed")
        var n = a.editions ? a.editions.length : 0
        parts.push(n + (n === 1 ? " edition" : " editions"))
        return parts.join(" · ")
    }
    function editionNotes(e) {
        var notes = [formatNote(e), lengths(e.worst, e.tracks)]
        if (e.current === true && answer.guess)
            notes.push(answer.guess.status === "MB_OK" ? "shown now" : "our guess")
        return notes.filter(function(n) { return n !== "" }).join(" · ")
    }

    Timer {
        id: typing
        interval: 350
        onTriggered: sheet.ask()
    }

    Connections {
        target: library
        function onWhichAlbumReady(d, a) {
            if (d !== sheet.dir)
                return
            // An answer to an earlier text that finished after the newer question went out.
            if (sheet.askedText !== "" && (!a || a.query !== sheet.askedText))
                return
            sheet.asking = false
            sheet.answer = a
            sheet.showAll = false
            var list = a && a.albums ? a.albums : []
            sheet.selected = list.length > 0 ? Number(list[0].album) : -1
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: mainCol.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: VeScrollBar {}

        Column {
            id: mainCol
            objectName: "whichMain"
            // The scroll bar's lane never lies over the content.
            width: flick.width - 16
            spacing: 12

            Text {
                text: "Which album is this?"
                textFormat: Text.PlainText
                color: Pal.paper05
                font.family: sheet.body
                font.pixelSize: Sz.t22
            }
            Text {
                objectName: "whichIntro"
                width: parent.width
                wrapMode: Text.WordWrap
                text: sheet.ours > 0 ? "We look for albums with " + sheet.ours + " tracks whose lengths fit yours. Pick one, or search."
                                     : "Pick one, or search."
                textFormat: Text.PlainText
                color: sheet.window.dim
                font.family: sheet.body
                font.pixelSize: Sz.t14
            }
            TextField {
                id: search
                objectName: "whichSearch"
                width: parent.width
                placeholderText: "Search an artist or an album…"
                placeholderTextColor: Pal.gold03
                color: Pal.paper12
                font.family: sheet.body
                font.pixelSize: Sz.t14
                background: Rectangle {
                    color: Pal.ink04
                    radius: 8
                    border.width: 1
                    border.color: Pal.ink49
                }
                onTextEdited: typing.restart()
                onAccepted: {
                    typing.stop()
                    sheet.ask()
                }
                VeFieldMenu { field: search }
            }
            Text {
                objectName: "whichLooking"
                visible: sheet.asking
                text: "Looking…"
                textFormat: Text.PlainText
                color: sheet.window.dim
                font.family: sheet.body
                font.pixelSize: Sz.t14
            }
            Text {
                objectName: "whichNothing"
                visible: !sheet.asking && sheet.albums.length === 0
                text: "Nothing fits. Try another search."
                textFormat: Text.PlainText
                color: sheet.window.dim
                font.family: sheet.body
                font.pixelSize: Sz.t14
            }
            Repeater {
                objectName: "whichAlbums"
                // The list goes as soon as a question goes out.
                model: sheet.asking ? [] : sheet.albums
                WhichAlbumBlock {
                    sheet: sheetItem
                    width: mainCol.width
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Pal.ink51
            }
            Flow {
                width: parent.width
                spacing: 14
                WhichPick {
                    sheet: sheetItem
                    objectName: "whichNone"
                    text: "None of these. Leave it unknown"
                    onPicked: sheet.choose("-")
                }
                Text {
                    text: "Nothing is written to your files."
                    textFormat: Text.PlainText
                    color: sheet.window.dim
                    font.family: sheet.body
                    font.pixelSize: Sz.t12
                }
            }
        }
    }
}
