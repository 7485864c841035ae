import QtQuick

// The window's browsing: the search box's commits, the recent searches, the library place kept
// between runs, and the open record taken again when the library changes under it.
QtObject {
    id: browsing
    required property var window
    required property var wall
    required property var models
    // The term whose best match Enter is waiting for; empty when none is.
    property string bestMatchTerm: ""

    function noteSearch(term) {
        var win = browsing.window
        var t = (term === null || term === undefined ? "" : String(term)).trim()
        if (t.length < 2)
            return
        var low = t.toLowerCase()
        var list = win.recentSearches.filter(function(s) { return String(s).toLowerCase() !== low })
        list.unshift(t)
        win.recentSearches = list.slice(0, 10)
        library.setUiVar("recentSearches", JSON.stringify(win.recentSearches))
    }
    function clearSearch() {
        var win = browsing.window
        var field = browsing.wall.searchField
        if (field.text === "" && win.searchQuery === "")
            return
        if (field.text.trim() !== "")
            noteSearch(field.text)
        field.focus = false
        field.text = ""
        browsing.wall.searchDebounce.stop()
        win.searchQuery = ""
    }
    function openFirstSearchResult() {
        var win = browsing.window
        var field = browsing.wall.searchField
        browsing.wall.searchDebounce.stop()
        var typed = field.text.trim()
        if (typed !== "") {
            win.artistFilter = ""
            win.shelfFilter = ""
        }
        win.searchQuery = typed.toLowerCase()
        if (win.searchQuery === "")
            return
        noteSearch(field.text)
        var a = browsing.wall.firstFoundAlbum()
        if (a && a.path) {
            browsing.bestMatchTerm = ""
            win.openAlbum(a)
            return
        }
        // The ranked best match is asked on the pool; the window goes on meanwhile.
        browsing.bestMatchTerm = win.searchQuery
        browsing.models.topResults.requestBestMatch(win.searchQuery)
    }
    function bestMatchArrived(term, album) {
        var win = browsing.window
        // A later Enter, or a term typed since, owns the window now.
        if (term !== browsing.bestMatchTerm || term !== win.searchQuery)
            return
        browsing.bestMatchTerm = ""
        var a = album
        if (!a || !a.path)
            a = browsing.models.shelfIndex.firstMatch()
        if (a && a.path)
            win.openAlbum(a)
    }
    readonly property Connections bestMatches: Connections {
        target: browsing.models.topResults
        function onBestMatchArrived(term, album) { browsing.bestMatchArrived(term, album) }
    }
    function saveLibraryPlace() {
        var win = browsing.window
        if (!win.libraryResume || win.libraryTab === "playlists")
            return
        library.setUiVar("lastLibrary", JSON.stringify({ tab: win.libraryTab, shelf: win.shelfFilter, artist: win.artistFilter,
                                                         recent: win.recentWall, several: win.severalWall }))
    }
    function restoreLibraryPlace() {
        var win = browsing.window
        if (!win.libraryResume)
            return
        var v
        try {
            v = JSON.parse(String(library.uiVar("lastLibrary", "")))
        } catch (e) {
            return
        }
        if (!v || ["genres", "artists", "albums", "composers"].indexOf(v.tab) < 0)
            return
        win.shelfFilter = v.shelf ? String(v.shelf) : ""
        win.artistFilter = v.artist ? String(v.artist) : ""
        win.recentWall = !!v.recent
        win.severalWall = !!v.several
        win.libraryTab = v.tab
    }
    // The start option's search, typed into the box and committed at once.
    function startSearch(term) {
        var win = browsing.window
        browsing.wall.searchField.text = String(term)
        browsing.wall.searchDebounce.stop()
        var t = String(term).trim().toLowerCase()
        if (t !== "") {
            win.artistFilter = ""
            win.shelfFilter = ""
        }
        win.searchQuery = t
        if (win.searchQuery !== "") {
            win.openPlaylist = ""
            win.libraryTab = "albums"
        }
    }

    // A look or a mark changed the library under the open record: take its mark again, and its
    // tracks when it had none; a folder that is no longer a record says so on its page.
    function refreshOpenRecord() {
        var win = browsing.window
        var album = win.album
        if (!album || !album.path)
            return
        var fresh = library.albumByDir(album.path)
        if (!fresh || !fresh.title) {
            if (!(album.tracklist && album.tracklist.length > 0) && win.albumGone !== undefined)
                win.albumGone = { under: library.albumsUnder(album.path) }
            return
        }
        var a = album
        a.notAllHere = fresh.notAllHere
        a.notAllHereWhy = fresh.notAllHereWhy
        if (!(a.tracklist && a.tracklist.length > 0) && fresh.tracks > 0)
            a.tracklist = library.tracksFor(album.path)
        win.album = a
    }
    readonly property Connections libraryChanges: Connections {
        target: library
        function onScanTickChanged() { browsing.refreshOpenRecord() }
        function onMarkTickChanged() { browsing.refreshOpenRecord() }
    }
}
