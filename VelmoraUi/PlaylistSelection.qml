import QtQuick

// The window's side of playlists: one playlist's tracks, tracks that stand alone in a mixed list,
// the rows selected in the open playlist and their removal, which keeps its playing queue in step.
QtObject {
    id: lists
    required property var window

    function playlistTracks(name) {
        var all = library.playlists
        for (var i = 0; i < all.length; ++i)
            if (all[i].name === name)
                return all[i].tracks || []
        return []
    }
    function enrichTrack(t, a) {
        var c = Object.assign({}, t)
        if (!c.artist)
            c.artist = (a && a.artist) || ""
        if (c.genre === undefined) c.genre = (a && a.genre) || ""
        if (c.cover === undefined) c.cover = (a && a.cover) || ""
        if (c.albumTitle === undefined) c.albumTitle = (a && a.title) || ""
        return c
    }
    function enrichAlbum(a) {
        return ((a && a.tracklist) || []).map(function(t) { return enrichTrack(t, a) })
    }
    function plSelToggle(i) {
        var win = lists.window
        win.plSel = win.plSel.indexOf(i) >= 0 ? win.plSel.filter(function(r) { return r !== i }) : win.plSel.concat([i])
        win.plAnchor = i
    }
    function plSelRange(i) {
        var win = lists.window
        var from = win.plAnchor < 0 ? i : win.plAnchor
        var copy = win.plSel.slice()
        for (var r = Math.min(from, i); r <= Math.max(from, i); ++r)
            if (copy.indexOf(r) < 0)
                copy.push(r)
        win.plSel = copy
    }
    function plSelClear() {
        lists.window.plSel = []
        lists.window.plAnchor = -1
    }
    function plSelAll() {
        var all = []
        for (var r = 0; r < playlistTracks(lists.window.openPlaylist).length; ++r)
            all.push(r)
        lists.window.plSel = all
    }
    function plRemove(indices) {
        var win = lists.window
        if (!indices || indices.length === 0)
            return
        var mine = win.npKey === "pl:" + win.openPlaylist
        var playing = mine ? queue.playingId() : ""
        library.removeManyFromPlaylist(win.openPlaylist, indices)
        plSelClear()
        if (mine)
            queue.followEditedList(playlistTracks(win.openPlaylist), playing)
    }
    readonly property Connections edits: Connections {
        target: library
        function onPlaylistsChanged() { lists.window.plSelClear() }
    }
}
