import QtQuick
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
    // A work or box page stands over the wall: nothing beneath it may take the pointer, since Qt
    // still offers a press the page took to the pointer handlers under it. The top bar stays live.
    readonly property bool pageOver: !!window.workPage || !!window.boxPage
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
        WallGrids { wall: wallView; enabled: !wallView.pageOver }
        ShelvesList {
            id: shelvesFlick
            wall: wallView
            tracksZone: tracksZone
            enabled: !wallView.pageOver
        }
        GenresGrid { wall: wallView; enabled: !wallView.pageOver }

        // ---- Genre line: the words of one crate's wall ----------------------------------------
        GenreLine {
            wall: wallView
            barBottom: topBar.y + topBar.height
            z: 40
            enabled: !wallView.pageOver
        }

        // ---- Artist row: whom to see and in which order ------------------------------------------
        ArtistRow {
            wall: wallView
            barBottom: topBar.y + topBar.height
            enabled: !wallView.pageOver
        }

        // ---- Context row: the way back from an artist, and what a scoped search found -----------
        ContextRow {
            wall: wallView
            barBottom: topBar.y + topBar.height
            enabled: !wallView.pageOver
        }

        // ---- Tracks zone of a search inside one artist -------------------------------------------
        TracksZone {
            id: tracksZone
            wall: wallView
            shelves: shelvesFlick
            enabled: !wallView.pageOver
        }

        // ---- Artists as faces ----------------------------------------------------------------------
        ArtistsGrid {
            id: artistsGrid
            wall: wallView
            enabled: !wallView.pageOver
        }

        // ---- Artists as a list ---------------------------------------------------------------------
        ArtistsList { wall: wallView; enabled: !wallView.pageOver }

        // An empty composers tab says where composers come from, once its own answer is in.
        Text {
            objectName: "composersEmpty"
            x: 40
            y: wallView.zoneTop + 24
            width: Math.max(0, parent.width - 80)
            visible: wallView.window.libraryTab === "composers" && wallView.window.openPlaylist === ""
                     && wallView.artistIndexModel.answeredPlace === 2 && wallView.artistIndexModel.count === 0
            text: "No composers here yet. They come from the works the album database knows for your records, "
                  + "and from the titles of classical records it does not know."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: wallView.window.parchment
            font.family: wallView.window.body
            font.pixelSize: Sz.t16
        }

        // ---- Genres as a list ----------------------------------------------------------------------
        GenresList { wall: wallView; enabled: !wallView.pageOver }

        // ---- Playlists page ------------------------------------------------------------------------
        PlaylistsPage { wall: wallView; enabled: !wallView.pageOver }

        // ---- The open playlist ---------------------------------------------------------------------
        Loader {
            id: plLoader
            objectName: "plLoader"
            anchors.fill: parent
            anchors.topMargin: 46
            active: wallView.window.openPlaylist !== ""
            enabled: !wallView.pageOver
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
                enabled: !wallView.pageOver
                HoverHandler { id: plBack; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: wallView.backToResults() }
            }
        }

        // ---- Grouped search results ----------------------------------------------------------------
        FindPane {
            id: findPane
            wall: wallView
            anchors.top: topBar.bottom
            enabled: !wallView.pageOver
        }
    }
}
