import QtQuick

// What Play does once a comparison has run on the record in view.
QtObject {
    id: after
    required property var window

    // A blind test that has ended plays its song again: anything else would sound the record's
    // own version and tell it. This computer's finished comparison on the record in view closes,
    // so that the record goes on from where it left.
    function compareTakesPlay() {
        if (compare.phase !== "ended")
            return false
        if (compare.blindOn) {
            compare.playAgain()
            return true
        }
        if (compare.ownerKind === "desktop" && compare.pageDir === after.window.npPath)
            compare.stop()
        return false
    }
    function resumeAfterCompare() {
        var win = after.window
        var rp = compare.resumePoint
        var tl = win.album && win.album.tracklist ? win.album.tracklist : []
        if (!rp || !rp.dir || String(rp.dir) !== win.npPath || compare.phase !== "idle")
            return false
        var t = Number(rp.track)
        if (!(t >= 0 && t < tl.length))
            return false
        var ms = Number(rp.ms)
        compare.clearResume()
        win.playTrack(t)
        if (ms > 0)
            engine.seek(ms)
        return true
    }
}
