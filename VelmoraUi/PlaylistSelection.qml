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
        lists.window.plSel = queue.rowsToggled(lists.window.plSel, i)
        lists.window.plAnchor = i
    }
    function plSelRange(i) {
        lists.window.plSel = queue.rowsExtended(lists.window.plSel, lists.window.plAnchor, i)
    }
    function plSelClear() {
        lists.window.plSel = []
        lists.window.plAnchor = -1
    }
    function plSelAll() {
        lists.window.plSel = queue.allRows(playlistTracks(lists.window.openPlaylist).length)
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
