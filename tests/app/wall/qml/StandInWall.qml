// What the wall's components need of the wall root and the window, as plain recorders: each
// opening the window would do is noted in `calls` with what it was given.
import QtQuick
import "qrc:/VelmoraUi"

Item {
    id: wallView

    property alias window: win
    property alias addOverlay: overlay
    property alias searchField: field
    property int zoneTop: 118
    property bool worksShowing: false
    property var shelfIndexModel: null
    property var genreIndexModel: null
    property var genreTilesModel: null
    property var genreSmallModel: null
    property real bottomInset: 0
    // The wall root's modes, derived from the window as the root derives them.
    readonly property bool onAlbums: win.libraryTab === "albums"
    readonly property bool lineMode: onAlbums && win.artistFilter === "" && win.searchQuery === "" && win.openPlaylist === ""
    readonly property bool recentWallOn: onAlbums && win.recentWall && win.artistFilter === "" && win.searchQuery === "" && win.openPlaylist === ""
    readonly property bool recentGrid: (lineMode && win.shelfFilter === "" && !win.severalWall) || recentWallOn
    readonly property bool severalGrid: lineMode && win.shelfFilter === "" && win.severalWall && !recentWallOn
    readonly property bool artistWall: onAlbums && win.artistFilter !== "" && win.searchQuery === "" && win.openPlaylist === ""

    function crateName(key) {
        return key === "" ? "New arrivals" : key === "\u0001versions" ? "Versions" : key
    }

    TextInput { id: field; width: 100; height: 20 }

    QtObject {
        id: overlay
        property var opened: null
        function openFor(tracks) { opened = tracks }
    }

    QtObject {
        id: win
        readonly property color gold: Pal.paper06
        readonly property color parchment: Pal.paper13
        readonly property color dim: Pal.paper07
        readonly property string body: "DejaVu Sans"
        readonly property string mono: "DejaVu Sans Mono"
        readonly property real coverScale: Sz.tileNow / Sz.tileBase
        readonly property int coverDecodePx: 256
        property string artistFilter: ""
        property string shelfFilter: ""
        property string searchQuery: ""
        property string libraryTab: "genres"
        property string openPlaylist: ""
        property bool genresAsList: false
        property bool devGenresEnd: false
        property string artistWallOrder: "year"
        property bool recentWall: false
        property bool severalWall: false
        property string artistsFrom: "artists"
        property bool openWorksFirst: false
        property var workPage: null
        property var cratePins: ({ key: "\u0002none", dirs: [] })
        property var calls: []

        function note(what, a, flag) { calls = calls.concat([{ what: what, album: a, flag: flag }]) }
        function openAlbumShowing(a, showVersions) { note("openAlbumShowing", a, showVersions) }
        function openRecord(a, showVersions) { note("openRecord", a, showVersions) }
        function openBox(tile) { note("openBox", tile, false) }
        function openWork(row, composer) { note("openWork", row, composer) }
        function pinsFor(key) {
            return cratePins.key === key && searchQuery === "" && artistFilter === "" ? cratePins.dirs : []
        }
        function wheelPx(ev, horiz) {
            if (ev.pixelDelta.y !== 0) return ev.pixelDelta.y
            if (horiz && ev.pixelDelta.x !== 0) return ev.pixelDelta.x
            if (ev.angleDelta.y !== 0) return ev.angleDelta.y
            return horiz ? ev.angleDelta.x : 0
        }
        function creditLine(author, licence) {
            var l = String(licence || "").toLowerCase()
            if (l === "" || l.indexOf("public domain") >= 0 || l.indexOf("cc0") >= 0 || l.indexOf("pdm") === 0)
                return ""
            return "photo " + (author || "see the file page") + " \u00b7 " + licence + " \u00b7 Wikimedia"
        }
        function groupNum(n) { return Number(n || 0).toLocaleString(Qt.locale(), "f", 0) }
        function albumWithTracks(a) {
            if (!a || !a.path || (a.tracklist && a.tracklist.length > 0))
                return a
            var copy = Object.assign({}, a)
            copy.tracklist = library.tracksFor(a.path)
            return copy
        }
        function enrichAlbum(a) {
            return ((a && a.tracklist) || []).map(function(t) {
                var c = Object.assign({}, t)
                if (!c.artist) c.artist = a.artist
                if (c.albumTitle === undefined) c.albumTitle = a.title || ""
                return c
            })
        }
    }
}
