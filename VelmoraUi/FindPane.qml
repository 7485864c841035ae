import QtQuick
import QtQuick.Controls
import Velmora 1.0
import "wallseams.js" as Seams

// The grouped search results over the wall in find mode: artists, albums, tracks, shelves and
// playlists, each with its "See all" view; a pick leaves the search and remembers the word to come
// back to. A child of the wall's main area, hung below the top bar by the wall. `wall` is the
// wall's root (`window`, `findMode`, `bottomInset`, `searchField`, `findReturn`, `findReturnList`,
// `fetchFaces`, `countWord`).
Rectangle {
    id: findPane
    objectName: "findPane"

    required property var wall
    readonly property var window: wall.window

    visible: findPane.wall.findMode
    z: 45
    color: Pal.ink17
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.topMargin: 6
    anchors.bottom: parent.bottom
    anchors.bottomMargin: findPane.wall.bottomInset

    property alias finder: finder
    FindModel {
        id: finder
        lib: library
        term: findPane.wall.findMode ? findPane.window.searchQuery : ""
    }
    readonly property var f: finder.found
    readonly property real inner: width - 80
    readonly property int tileW: Math.round(188 * findPane.window.coverScale) + 20
    function rows(k) { return (f && f[k]) ? f[k] : [] }

    Timer {
        id: findFaces
        interval: 1500
        repeat: true
        running: findPane.wall.findMode
        onTriggered: findPane.wall.fetchFaces()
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
        Seams.holdPresses(findPane.window)
        findPane.window.openAlbum(a, t.index)
    }
    function leaveWith() {
        var came = findPane.wall.searchField.text.trim()
        findPane.wall.searchField.focus = false
        findPane.wall.searchField.text = ""
        return came
    }
    function openArtist(name) {
        var w = findPane.window
        var came = leaveWith()
        w.searchQuery = ""
        w.shelfFilter = ""
        w.artistFilter = name
        w.artistsFrom = "artists"
        findPane.wall.findReturn = came
    }
    function openShelf(g) {
        var w = findPane.window
        var came = leaveWith()
        w.searchQuery = ""
        w.artistFilter = ""
        w.shelfFilter = g
        findPane.wall.findReturn = came
    }
    function openList(n) {
        var w = findPane.window
        var came = leaveWith()
        findPane.wall.findReturn = came
        findPane.wall.findReturnList = n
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
        text: "Nothing matches “" + findPane.wall.searchField.text.trim() + "”."
        textFormat: Text.PlainText
        color: findPane.window.dim
        font.family: findPane.window.body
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
            FindHead { wall: findPane.wall; pane: findPane; kind: "artists"; label: "ARTISTS"; shown: artistRow2.shown }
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
                        wall: findPane.wall
                        pane: findPane
                        who: modelData.artist || ""
                        n: modelData.count || 0
                    }
                }
            }
            FindHead { wall: findPane.wall; pane: findPane; kind: "albums"; label: "ALBUMS"; shown: albumRow.shown }
            Row {
                id: albumRow
                objectName: "findAlbums"
                readonly property int shown: Math.min(findPane.rows("albums").length,
                                                      Math.max(1, Math.floor((findPane.inner + 20) / findPane.tileW)))
                visible: shown > 0
                spacing: 20
                Repeater {
                    model: albumRow.visible ? findPane.rows("albums").slice(0, albumRow.shown) : []
                    delegate: FindSleeve { wall: findPane.wall }
                }
            }
            Row {
                width: findCol.width
                spacing: 44
                Column {
                    objectName: "findTracks"
                    width: (parent.width - 44) * (rightCol.visible ? 0.58 : 1)
                    spacing: 2
                    FindHead { wall: findPane.wall; pane: findPane; kind: "tracks"; label: "TRACKS"; shown: trackRep.count }
                    Repeater {
                        id: trackRep
                        model: findPane.rows("tracks").slice(0, 6)
                        delegate: FindRow {
                            required property var modelData
                            wall: findPane.wall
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
                    FindHead { wall: findPane.wall; pane: findPane; kind: "genres"; label: "SHELVES"; shown: shelfRep.count }
                    Repeater {
                        id: shelfRep
                        model: findPane.rows("genres").slice(0, 4)
                        delegate: FindRow {
                            required property var modelData
                            wall: findPane.wall
                            objectName: "fshelf-" + (modelData.genre || "")
                            head: modelData.genre || ""
                            glyph: "▤"
                            sub: findPane.wall.countWord(modelData.count || 0, "album")
                            onPicked: findPane.openShelf(modelData.genre)
                        }
                    }
                    FindHead { wall: findPane.wall; pane: findPane; kind: "playlists"; label: "PLAYLISTS"; shown: listRep.count }
                    Repeater {
                        id: listRep
                        model: findPane.rows("playlists").slice(0, 4)
                        delegate: FindRow {
                            required property var modelData
                            wall: findPane.wall
                            objectName: "flist-" + (modelData.name || "")
                            head: modelData.name || ""
                            glyph: "♫"
                            sub: findPane.wall.countWord(modelData.tracks || 0, "track")
                            onPicked: findPane.openList(modelData.name)
                        }
                    }
                }
            }
        }
    }

    // One kind of result whole, paged as it scrolls.
    SeeAllView {
        wall: findPane.wall
        pane: findPane
    }
}
