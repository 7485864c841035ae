import QtQuick
import "notallhere.js" as Words

// A record that does not play whole says so on its page, in the check's own findings turned into a
// sentence about the song, for as long as it carries the mark.
Rectangle {
    id: card
    required property var window
    // The works of the record, whose part names the tracklist shows in place of track titles.
    property var worksInfo: null
    readonly property var movements: worksInfo && worksInfo.movements ? worksInfo.movements : ({})
    readonly property alias clicksAt: nahCol.clicksAt
    readonly property var rec: window.album || ({})
    readonly property string dir: rec.path ? String(rec.path) : ""
    readonly property bool marked: rec.notAllHere === true
    visible: marked
    height: visible ? nahCol.implicitHeight + 26 : 0
    radius: 10
    color: Pal.ink26
    border.width: 1
    border.color: Pal.red04

    // Read again on every change of a mark, and when the record or its flag changes.
    readonly property var mark: {
        var tick = library.markTick
        return marked && dir !== "" ? library.albumByDir(dir) : ({})
    }
    readonly property var whys: {
        var tick = library.markTick
        return marked && dir !== "" ? library.notAllHereWhys(dir) : ({})
    }
    readonly property var files: {
        var tick = library.markTick
        return marked && dir !== "" ? library.notAllHereFiles(dir) : []
    }

    // Hangs on the folder and the flag, not on the record: the window reassigns the same record
    // often, and none of that changes which files are damaged.
    readonly property var nahFiles: {
        var tick = library.markTick
        return window.npNotAllHere && window.npPath !== "" ? library.notAllHereFiles(window.npPath) : []
    }
    // By name, not by place: a cue sheet's tracks share one file, and all of them are marked with it.
    function isNahTrack(p) {
        if (!nahFiles || nahFiles.length === 0 || !p)
            return false
        var s = String(p)
        return nahFiles.indexOf(s.slice(s.lastIndexOf("/") + 1)) >= 0
    }

    // A mark that lands or lifts while the record is shown brings the card up or takes it away:
    // the record's flag and words are read again from the library.
    Connections {
        target: library
        function onMarkTickChanged() { card.reloadMark() }
    }
    function reloadMark() {
        var w = card.window
        if (!w.album || !w.album.path || w.album.synthetic === true)
            return
        var row = library.albumByDir(w.album.path)
        if (!row || row.path === undefined)
            return
        var flag = row.notAllHere === true
        var words = row.notAllHereWhy ? String(row.notAllHereWhy) : ""
        var had = w.album.notAllHere === true
        var hadWords = w.album.notAllHereWhy ? String(w.album.notAllHereWhy) : ""
        if (flag === had && words === hadWords)
            return
        var copy = Object.assign({}, w.album)
        copy.notAllHere = flag
        copy.notAllHereWhy = words
        w.album = copy
    }

    function titleOf(file) {
        // The library may give the file's stored key; its name is what the tracks are matched by.
        file = String(file).slice(String(file).lastIndexOf("/") + 1)
        var list = rec.tracklist || []
        for (var i = 0; i < list.length; ++i) {
            var p = String(list[i].path || "")
            if (p.slice(p.lastIndexOf("/") + 1) !== file)
                continue
            var part = movements[String(i)]
            if (part)
                return String(part)
            return list[i].title ? String(list[i].title) : ""
        }
        return ""
    }
    function clock(seconds) { return library.clock(seconds) }

    Column {
        id: nahCol
        objectName: "nahCol"
        x: 22
        y: 13
        width: card.width - 44
        spacing: 9
        readonly property string why: card.mark.notAllHereWhy ? String(card.mark.notAllHereWhy) : ""
        readonly property string clicksAt: why.indexOf("clicks at ") === 0 ? why.slice(10) : ""
        readonly property string file: card.mark.notAllHereFile ? String(card.mark.notAllHereFile) : ""
        readonly property string track: card.dir === "" || !card.marked || file === "" ? "" : card.titleOf(file)
        readonly property var others: {
            var out = []
            var taken = {}
            for (var i = 0; i < card.files.length; ++i) {
                var f = card.files[i]
                if (f === file)
                    continue
                var t = card.titleOf(f)
                if (t === "" || taken[t] || t === track)
                    continue
                taken[t] = true
                out.push({ title: t, why: card.whys[f] ? String(card.whys[f]) : "" })
            }
            return out
        }

        Text {
            objectName: "nahHeadline"
            text: nahCol.clicksAt !== "" ? "This record has a few damaged moments" : "This record is not all here"
            textFormat: Text.PlainText
            color: Pal.red19
            font.family: card.window.body
            font.pixelSize: Sz.t17
        }
        Text {
            objectName: "nahExplanation"
            width: parent.width
            text: Words.explanation(nahCol.track, nahCol.why, nahCol.others, card.clock)
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            lineHeight: 1.25
            color: Pal.gold26
            font.family: card.window.body
            font.pixelSize: Sz.t13
        }
        Row {
            spacing: 10
            Repeater {
                model: [
                    { label: "Show me the folder", ink: Pal.paper09, edge: Pal.red06, act: "folder" },
                    { label: "Skip to the next record", ink: Pal.gold19, edge: Pal.ink63, act: "skip" }
                ]
                Rectangle {
                    required property var modelData
                    objectName: "nah-" + modelData.act
                    height: 30
                    radius: 15
                    width: word.implicitWidth + 30
                    color: pillHover.hovered ? Pal.ink48 : "transparent"
                    border.width: 1
                    border.color: modelData.edge
                    Text {
                        id: word
                        anchors.centerIn: parent
                        text: modelData.label
                        textFormat: Text.PlainText
                        color: modelData.ink
                        font.family: card.window.body
                        font.pixelSize: Sz.t13
                    }
                    HoverHandler { id: pillHover; cursorShape: Qt.PointingHandCursor }
                    TapHandler {
                        onTapped: {
                            if (modelData.act === "folder")
                                card.window.openFolder(card.rec.path)
                            else
                                card.window.skipNext()
                        }
                    }
                }
            }
        }
    }
}
