import QtQuick

// Every way a record comes into view: a sleeve, a search result, the trail back along people's
// records, a box's discs; and the one replay of the sounding track from where it is.
QtObject {
    id: opening
    required property var window

    function albumWithTracks(a) {
        if (!a || !a.path || (a.tracklist && a.tracklist.length > 0))
            return a
        var copy = Object.assign({}, a)
        copy.tracklist = library.tracksFor(a.path)
        return copy
    }
    function openAlbum(a, trackIdx, viaPerson) {
        var win = opening.window
        if (!a)
            return
        win.openingRecord = null
        win.openVersionsNext = false
        if (viaPerson === true && win.album && win.album.path)
            win.trail = win.trail.concat([{ path: win.album.path, title: win.album.title || "" }]).slice(-8)
        else
            win.trail = []
        win.album = albumWithTracks(a)
        win.currentTrack = trackIdx !== undefined && trackIdx >= 0 ? trackIdx : 0
        win.pageIndex = 0
        win.screen = "nowplaying"
        queue.leaveCued()
    }
    // A tile stands for the record, not one folder: it opens the version that plays by default.
    // This is the wall's way into the record page.
    function openRecord(a, showVersions) {
        var win = opening.window
        if (!a || !a.path)
            return
        win.openingRecord = a
        win.openingScreen = win.screen
        win.openingShowsVersions = showVersions === true
        library.versionToOpenLater(a.path)
    }
    function openAlbumShowing(a, showVersions) {
        openAlbum(a)
        opening.window.openVersionsNext = showVersions === true
    }
    readonly property Connections versionAnswers: Connections {
        target: library
        function onVersionToOpen(asked, dir) {
            var win = opening.window
            var a = win.openingRecord
            if (!a || a.path !== asked)
                return
            if (win.screen !== win.openingScreen) {
                win.openingRecord = null
                return
            }
            // The page opens now: a hold begun by the sleeve's press counts from here.
            if (win.pressesHeld)
                win.holdPresses()
            var rec = a
            if (dir !== asked) {
                var v = library.albumByDir(dir)
                if (v && v.path)
                    rec = v
            }
            win.openAlbumShowing(rec, win.openingShowsVersions)
        }
    }
    function albumKey(a) {
        if (!a)
            return ""
        return a.path ? String(a.path) : (a.title || "") + "|" + (a.artist || "")
    }
    // One work page at a time: a second tile would open over the first and lose its picks.
    function openWork(tile, composer) {
        var win = opening.window
        if (win.workPage !== null && win.workPage !== undefined) {
            console.info("[work] ignored a second open while a work page is up: " + (tile && tile.title ? tile.title : ""))
            return
        }
        var w = Object.assign({}, tile || {})
        w.composer = composer ? composer : ""
        win.workPage = w
    }
    // The developer switch's "canon|title|composer", opened over the wall as the tile would.
    function openWorkSwitch(text) {
        var bits = String(text).split("|")
        var canon = parseInt(bits[0])
        if (!(canon > 0))
            return
        opening.window.screen = "wall"
        openWork({ title: bits.length > 1 ? bits[1] : "", catno: "", canons: [canon] }, bits.length > 2 ? bits[2] : "")
    }
    function openBox(tile) {
        if (!tile || !tile.path)
            return
        opening.window.boxPage = Object.assign({}, tile)
    }
    function goBackTo(k) {
        var win = opening.window
        if (k < 0 || k >= win.trail.length)
            return
        var entry = win.trail[k]
        win.trail = win.trail.slice(0, k)
        var a = library.albumByDir(paths.full(entry.path))
        if (a && a.path) {
            win.album = albumWithTracks(a)
            win.currentTrack = 0
            win.pageIndex = 0
        }
    }
    // Every disc of a box as one queue in which each track carries its own record.
    function playBox(dirs, key) {
        var win = opening.window
        var list = []
        for (var i = 0; i < dirs.length; ++i) {
            var a = library.albumByDir(dirs[i])
            if (a && a.title)
                list = list.concat(win.enrichAlbum(albumWithTracks(a)))
        }
        if (list.length === 0)
            return
        queue.npAlbum = win.trackAlbum(list[0])
        queue.playFrom(list, 0, "box:" + key)
    }
    // The same track again from the same point, with the engine's current settings.
    readonly property Connections dopAnswers: Connections {
        target: engine
        ignoreUnknownSignals: true
        function onDopWantsPcm(dev) {
            if (engine.fmtPath === "DoP" && engine.currentDevice === dev)
                opening.window.replayAtSamePlace()
        }
    }
    function replayAtSamePlace() {
        var win = opening.window
        var pos = engine.position
        var paused = engine.paused
        queue.playFrom(win.npList, win.npIndex, win.npKey)
        if (pos > 0)
            engine.seek(pos)
        if (paused)
            engine.pause()
    }
}
