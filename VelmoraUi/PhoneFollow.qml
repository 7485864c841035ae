import QtQuick

// What the window does for the phone remote: it tells the devices what sounds, follows the record
// the phone plays while the phone holds the output, and carries out the commands a device sends.
QtObject {
    id: phone
    required property var window

    function syncRemoteNp() {
        var win = phone.window
        var npList = win.npList
        var npIndex = win.npIndex
        var a = win.npAlbum || ({})
        var t = npList && npIndex >= 0 && npIndex < npList.length ? npList[npIndex] : null
        var dir = a.path ? String(a.path) : ""
        if (dir === "" && t && t.path) {
            var cut = String(t.path).lastIndexOf("/")
            if (cut > 0)
                dir = paths.key(String(t.path).substring(0, cut))
        }
        var lib = dir !== "" ? library.albumByDir(dir) : ({})
        if (dir !== "" && a.synthetic === true) {
            for (var climb = 0; climb < 2 && !(lib && lib.title); ++climb) {
                var up = dir.lastIndexOf("/")
                if (up <= 0)
                    break
                dir = dir.substring(0, up)
                lib = library.albumByDir(dir)
            }
        }
        var src = a
        if (a.synthetic === true && lib && lib.title) {
            src = Object.assign({}, a)
            src.title = lib.title
            var names = ["artist", "genre", "badge", "base", "accent"]
            for (var n = 0; n < names.length; ++n)
                if (lib[names[n]])
                    src[names[n]] = lib[names[n]]
            src.notAllHere = lib.notAllHere === true
            src.nahClicks = lib.nahClicks === true
        }
        var place = queue.trackPlaceNow()
        var upNext = []
        if (win.npKey === win.radioKey)
            for (var i = npIndex + 1; i < npList.length && upNext.length < 8; ++i)
                upNext.push({ title: npList[i].title || "", artist: npList[i].artist || "",
                              album: npList[i].albumTitle || "", why: npList[i].why || "" })
        remote.setNowPlaying({
            workTop: "", work: "", workCat: "", movement: "", composer: "", others: 0,
            dir: dir, title: src.title || "", artist: src.artist || "", genre: src.genre || "",
            badge: src.badge || "", base: src.base || "", accent: src.accent || "",
            notAllHere: src.notAllHere === true, nahClicks: src.nahClicks === true,
            year: lib && Number(lib.year) > 0 ? Number(lib.year) : 0,
            trackIndex: npIndex, addDir: place ? place.dir : "", addIndex: place ? place.index : -1,
            trackTitle: t && t.title ? t.title : "", queue: win.npKey,
            radio: win.radioEnding ? "ending" : (win.radioOn ? "on" : "off"), radioBack: win.radioCanGoBack(), upNext: upNext
        })
    }
    function followPhone() {
        var win = phone.window
        if (!win.phoneOut) {
            win.phoneShown = ""
            return
        }
        var p = remote.phonePlayback || ({})
        if (p.playing !== true || !p.dir || String(p.queue || "").indexOf("pl:") === 0)
            return
        var key = p.dir + "#" + p.index
        if (key === win.phoneShown || win.screen === "settings")
            return
        win.phoneShown = key
        var a = remote.albumForDir(p.dir)
        if (a && a.path)
            win.openAlbum(a, p.index)
    }
    function phoneRowSounding(albumPath, index) {
        if (!phone.window.phoneOut)
            return false
        var p = remote.phonePlayback || ({})
        return p.playing === true && p.dir === albumPath && Number(p.index) === Number(index)
               && String(p.queue || "").indexOf("pl:") !== 0
    }

    readonly property Connections soundingChanges: Connections {
        target: queue
        function onNpIndexChanged() { phone.syncRemoteNp() }
        function onNpKeyChanged() { phone.syncRemoteNp() }
        function onNpAlbumChanged() { phone.syncRemoteNp() }
    }
    readonly property Connections commands: Connections {
        target: remote
        function onPhonePlaybackChanged() { phone.followPhone() }
        function onRemoteTookOutput() { if (engine.playing || engine.paused) engine.stop() }
        function onSwitchVersionRequested(a, fromDir) {
            var win = phone.window
            var np = win.npAlbum && win.npAlbum.path ? win.npAlbum.path : ""
            var to = a.path || a.dir || ""
            if (to === "" || np !== fromDir || win.isTrackQueue(win.npKey) || win.npIndex < 0 || remote.phoneActive
                    || !(engine.playing || engine.paused))
                return
            var pos = engine.position
            var m = library.alignVersionTrack(fromDir, win.npIndex, to)
            win.openAlbum(a)
            if (m.index < 0) {
                win.playTrack(0)
                queue.versionNote = "This song isn't on that version, so it starts from the beginning"
                return
            }
            win.playTrack(m.index)
            if (m.same === true && m.secs > 0)
                pos = Math.min(pos, m.secs * 1000 - 3000)
            if (m.same === true) {
                if (pos > 0)
                    engine.seek(pos)
            } else {
                queue.versionNote = "This song isn't on that version, so it goes on with the next one"
            }
        }
        function onPlayRequested(a, index) {
            phone.window.openAlbum(a, index)
            phone.window.playTrack(index)
        }
        function onPlayPlaylistRequested(name, index) {
            var win = phone.window
            var tracks = win.playlistTracks(name)
            if (index >= 0 && index < tracks.length) {
                queue.npAlbum = win.trackAlbum(tracks[index])
                win.playFrom(tracks, index, "pl:" + name)
            }
        }
        function onPlayDirsRequested(dirs) { if (dirs.length > 0) phone.window.playBox(dirs, dirs[0]) }
        function onPlayPauseRequested() { phone.window.togglePlay() }
        function onNextRequested() { phone.window.skipNext() }
        function onPrevRequested() { phone.window.playPrev() }
        function onStartRadioRequested() { phone.window.radioFromNow() }
        function onStopRadioRequested() { phone.window.radioStopAfterThis() }
        function onSetDeviceRequested(id) {
            engine.noteDeviceChosen(id)
            engine.setDevice(id)
            if ((engine.playing || engine.paused) && engine.currentDevice === id)
                phone.window.replayAtSamePlace()
        }
    }
}
