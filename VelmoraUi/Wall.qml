import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Velmora 1.0
import "wallseams.js" as Seams

// The library screen: the top bar with the search box, the word lines, the shelves, artists,
// genres and playlists, and the grouped search results over them.
Item {
    id: wallView
    objectName: "wallView"

    required property var window
    required property var addOverlay
    required property var shelfIndexModel
    required property var genreIndexModel
    required property var genreTilesModel
    required property var genreSmallModel
    required property var genreListModel
    required property var trackResultsModel
    required property var artistIndexModel

    property real bottomInset: 0
    property bool worksShowing: false
    property string findReturn: ""
    property string findReturnList: ""
    // Rises each time the library brings new faces; every face asks again on its change.
    readonly property alias faceTick: artistsGrid.faceTick

    // The window reaches back into these.
    property alias searchField: topBar.searchField
    property alias searchDebounce: searchDebounce
    property alias playlistLoader: plLoader
    property alias findPane: findPane

    // The wall shows only on its screen and once there is music; the instance sets no visibility.
    visible: window.screen === "wall" && library.folders.length > 0
    enabled: visible

    readonly property bool onAlbums: window.libraryTab === "albums"
    readonly property bool lineMode: onAlbums && window.artistFilter === "" && window.searchQuery === ""
                                     && window.openPlaylist === ""
    readonly property bool recentWallOn: onAlbums && window.recentWall && window.artistFilter === ""
                                         && window.searchQuery === "" && window.openPlaylist === ""
    readonly property bool recentGrid: (lineMode && window.shelfFilter === "" && !window.severalWall) || recentWallOn
    readonly property bool severalGrid: lineMode && window.shelfFilter === "" && window.severalWall && !recentWallOn
    readonly property bool artistWall: onAlbums && window.artistFilter !== "" && window.searchQuery === ""
                                       && window.openPlaylist === ""
    readonly property bool findMode: onAlbums && window.searchQuery !== "" && window.artistFilter === ""
                                     && window.shelfFilter === "" && window.openPlaylist === ""
    readonly property int zoneTop: lineMode || window.libraryTab === "artists" || window.libraryTab === "composers"
                                   || (onAlbums && (window.artistFilter !== "" || window.shelfFilter !== ""
                                                    || window.searchQuery !== "" || window.recentWall)) ? 118 : 86

    function crateName(genre) {
        if (genre === "")
            return library.uiWords.newArrivals
        if (genre === "\u0001versions")
            return library.uiWords.versions
        return genre
    }
    // Only an answer to the word standing now: a word just committed still shows the last answer.
    function firstFoundAlbum() {
        return findMode && findPane.finder.foundTerm === window.searchQuery ? findPane.firstAlbum() : null
    }

    // The hue every view gives a name: one name, one colour, in every run.
    function nameHue(s) {
        var h = 0
        s = s || ""
        for (var i = 0; i < s.length; ++i)
            h = (h * 31 + s.charCodeAt(i)) % 360
        return h
    }
    function initialOf(s) { return s ? s.charAt(0).toUpperCase() : "" }
    function countWord(n, one) { return n + " " + one + (n === 1 ? "" : "s") }

    // Artist photographs and crates come from the library's picture side; a name without either
    // stays a monogram.
    function faceOf(name) { return Seams.artistFace(library, name) }
    function crateOf(name) { return Seams.artistCrate(library, name) }
    function fetchFaces() { Seams.fetchArtistFaces(library) }
    // A sleeve that does not decode goes to the cover repair, which mends it where it is broken.
    function coverFailed(source) {
        Seams.coverUnreadable(typeof coverRepair !== "undefined" ? coverRepair : null, String(source))
    }
    // A sleeve at least half again as wide as high is an unfolded sleeve: its front is the right.
    function cropX(img) {
        return img.implicitWidth >= 1.5 * img.implicitHeight ? Image.AlignRight : Image.AlignHCenter
    }

    // ---- The search debounce and the navigation rules ------------------------------------------
    Timer {
        id: searchDebounce
        interval: 180
        onTriggered: {
            var w = wallView.window
            var t = searchField.text.trim().toLowerCase()
            // One letter matches nearly everything and cannot use the index; one ideograph is a word.
            if (t.length === 1 && t.charCodeAt(0) < 0x2E80)
                t = ""
            if (t !== "") {
                wallView.findReturn = ""
                w.artistFilter = ""
                w.shelfFilter = ""
            }
            w.searchQuery = t
            if (w.searchQuery !== "") {
                w.openPlaylist = ""
                w.libraryTab = "albums"
            }
        }
    }

    function leaveRecent() {
        var w = window
        if (w.recentWall && (w.artistFilter !== "" || w.shelfFilter !== "" || w.libraryTab !== "albums"))
            w.recentWall = false
        if (w.severalWall && (w.artistFilter !== "" || w.shelfFilter !== "" || w.libraryTab !== "albums"
                              || w.searchQuery !== ""))
            w.severalWall = false
    }
    function forgetIfLeft() {
        var w = window
        if (findReturn !== "" && w.artistFilter === "" && w.shelfFilter === "")
            findReturn = ""
        if (w.artistFromPlaying !== "" && w.artistFromPlaying !== w.artistFilter)
            w.artistFromPlaying = ""
    }
    function guardBareWall() {
        var w = window
        if (w.libraryTab === "albums" && w.openPlaylist === "" && w.searchQuery === "" && w.artistFilter === ""
                && w.shelfFilter === "" && !w.recentWall && !w.severalWall)
            w.libraryTab = "genres"
    }
    function toCrates() {
        var w = window
        w.artistFilter = ""
        w.shelfFilter = ""
        w.recentWall = false
        w.severalWall = false
        w.libraryTab = "genres"
    }
    function backToResults() {
        var w = window
        var t = findReturn
        findReturn = ""
        findReturnList = ""
        w.artistFilter = ""
        w.shelfFilter = ""
        w.openPlaylist = ""
        w.recentWall = false
        w.severalWall = false
        w.libraryTab = "albums"
        searchField.text = t
        w.searchQuery = t.toLowerCase()
    }
    // A tap on an artist's face or row opens that artist's wall; the tab changes last.
    function openArtistWall(name) {
        var w = window
        Seams.holdPresses(w)
        var from = w.libraryTab === "composers" ? "composers" : "artists"
        searchField.focus = false
        w.shelfFilter = ""
        w.artistFilter = name
        w.artistsFrom = from
        w.libraryTab = "albums"
    }
    function leaveScope() {
        var w = window
        if (findReturn !== "") {
            backToResults()
            return
        }
        if (w.artistFromPlaying !== "" && w.artistFromPlaying === w.artistFilter) {
            w.artistFromPlaying = ""
            w.artistFilter = ""
            w.libraryTab = "artists"
            w.screen = "nowplaying"
            return
        }
        if (w.recentWall) {
            w.recentWall = false
            w.libraryTab = "genres"
            return
        }
        var target = w.artistFilter !== "" ? w.artistsFrom : "genres"
        w.artistFilter = ""
        w.shelfFilter = ""
        if (w.searchQuery === "")
            w.libraryTab = target
    }

    Connections {
        target: wallView.window
        function onOpenPlaylistChanged() {
            if (wallView.window.openPlaylist !== wallView.findReturnList)
                wallView.findReturnList = ""
        }
        function onArtistFilterChanged() {
            wallView.forgetIfLeft()
            wallView.leaveRecent()
            Qt.callLater(wallView.guardBareWall)
        }
        function onShelfFilterChanged() {
            wallView.forgetIfLeft()
            wallView.leaveRecent()
            Qt.callLater(wallView.guardBareWall)
        }
        function onLibraryTabChanged() {
            wallView.leaveRecent()
            Qt.callLater(wallView.guardBareWall)
        }
        function onSearchQueryChanged() {
            wallView.leaveRecent()
            Qt.callLater(wallView.guardBareWall)
        }
    }

    Item {
        id: mainArea
        objectName: "mainArea"
        anchors.fill: parent

        // While the recent searches hang open, a press anywhere closes them and goes on beneath.
        MouseArea {
            objectName: "clickAway"
            anchors.fill: parent
            z: 50
            enabled: topBar.recentShown
            onPressed: function(mouse) {
                wallView.searchField.focus = false
                mouse.accepted = false
            }
        }

        // ---- Top bar: the place title, the switches, the search box and the recent searches -------
        TopBar {
            id: topBar
            wall: wallView
        }

        // ---- The shelves, the page-filling grids and the Genres tab's crates ---------------------
        WallGrids { wall: wallView }
        ShelvesList {
            id: shelvesFlick
            wall: wallView
            tracksZone: tracksZone
        }
        GenresGrid { wall: wallView }

        // ---- Genre line: the words of one crate's wall ----------------------------------------
        GenreLine {
            wall: wallView
            barBottom: topBar.y + topBar.height
            z: 40
        }

        // ---- Artist row: whom to see and in which order ------------------------------------------
        ArtistRow {
            wall: wallView
            barBottom: topBar.y + topBar.height
        }

        // ---- Context row: the way back from an artist, and what a scoped search found -----------
        ContextRow {
            wall: wallView
            barBottom: topBar.y + topBar.height
        }

        // ---- Tracks zone of a search inside one artist -------------------------------------------
        TracksZone {
            id: tracksZone
            wall: wallView
            shelves: shelvesFlick
        }

        // ---- Artists as faces ----------------------------------------------------------------------
        ArtistsGrid {
            id: artistsGrid
            wall: wallView
        }

        // ---- Artists as a list ---------------------------------------------------------------------
        ArtistsList { wall: wallView }

        // ---- Genres as a list ----------------------------------------------------------------------
        GenresList { wall: wallView }

        // ---- Playlists page ------------------------------------------------------------------------
        PlaylistsPage { wall: wallView }

        // ---- The open playlist ---------------------------------------------------------------------
        Loader {
            id: plLoader
            objectName: "plLoader"
            anchors.fill: parent
            anchors.topMargin: 46
            active: wallView.window.openPlaylist !== ""
            sourceComponent: PlaylistView {
                window: wallView.window
                bottomInset: wallView.bottomInset
            }
        }
        Text {
            objectName: "plResults"
            x: 40
            anchors.top: plLoader.top
            anchors.topMargin: 8
            z: 1
            visible: wallView.window.openPlaylist !== "" && wallView.window.openPlaylist === wallView.findReturnList
                     && wallView.findReturn !== ""
            text: "‹  Results"
            textFormat: Text.PlainText
            color: plBack.hovered ? wallView.window.gold : wallView.window.parchment
            font.family: wallView.window.body
            font.pixelSize: Sz.t16
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.margins: -12
                radius: 20
                color: plBack.hovered ? Pal.ink40 : "transparent"
            }
            Item {
                anchors.fill: parent
                anchors.margins: -12
                HoverHandler { id: plBack; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: wallView.backToResults() }
            }
        }

        // ---- Grouped search results ----------------------------------------------------------------
        Rectangle {
            id: findPane
            objectName: "findPane"
            visible: wallView.findMode
            z: 45
            color: Pal.ink17
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: topBar.bottom
            anchors.topMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: wallView.bottomInset

            property alias finder: finder
            FindModel {
                id: finder
                lib: library
                term: wallView.findMode ? wallView.window.searchQuery : ""
            }
            readonly property var f: finder.found
            readonly property real inner: width - 80
            readonly property int tileW: Math.round(188 * wallView.window.coverScale) + 20
            function rows(k) { return (f && f[k]) ? f[k] : [] }

            Timer {
                id: findFaces
                interval: 1500
                repeat: true
                running: wallView.findMode
                onTriggered: wallView.fetchFaces()
            }

            function total(k) {
                if (!f)
                    return 0
                var v = k === "tracks" ? f.trackHits : f[k + "Total"]
                return v ? Number(v) : 0
            }
            function firstAlbum() {
                var a = rows("albums")
                return a.length > 0 && a[0] && a[0].path ? a[0] : null
            }
            function trackSub(t) {
                if (t.artist)
                    return (t.album || "") + " - " + t.artist
                return t.album || ""
            }
            function openTrack(t) {
                var a = library.albumByDir(t.dir)
                if (!a || !a.title)
                    return
                a.path = t.dir
                a.tracklist = library.tracksFor(t.dir)
                Seams.holdPresses(wallView.window)
                wallView.window.openAlbum(a, t.index)
            }
            function leaveWith() {
                var came = searchField.text.trim()
                searchField.focus = false
                searchField.text = ""
                return came
            }
            function openArtist(name) {
                var w = wallView.window
                var came = leaveWith()
                w.searchQuery = ""
                w.shelfFilter = ""
                w.artistFilter = name
                w.artistsFrom = "artists"
                wallView.findReturn = came
            }
            function openShelf(g) {
                var w = wallView.window
                var came = leaveWith()
                w.searchQuery = ""
                w.artistFilter = ""
                w.shelfFilter = g
                wallView.findReturn = came
            }
            function openList(n) {
                var w = wallView.window
                var came = leaveWith()
                wallView.findReturn = came
                wallView.findReturnList = n
                w.searchQuery = ""
                w.libraryTab = "playlists"
                w.openPlaylist = n
            }

            Text {
                objectName: "nothingMatches"
                anchors.centerIn: parent
                visible: finder.empty
                // A long word is cut in its middle, so the sentence keeps both its ends in the pane.
                width: Math.min(implicitWidth, parent.width - 80)
                elide: Text.ElideMiddle
                text: "Nothing matches “" + searchField.text.trim() + "”."
                textFormat: Text.PlainText
                color: wallView.window.dim
                font.family: wallView.window.body
                font.pixelSize: Sz.t16
            }

            Flickable {
                id: findFlick
                objectName: "findFlick"
                anchors.fill: parent
                visible: finder.allKind === ""
                contentHeight: findCol.height + 60
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: VeScrollBar {}
                Column {
                    id: findCol
                    x: 40
                    y: 8
                    width: findPane.inner
                    spacing: 6
                    FindHead { wall: wallView; pane: findPane; kind: "artists"; label: "ARTISTS"; shown: artistRow2.shown }
                    Row {
                        id: artistRow2
                        objectName: "findArtists"
                        readonly property int shown: Math.min(findPane.rows("artists").length,
                                                               Math.max(1, Math.floor(findPane.inner / 132)))
                        visible: shown > 0
                        height: visible ? 150 : 0
                        spacing: 12
                        Repeater {
                            model: artistRow2.visible ? findPane.rows("artists").slice(0, artistRow2.shown) : []
                            delegate: FindFace {
                                required property var modelData
                                wall: wallView
                                pane: findPane
                                who: modelData.artist || ""
                                n: modelData.count || 0
                            }
                        }
                    }
                    FindHead { wall: wallView; pane: findPane; kind: "albums"; label: "ALBUMS"; shown: albumRow.shown }
                    Row {
                        id: albumRow
                        objectName: "findAlbums"
                        readonly property int shown: Math.min(findPane.rows("albums").length,
                                                              Math.max(1, Math.floor((findPane.inner + 20) / findPane.tileW)))
                        visible: shown > 0
                        spacing: 20
                        Repeater {
                            model: albumRow.visible ? findPane.rows("albums").slice(0, albumRow.shown) : []
                            delegate: FindSleeve { wall: wallView }
                        }
                    }
                    Row {
                        width: findCol.width
                        spacing: 44
                        Column {
                            objectName: "findTracks"
                            width: (parent.width - 44) * (rightCol.visible ? 0.58 : 1)
                            spacing: 2
                            FindHead { wall: wallView; pane: findPane; kind: "tracks"; label: "TRACKS"; shown: trackRep.count }
                            Repeater {
                                id: trackRep
                                model: findPane.rows("tracks").slice(0, 6)
                                delegate: FindRow {
                                    required property var modelData
                                    wall: wallView
                                    objectName: "ftrack-" + (modelData.title || "")
                                    head: modelData.title || ""
                                    sub: findPane.trackSub(modelData)
                                    tint: modelData.base || Pal.ink46
                                    art: modelData.cover || ""
                                    onPicked: findPane.openTrack(modelData)
                                }
                            }
                        }
                        Column {
                            id: rightCol
                            objectName: "findRight"
                            width: (parent.width - 44) * 0.42
                            spacing: 2
                            visible: findPane.rows("genres").length > 0 || findPane.rows("playlists").length > 0
                            FindHead { wall: wallView; pane: findPane; kind: "genres"; label: "SHELVES"; shown: shelfRep.count }
                            Repeater {
                                id: shelfRep
                                model: findPane.rows("genres").slice(0, 4)
                                delegate: FindRow {
                                    required property var modelData
                                    wall: wallView
                                    objectName: "fshelf-" + (modelData.genre || "")
                                    head: modelData.genre || ""
                                    glyph: "▤"
                                    sub: wallView.countWord(modelData.count || 0, "album")
                                    onPicked: findPane.openShelf(modelData.genre)
                                }
                            }
                            FindHead { wall: wallView; pane: findPane; kind: "playlists"; label: "PLAYLISTS"; shown: listRep.count }
                            Repeater {
                                id: listRep
                                model: findPane.rows("playlists").slice(0, 4)
                                delegate: FindRow {
                                    required property var modelData
                                    wall: wallView
                                    objectName: "flist-" + (modelData.name || "")
                                    head: modelData.name || ""
                                    glyph: "♫"
                                    sub: wallView.countWord(modelData.tracks || 0, "track")
                                    onPicked: findPane.openList(modelData.name)
                                }
                            }
                        }
                    }
                }
            }

            // One kind of result whole, paged as it scrolls.
            Item {
                objectName: "seeAllView"
                anchors.fill: parent
                visible: finder.allKind !== ""
                Row {
                    id: allHead
                    x: 40
                    y: 10
                    spacing: 12
                    Text {
                        objectName: "allResults"
                        text: "‹  Results"
                        textFormat: Text.PlainText
                        color: allBack.hovered ? wallView.window.gold : wallView.window.parchment
                        font.family: wallView.window.body
                        font.pixelSize: Sz.t16
                        Rectangle {
                            z: -1
                            anchors.fill: parent
                            anchors.margins: -12
                            radius: 20
                            color: allBack.hovered ? Pal.ink40 : "transparent"
                        }
                        Item {
                            anchors.fill: parent
                            anchors.margins: -12
                            HoverHandler { id: allBack; cursorShape: Qt.PointingHandCursor }
                            TapHandler { onTapped: finder.closeAll() }
                        }
                    }
                    Text {
                        objectName: "allTitle"
                        text: "·   " + ({ artists: "Artists", albums: "Albums", tracks: "Tracks", genres: "Shelves",
                                          playlists: "Playlists" }[finder.allKind] || "") + "   " + finder.allTotal
                        textFormat: Text.PlainText
                        color: wallView.window.dim
                        font.family: wallView.window.body
                        font.pixelSize: Sz.t16
                    }
                }
                GridView {
                    id: allGrid
                    objectName: "allGrid"
                    anchors.fill: parent
                    anchors.topMargin: 52
                    anchors.leftMargin: 40
                    anchors.rightMargin: 40
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: VeScrollBar {}
                    model: finder.allRows
                    readonly property string kind: finder.allKind
                    cellWidth: kind === "albums" ? findPane.tileW : kind === "artists" ? 132 : Math.max(320, Math.floor(width / 2))
                    cellHeight: kind === "albums" ? Math.round(188 * wallView.window.coverScale) + 48 + 18
                              : kind === "artists" ? 156 : 60
                    onAtYEndChanged: if (atYEnd) finder.more()
                    delegate: Loader {
                        required property var modelData
                        readonly property var row: modelData
                        width: allGrid.cellWidth
                        height: allGrid.cellHeight
                        sourceComponent: allGrid.kind === "albums" ? allAlbum : allGrid.kind === "artists" ? allArtist : allLine
                    }
                    Component {
                        id: allAlbum
                        FindSleeve { wall: wallView; modelData: parent.row }
                    }
                    Component {
                        id: allArtist
                        FindFace { wall: wallView; pane: findPane; who: parent.row.artist || ""; n: parent.row.count || 0 }
                    }
                    Component {
                        id: allLine
                        FindRow {
                            wall: wallView
                            readonly property var r: parent.row
                            readonly property string k: allGrid.kind
                            width: parent.width - 24
                            head: r.title || r.genre || r.name || ""
                            glyph: k === "genres" ? "▤" : k === "playlists" ? "♫" : ""
                            tint: r.base || Pal.ink46
                            art: r.cover || ""
                            sub: k === "tracks" ? findPane.trackSub(r)
                               : k === "genres" ? wallView.countWord(r.count || 0, "album")
                               : wallView.countWord(r.tracks || 0, "track")
                            onPicked: {
                                if (k === "tracks")
                                    findPane.openTrack(r)
                                else if (k === "genres")
                                    findPane.openShelf(r.genre)
                                else
                                    findPane.openList(r.name)
                            }
                        }
                    }
                }
            }
        }
    }
}
