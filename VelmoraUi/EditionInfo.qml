import QtQuick

// Which edition the record on the page is: the details worker's answer for the page's folder and
// the words the page makes of it. Nothing here computes an edition.
Item {
    id: editionInfo
    visible: false
    required property var window
    // The which-album sheet, opened by itself once with the start option that asks for it.
    property var sheet: null

    property var info: ({})
    readonly property string askedFor: window.npPath ? window.npPath : ""
    readonly property bool has: !!info && !!info.gid
    property bool refreshOwed: false
    readonly property string state_: info && info.state ? String(info.state) : ""
    readonly property string chosen: info && info.chosen ? String(info.chosen) : ""
    readonly property string line: has ? lineOf(info, window.album ? window.album.badge : "") : ""
    readonly property string detail: has ? detailOf(info, window.album ? window.album.badge : "") : ""
    readonly property string yours: {
        if (!has)
            return ""
        var medium = info.ourMedium ? String(info.ourMedium) : ""
        if (info.formatUnknown === true)
            return medium + ", this edition couldn't be identified"
        if (info.formatElsewhere === true)
            return medium + ", shown as another edition"
        return ""
    }

    function ask() {
        info = ({})
        if (askedFor !== "")
            library.editionLater(askedFor)
    }
    onAskedForChanged: {
        refreshOwed = false
        ask()
    }
    Component.onCompleted: ask()

    // What the listener's copy is, from the scanner's badge. A 44.1 or 48 kHz badge is taken for a CD.
    function mediumWord(b) {
        var badge = b ? String(b) : ""
        if (badge === "SACD")
            return "SACD"
        if (badge.indexOf("DSD") === 0)
            return badge
        if (badge.indexOf("DVD") === 0)
            return "DVD-Audio"
        if (badge.indexOf("Blu") === 0)
            return "Blu-ray"
        if (badge.length > 3 && badge.slice(-3) === "kHz") {
            var rate = parseFloat(badge)
            return isFinite(rate) && rate > 48.5 ? "Hi-res " + badge : "CD"
        }
        if (badge === "CD" || badge === "FLAC")
            return "CD"
        return badge
    }
    function text(v) {
        return v === undefined || v === null ? "" : String(v)
    }
    function formatWord(i, badge) {
        var f = text(i.format)
        return f !== "" ? f : mediumWord(badge)
    }
    function joined(parts, dot) {
        return parts.filter(function(p) { return p !== "" }).join(dot)
    }
    // The same wording serves the page's line and, short, each edition heading of a versions list.
    function lineOf(i, badge, inList) {
        if (!i || !i.gid)
            return ""
        var off = i.formatUnknown === true || i.formatElsewhere === true
        if (inList === true && off) {
            var shortLine = joined([text(i.label), text(i.catno), text(i.year), text(i.format)], " · ")
            return shortLine !== "" ? "closest: " + shortLine : ""
        }
        // The stand-in edition is never shown as the listener's own.
        if (off)
            return i.ourWord ? String(i.ourWord) : text(i.ourMedium)
        if (Number(i.editions || 0) > 1)
            return formatWord(i, badge)
        var parts = [text(i.label), text(i.catno), text(i.year), formatWord(i, badge), text(i.country)]
        if (text(i.year) === "" && text(i.catno) === "" && text(i.label) === "")
            parts.push("edition not listed")
        return joined(parts, "  ·  ")
    }
    // The same line as shown where it may wrap: the blanks before each dot do not break, so a line
    // ends on a dot and the next begins with a word, never with "·".
    function wrapsAfterDots(t) {
        return String(t).replace(/ +\u00b7/g, function(m) { return m.replace(/ /g, "\u00a0") })
    }
    function detailOf(i, badge) {
        var parts = [text(i.label), text(i.catno), text(i.year), formatWord(i, badge), text(i.country),
                     text(i.status), text(i.disamb)]
        if (Number(i.layers || 0) > 1)
            parts.push(Number(i.layers) + " layers")
        return joined(parts, " · ")
    }

    // The window holds copies of the record; after a choice its name, tracks and sleeve are read again.
    function reloadAlbum() {
        var win = editionInfo.window
        var dir = askedFor
        if (dir === "" || !win.album || win.album.path !== dir)
            return
        var fresh = library.albumByDir(dir)
        if (!fresh || fresh.title === undefined)
            return
        var copy = Object.assign({}, win.album)
        copy.title = fresh.title
        copy.artist = fresh.artist
        copy.genre = fresh.genre
        if (fresh.cover !== undefined)
            copy.cover = fresh.cover
        copy.tracklist = library.tracksFor(dir)
        win.album = copy
        if (win.npAlbum && win.npAlbum.path === dir) {
            var np = Object.assign({}, win.npAlbum)
            np.title = fresh.title
            np.artist = fresh.artist
            queue.npAlbum = np
            win.syncRemoteNp()
        }
    }

    Connections {
        target: library
        function onEditionReady(d, i) {
            if (d !== editionInfo.askedFor)
                return
            editionInfo.info = i
            var win = editionInfo.window
            if (win.devOpenWhich === true && editionInfo.sheet && !editionInfo.sheet.opened) {
                win.devOpenWhich = false
                editionInfo.sheet.openFor(d)
            }
        }
        function onEditionChosen(d, ok) {
            if (d !== editionInfo.askedFor)
                return
            editionInfo.ask()
            if (ok) {
                editionInfo.refreshOwed = true
                editionInfo.reloadAlbum()
            }
        }
        function onShelvesChanged() {
            if (!editionInfo.refreshOwed)
                return
            editionInfo.reloadAlbum()
            // After an undo the record has no identity until the librarian works it out again: its
            // edition is asked again each time the library changed, until an answer has a state.
            if (editionInfo.askedFor !== "" && editionInfo.state_ === "")
                library.editionLater(editionInfo.askedFor)
        }
        // The librarian's run ended: its answers (a new album database's among them) may have
        // changed this record's. Asked again, the words shown stay until the answer comes.
        function onFoundChanged() {
            if (editionInfo.askedFor !== "")
                library.editionLater(editionInfo.askedFor)
        }
    }
    // The new sleeve of a record whose identity the listener chose.
    Connections {
        target: typeof sleeves !== "undefined" ? sleeves : null
        ignoreUnknownSignals: true
        function onArtArrived(d, cover) {
            var win = editionInfo.window
            if (!editionInfo.refreshOwed || d !== editionInfo.askedFor || !win.album)
                return
            var copy = Object.assign({}, win.album)
            copy.cover = cover
            win.album = copy
        }
    }
}
