import QtQuick

// The record in view: its sleeve's faces, their captions, the sleeve viewer's picture list, and the
// folder art that follows the record.
QtObject {
    id: record
    required property var window

    // Arrived pictures never move the faces already shown: back and disc keep their place whether
    // present or still to come, and booklet pages arrive in page order.
    function facesOf(back, booklet, pending, disc, viz) {
        var list = []
        var order = library.faceOrder
        for (var o = 0; o < order.length; ++o) {
            var kind = order[o]
            if (kind === "front") {
                list.push({ k: "front" })
            } else if (kind === "back") {
                if (back !== "")
                    list.push({ k: "back" })
                else if (pending.indexOf("back") >= 0)
                    list.push({ k: "back", want: "back" })
            } else if (kind === "booklet") {
                for (var i = 0; i < booklet.length; ++i)
                    list.push({ k: "booklet", pg: i })
                for (var j = 0; j < pending.length; ++j)
                    if (pending[j] !== "back" && pending[j] !== "disc")
                        list.push({ k: "booklet", want: pending[j] })
            } else if (kind === "disc") {
                if (disc !== "")
                    list.push({ k: "disc" })
                else if (pending.indexOf("disc") >= 0)
                    list.push({ k: "disc", want: "disc" })
            }
        }
        if (viz === true)
            list.push({ k: "viz" })
        return list
    }
    function faceName(face) {
        if (!face)
            return ""
        if (face.want !== undefined)
            return (face.k === "back" ? "Back cover" : face.k === "disc" ? "Disc" : "Booklet") + " · on its way"
        if (face.k === "front")
            return "Front cover" + (record.window.frontNote !== "" ? " · " + record.window.frontNote : "")
        if (face.k === "back")
            return "Back cover"
        if (face.k === "booklet")
            return "Booklet · page " + (face.pg + 1) + " / " + record.window.npBooklet.length
        if (face.k === "viz")
            return "Visualiser"
        return "Disc"
    }
    function faceImage(face) {
        var win = record.window
        if (!face || face.k === "front")
            return win.album && win.album.cover ? String(win.album.cover) : ""
        if (face.k === "back")
            return win.npBackArt
        if (face.k === "booklet")
            return face.pg !== undefined && face.pg < win.npBooklet.length ? String(win.npBooklet[face.pg]) : ""
        return win.npDiscArt
    }
    function lightboxEntries(cover, note, back, booklet, pending, disc, viz) {
        var list = []
        if (cover)
            list.push({ u: String(cover), label: "Front cover" + (note !== "" ? " · " + note : "") })
        if (back !== "")
            list.push({ u: back, label: "Back cover" })
        else if (pending.indexOf("back") >= 0)
            list.push({ u: "", label: "Back cover", want: "back" })
        for (var i = 0; i < booklet.length; ++i)
            list.push({ u: String(booklet[i]), label: "Booklet · page " + (i + 1) + " / " + booklet.length })
        for (var j = 0; j < pending.length; ++j)
            if (pending[j] !== "back" && pending[j] !== "disc")
                list.push({ u: "", label: "Booklet · on its way", want: pending[j] })
        if (disc !== "")
            list.push({ u: disc, label: "Disc" })
        else if (pending.indexOf("disc") >= 0)
            list.push({ u: "", label: "Disc", want: "disc" })
        if (viz === true)
            list.push({ u: "", label: "Visualiser", viz: true })
        return list
    }

    function openLightbox() {
        var win = record.window
        var list = win.lightboxList
        if (list.length === 0)
            return
        var at = 0
        if (win.curFace.k === "viz") {
            for (var i = 0; i < list.length; ++i)
                if (list[i].viz === true) { at = i; break }
        } else {
            for (var j = 0; j < list.length; ++j)
                if (list[j].viz !== true && list[j].u === win.lightboxImage) { at = j; break }
        }
        win.lightboxIndex = at
        win.lightboxOpen = true
    }
    readonly property Connections artAnswers: Connections {
        target: library
        function onFolderArtReady(dir, art) {
            var win = record.window
            if (!win.album || win.album.path !== dir)
                return
            win.albumArt = art
            win.albumArtLoading = false
        }
        function onOneArtArrived(gid, name, ok) {
            var win = record.window
            if (win.album && win.album.path)
                library.folderArtLater(win.album.path)
        }
    }
}
