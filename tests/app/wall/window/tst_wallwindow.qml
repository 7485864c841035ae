import QtQuick
import QtQuick.Window
import QtTest

// The wall in the window the program loads, over a library that a real look filled.
TestCase {
    id: tc
    name: "WallWindow"
    when: windowShown

    property var win: null
    property var wall: null

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i) {
            var f = find(kids[i], name)
            if (f)
                return f
        }
        return null
    }
    function shown(item) {
        for (var p = item; p; p = p.parent)
            if (!p.visible)
                return false
        return item !== null
    }
    function findShown(item, name) {
        if (!item || !item.visible)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i) {
            var f = findShown(kids[i], name)
            if (f)
                return f
        }
        return null
    }

    function initTestCase() {
        verify(helpers.makeMusic(), "the fixture music was written")
        verify(helpers.settleFaces(), "the settled photographs were written")
        library.addFolder(helpers.music)
        tryVerify(function() { return library.albumCount === 7 && !library.scanning }, 60000, "the look read the folder")
        // The records show first under their file names; the look then reads the tags.
        tryVerify(function() {
            var t = library.tracksFor(helpers.music + "/Fi - Blue Notes")
            return t.length === 4 && t[0].title === "Blue Hour" && !library.scanning
        }, 60000, "the look read the tags")
        library.createPlaylist("Blue evenings")
    }

    function open() {
        var c = Qt.createComponent(helpers.mainQml)
        verify(c.status === Component.Ready, c.errorString())
        win = c.createObject(null)
        verify(win !== null)
        win.width = 1400
        win.height = 900
        win.visible = true
        waitForRendering(win.contentItem)
        wall = find(win.contentItem, "wallView")
        verify(wall !== null)
        tryVerify(function() { return wall.visible }, 5000, "the wall shows once there is music")
        return win
    }
    function cleanup() {
        if (win) {
            win.destroy()
            win = null
            wall = null
            wait(0)
        }
        library.setUiVar("searchQuery", "")
        library.setUiVar("shelfFilter", "")
        library.setUiVar("artistFilter", "")
        library.setUiVar("openPlaylist", "")
        library.setUiVar("screen", "wall")
        library.setUiVar("albumPath", "")
        library.setUiVar("genresAsList", 0)
        library.setUiVar("artistsAsList", 0)
    }
    function typeIn(text) {
        var field = wall.searchField
        field.forceActiveFocus()
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i))
    }
    // After an opening made by a press the window takes no press for a double-click interval.
    function waitPressesFree() {
        tryVerify(function() { return !win.pressesHeld }, 10000, "the presses are free again")
    }
    function finder() { return wall.findPane.finder }
    function waitForResults() {
        tryVerify(function() { return finder().found && finder().found.albums && finder().found.albums.length > 0 },
                  10000, "the grouped results arrived")
        waitForRendering(wall)
    }

    // Typing commits only once the keys have rested 180 ms; then the grouped results show.
    function test_a_typingShowsGroupedResults() {
        open()
        var field = wall.searchField
        typeIn("blu")
        var lastKey = Date.now()
        keyClick("e")
        compare(win.searchQuery, "", "nothing is committed while typing")
        wait(100)
        compare(win.searchQuery, "", "nothing is committed 100 ms after the last key")
        tryCompare(win, "searchQuery", "blue", 2000)
        verify(Date.now() - lastKey >= 180, "committed no earlier than 180 ms after the last key")
        compare(win.libraryTab, "albums")
        verify(wall.findMode)
        verify(shown(wall.findPane))
        verify(!find(wall, "placeTitle").visible, "the place title steps aside during results")
        waitForResults()

        var f = finder().found
        var titles = f.albums.map(function(a) { return a.title }).sort()
        compare(titles, ["Blue Notes", "Blue Train", "Bluegrass Days", "Kind of Blue"])
        compare(f.trackHits, 8)
        // Six track rows under TRACKS, and the link to all eight.
        var head = find(wall.findPane, "head-tracks")
        verify(head.visible)
        var seeAll = find(head, "seeAll")
        verify(seeAll.visible)
        compare(seeAll.text, "See all 8")
        compare(wall.findPane.rows("tracks").slice(0, 6).length, 6)
        verify(shown(find(wall.findPane, "ftrack-Blue in Green")) || shown(find(wall.findPane, "ftrack-Blue Train")))
        // The shelf and the playlist that carry the word, in the right column.
        var list = find(wall.findPane, "flist-Blue evenings")
        verify(shown(list))
        compare(list.sub, "0 tracks")
        // As many sleeves as fit one line, at least one.
        var row = find(wall.findPane, "findAlbums")
        compare(row.shown, Math.min(4, Math.max(1, Math.floor((wall.findPane.inner + 20) / wall.findPane.tileW))))
        compare(wall.firstFoundAlbum().path, f.albums[0].path)

        // One letter is no word: the term empties, and the wall goes back to the crates.
        field.selectAll()
        keyClick("b")
        tryCompare(win, "searchQuery", "", 2000)
        tryCompare(win, "libraryTab", "genres", 2000)
    }

    // Enter opens the first album on screen; with no results yet it asks for the best match.
    function test_b_enterOpensTheFirstAlbum() {
        open()
        typeIn("blue")
        tryCompare(win, "searchQuery", "blue", 2000)
        waitForResults()
        var first = wall.firstFoundAlbum()
        verify(first && first.path)
        keyClick(Qt.Key_Return)
        compare(win.screen, "nowplaying")
        compare(win.album.path, first.path)
        compare(win.recentSearches[0], "blue")

        // Straight from typing, before the debounce: the ranked best match of the word.
        win.screen = "wall"
        var field = wall.searchField
        field.text = ""
        tryCompare(win, "libraryTab", "genres", 2000)
        typeIn("lazy")
        keyClick(Qt.Key_Return)
        compare(win.searchQuery, "lazy")
        tryCompare(win, "screen", "nowplaying", 5000) // the best match is answered on the pool
        compare(win.album.title, "Lazy Bird")

        // A word typed over the results and entered at once: the results on screen still answer
        // the word before, so the best match of the new word opens.
        win.screen = "wall"
        field.text = ""
        typeIn("blue")
        tryCompare(win, "searchQuery", "blue", 2000)
        waitForResults()
        field.selectAll()
        keyClick("l")
        keyClick("a")
        keyClick("z")
        keyClick("y")
        keyClick(Qt.Key_Return)
        compare(win.searchQuery, "lazy")
        tryCompare(win, "screen", "nowplaying", 5000)
        compare(win.album.title, "Lazy Bird")
    }

    // Escape keeps the term among the recent ones and empties the box; a second Escape lets go.
    function test_c_escapeClears() {
        open()
        typeIn("kind")
        tryCompare(win, "searchQuery", "kind", 2000)
        var field = wall.searchField
        keyClick(Qt.Key_Escape)
        compare(field.text, "")
        verify(field.activeFocus)
        compare(win.recentSearches[0], "kind")
        verify(find(wall, "recentDrop").visible, "the recent terms hang under the focused empty box")
        tryCompare(win, "searchQuery", "", 2000)
        tryCompare(win, "libraryTab", "genres", 2000)
        keyClick(Qt.Key_Escape)
        verify(!field.activeFocus)
        verify(!find(wall, "recentDrop").visible)
        // A recent term tapped fills the box and is searched.
        field.forceActiveFocus()
        var term = find(wall, "recent-kind")
        mouseClick(term)
        compare(field.text, "kind")
        tryCompare(win, "searchQuery", "kind", 2000)
    }

    // "See all" turns the pane to one kind whole; "Results" brings the groups back.
    function test_d_seeAllPages() {
        open()
        typeIn("blue")
        tryCompare(win, "searchQuery", "blue", 2000)
        waitForResults()
        mouseClick(find(find(wall.findPane, "head-tracks"), "seeAll"))
        compare(finder().allKind, "tracks")
        verify(!wall.searchField.activeFocus)
        tryCompare(finder(), "allTotal", 8, 10000)
        var grid = find(wall.findPane, "allGrid")
        tryCompare(grid, "count", 8, 5000)
        compare(find(wall.findPane, "allTitle").text, "·   Tracks   8")
        verify(!find(wall.findPane, "findFlick").visible)
        mouseClick(find(wall.findPane, "allResults"))
        compare(finder().allKind, "")
        verify(find(wall.findPane, "findFlick").visible)
    }

    function test_e_nothingMatches() {
        open()
        typeIn("Zqxw")
        tryCompare(win, "searchQuery", "zqxw", 2000)
        var line = find(wall.findPane, "nothingMatches")
        tryVerify(function() { return line.visible }, 10000, "the empty answer arrived")
        compare(line.text, "Nothing matches “Zqxw”.")
        verify(!find(wall.findPane, "head-albums").visible)
        verify(!find(wall.findPane, "head-tracks").visible)
    }

    // A shelf picked from the results opens its wall; its back mark returns to the same results.
    function test_f_shelfFromResultsAndBack() {
        open()
        typeIn("Jazz")
        tryCompare(win, "searchQuery", "jazz", 2000)
        var row = null
        tryVerify(function() { row = find(wall.findPane, "fshelf-Jazz"); return shown(row) }, 10000,
                  "the Jazz shelf among the results")
        compare(row.sub, "4 albums")
        mouseClick(row)
        compare(win.shelfFilter, "Jazz")
        compare(win.searchQuery, "")
        compare(wall.findReturn, "Jazz")
        compare(wall.searchField.text, "")
        tryVerify(function() { return wall.lineMode })
        var back = find(wall, "lineBack")
        verify(back.visible)
        compare(back.text, "‹")
        verify(find(wall, "line-Jazz").on)
        mouseClick(back)
        compare(win.searchQuery, "jazz", "the results come back at once")
        compare(wall.searchField.text, "Jazz")
        verify(wall.findMode)
        verify(finder().found.genres.length > 0, "the kept answer shows without a new search")
    }

    // A row of the genres list opens that shelf's wall under the genre line; "‹  Genres" goes back.
    function test_g_genreRowOpensItsWall() {
        open()
        win.genresAsList = true
        var list = find(wall, "genresList")
        tryVerify(function() { return list.visible && list.count >= 4 }, 5000, "the genres listed")
        var jazz = null
        tryVerify(function() { jazz = find(list, "grow-Jazz"); return jazz !== null }, 5000)
        compare(find(jazz, "glRight").text, "4")
        compare(find(list, "grow-").children.length > 0, true) // New arrivals leads
        mouseClick(jazz)
        compare(win.libraryTab, "albums")
        compare(win.shelfFilter, "Jazz")
        verify(wall.lineMode)
        verify(find(wall, "line-Jazz").on)
        compare(find(wall, "lineBack").text, "‹  Genres")
        waitPressesFree()
        mouseClick(find(wall, "lineBack"))
        compare(win.libraryTab, "genres")
        compare(win.shelfFilter, "")
        // New arrivals from the list records when it was looked at.
        var before = Date.now()
        mouseClick(find(list, "grow-"))
        verify(win.recentWall)
        verify(Number(library.uiVar("newArrivalsSeen", 0)) >= before)
        win.genresAsList = false
    }

    // A tap on a face opens the artist's wall; the context row's back mark returns to the tab.
    function test_h_artistsGridAndBack() {
        open()
        win.goPlace("artists")
        var grid = find(wall, "artistsGrid")
        tryVerify(function() { return grid.visible && grid.count === 6 }, 10000, "the artists listed")
        var face = null
        tryVerify(function() { face = find(grid, "face-Ann"); return face !== null }, 5000)
        mouseClick(face)
        compare(win.libraryTab, "albums")
        compare(win.artistFilter, "Ann")
        compare(win.artistsFrom, "artists")
        verify(wall.artistWall)
        compare(win.libraryPlaceName, "Artists")
        verify(!find(wall, "barLine").visible)
        verify(find(wall, "orderBtn").visible)
        var back = find(wall, "contextBack")
        verify(shown(back))
        waitPressesFree()
        mouseClick(back)
        compare(win.libraryTab, "artists")
        compare(win.artistFilter, "")
        // The list form holds the same rows.
        win.artistsAsList = true
        var list = find(wall, "artistsList")
        tryVerify(function() { return list.visible && list.count === 6 }, 5000)
        win.artistsAsList = false
    }

    // A search scoped to one artist lists its matching tracks above the shelves; a tap opens the record.
    function test_i_tracksZoneOfAScopedSearch() {
        open()
        win.artistFilter = "Ann"
        win.libraryTab = "albums"
        win.searchQuery = "blue"
        var zone = find(wall, "tracksZone")
        tryVerify(function() { return zone.visible }, 10000, "the artist's matching tracks arrived")
        tryCompare(zone, "height", 82, 2000)
        var ctx = find(wall, "contextTxt")
        tryVerify(function() { return ctx.text.indexOf("by Ann    ·    1 album    ·    1 track") > 0 }, 5000, ctx.text)
        var row = null
        tryVerify(function() { row = find(zone, "trow-Blue Train"); return row !== null }, 5000)
        mouseClick(row)
        compare(win.screen, "nowplaying")
        compare(win.album.title, "Blue Train")
        compare(win.currentTrack, 0)
    }

    // A sleeve opens its record; a tapped track plays through the engine and its output.
    function test_j_sleeveOpensRecordAndTrackPlays() {
        open()
        typeIn("kind")
        tryCompare(win, "searchQuery", "kind", 2000)
        waitForResults()
        var row = find(wall.findPane, "findAlbums")
        var sleeve = null
        for (var i = 0; i < row.children.length; ++i)
            if (row.children[i].title === "Kind of Blue")
                sleeve = row.children[i]
        verify(sleeve !== null, "the record's sleeve is among the results")
        mouseClick(sleeve, sleeve.width / 2, sleeve.width / 2)
        tryCompare(win, "screen", "nowplaying", 3000)
        compare(win.album.title, "Kind of Blue")
        var tracks = find(win.contentItem, "trackList")
        tryVerify(function() { return tracks.count === 2 })
        waitForRendering(tracks)
        waitPressesFree()
        var before = helpers.framesPlayed()
        mouseClick(tracks, 120, 40 + 20) // the second track's row
        tryVerify(function() { return engine.playing }, 5000, "the engine plays")
        tryVerify(function() { return helpers.framesPlayed() > before + 4410 }, 5000, "sound reached the output")
        compare(win.npAlbum.title, "Kind of Blue")
        compare(win.npIndex, 1)
        engine.stop()
    }

    // Playlists: make one, add to it, reorder it, select with Ctrl and Shift, remove with Delete.
    function test_k_playlists() {
        open()
        win.goPlaylists()
        var page = find(wall, "playlistsPage")
        verify(shown(page))
        mouseClick(find(page, "newPlaylist"))
        verify(win.addingPlaylist)
        var field = find(page, "newPlField")
        verify(field.activeFocus)
        field.text = "  Late <night>  "
        keyClick(Qt.Key_Return)
        compare(win.addingPlaylist, false)
        compare(win.openPlaylist, "Late night")
        verify(library.playlists.some(function(p) { return p.name === "Late night" }))
        var view = null
        tryVerify(function() { view = find(wall, "playlistView"); return view !== null })
        verify(find(view, "plEmpty").visible)
        compare(find(view, "plCountLine").text, "0 tracks")

        // Add: the record's tracks, as the add overlay hands them to the library.
        var rec = library.albumByDir(helpers.music + "/Fi - Blue Notes")
        var tracks = win.enrichAlbum(win.albumWithTracks(rec))
        compare(tracks.length, 4)
        library.addToPlaylist("Late night", tracks)
        tryCompare(view.tracks, "length", 4)
        compare(find(view, "plCountLine").text, "4 tracks")
        waitForRendering(view)
        compare(find(find(view, "trk-0"), "trkTitle").text, "Blue Hour")
        // Reorder: the view follows the stored order.
        library.moveInPlaylist("Late night", 0, 3)
        tryCompare(view.tracks[0], "title", "Blue Note")
        compare(view.tracks[3].title, "Blue Hour")

        // Ctrl toggles rows, Shift adds a range from the anchor.
        waitForRendering(view)
        mouseClick(find(view, "trk-0"), 100, 20, Qt.LeftButton, Qt.ControlModifier)
        compare(win.plSel, [0])
        mouseClick(find(view, "trk-2"), 100, 20, Qt.LeftButton, Qt.ShiftModifier)
        compare(win.plSel.slice().sort(), [0, 1, 2])
        verify(find(view, "bulkBar").visible)
        compare(find(view, "selCount").text, "3 selected")
        mouseClick(find(view, "trk-1"), 100, 20, Qt.LeftButton, Qt.ControlModifier)
        compare(win.plSel.slice().sort(), [0, 2])
        verify(!field.activeFocus, "the closed name field lets the keys go")
        keyClick(Qt.Key_Delete)
        tryCompare(view.tracks, "length", 2)
        compare(view.tracks[0].title, "Blue Monk")
        compare(view.tracks[1].title, "Blue Hour")
        compare(win.plSel, [])
        verify(!find(view, "bulkBar").visible)

        // A plain click plays the playlist from that row.
        mouseClick(find(view, "trk-1"), 100, 20)
        compare(win.npKey, "pl:Late night")
        compare(win.npIndex, 1)
        tryVerify(function() { return engine.playing }, 5000)
        tryCompare(find(find(view, "trk-1"), "trkNum"), "text", "▶")
        engine.stop()

        // Back on the page the new playlist lists its count.
        win.openPlaylist = ""
        var row = null
        tryVerify(function() { row = find(page, "plrow-Late night"); return row !== null })
        compare(find(row, "plCount").text, "2 tracks")
    }

    // The window's small rules that the wall leans on.
    function test_l_windowRules() {
        open()
        // Recent terms: blanks and one letter are not kept; case-only repeats keep the new form first.
        win.recentSearches = []
        win.noteSearch("  ")
        win.noteSearch("a")
        win.noteSearch(null)
        compare(win.recentSearches.length, 0)
        win.noteSearch("Blue")
        win.noteSearch(" blue ")
        compare(win.recentSearches, ["blue"])
        for (var i = 0; i < 11; ++i)
            win.noteSearch("term " + i)
        compare(win.recentSearches.length, 10)
        compare(win.recentSearches[0], "term 10")
        verify(win.recentSearches.indexOf("blue") < 0, "the eleventh term drops the oldest")
        compare(JSON.parse(library.uiVar("recentSearches", "[]"))[0], "term 10")

        var credits = [["Ann", "", ""], ["Ann", "PDM-owner", ""], ["Ann", "CC0 1.0", ""],
                       ["Ann", "Public Domain", ""], ["", "CC BY-SA 4.0", "photo see the file page · CC BY-SA 4.0 · Wikimedia"],
                       ["Bo", "CC BY 2.0", "photo Bo · CC BY 2.0 · Wikimedia"]]
        for (var c = 0; c < credits.length; ++c)
            compare(win.creditLine(credits[c][0], credits[c][1]), credits[c][2], credits[c][1])

        var ev = function(px, py, ax, ay) { return { pixelDelta: Qt.point(px, py), angleDelta: Qt.point(ax, ay) } }
        compare(win.wheelPx(ev(0, 0, 0, 120), false), 120)
        compare(win.wheelPx(ev(-7, 0, 0, 0), true), -7)
        compare(win.wheelPx(ev(0, 0, 120, 0), false), 0)
        compare(win.wheelPx(ev(0, 5, 0, 120), false), 5)

        compare(win.coverDecodePx, 256)
        compare(win.genreTileMin, 1)
        compare(wall.genreSmallModel.count, 0, "a small library gets no second list of every genre")

        // Pins hold only for the crate just tapped and only without a search or an artist.
        win.cratePins = { key: "Jazz", dirs: ["a", "b"] }
        compare(win.pinsFor("Jazz"), ["a", "b"])
        compare(win.pinsFor("Rock"), [])
        win.shelfFilter = "Rock"
        compare(win.pinsFor("Jazz"), [])
        win.shelfFilter = ""

        // The Versions wall closes when the Versions crate is switched off.
        win.severalWall = true
        win.libraryTab = "albums"
        win.versionsShelf = false
        compare(win.severalWall, false)
        compare(win.libraryTab, "genres")
        win.versionsShelf = true

        compare(win.libraryPlaceName, "Genres")
        win.libraryTab = "playlists"
        compare(win.libraryPlaceName, "Playlists")
        win.libraryTab = "genres"
    }

    // The round switches show what a tap will do and keep each tab's choice.
    function test_m_switches() {
        open()
        var view = find(wall, "viewBtn")
        verify(view.visible)
        compare(view.tip, "Show as a list")
        mouseClick(view)
        verify(win.genresAsList)
        compare(view.tip, "Show as tiles")
        win.goPlace("artists")
        compare(view.tip, "Show as a list", "the Artists tab keeps its own choice")
        mouseClick(view)
        verify(win.artistsAsList)
        win.libraryTab = "composers"
        compare(view.tip, "Show as tiles", "composers share the Artists choice")
        win.artistsAsList = false
        win.genresAsList = false
        compare(library.uiVar("genresAsList", 9), 0)

        win.artistWallOrder = "year"
        win.artistFilter = "Ann"
        win.libraryTab = "albums"
        var order = find(wall, "orderBtn")
        verify(order.visible)
        verify(!view.visible)
        compare(order.tip, "Sort A to Z")
        mouseClick(order)
        compare(win.artistWallOrder, "title")
        compare(order.tip, "Sort by year")
        compare(library.uiVar("artistWallOrder", ""), "title")
        win.artistWallOrder = "year"
    }

    // The genre line of a crate's wall: its words, the chosen one, and no arrows when it fits.
    function test_n_genreLine() {
        open()
        win.recentWall = true
        win.libraryTab = "albums"
        var line = find(wall, "genreLine")
        tryVerify(function() { return line.visible && line.count === 4 }, 5000, "the genres arrived")
        waitForRendering(wall)
        verify(find(wall, "lineRecent").on)
        verify(!find(wall, "lineSeveral").on)
        compare(line.width, Math.min(line.contentWidth, wall.width - 300))
        compare(Math.round(line.x + line.width / 2), Math.round(wall.width / 2))
        verify(!find(wall, "lineLeft").visible, "the line starts at its beginning")
        if (line.contentWidth > wall.width - 300) {
            // Too long for its room: the right arrow pages six tenths of the width at a time.
            var right = find(wall, "lineRight")
            verify(right.visible)
            var before = line.contentX
            mouseClick(right)
            tryVerify(function() { return line.contentX > before }, 2000)
            tryVerify(function() { return find(wall, "lineLeft").visible }, 2000)
            wait(400)
            verify(Math.abs(line.contentX - Math.min(before + 0.6 * line.width, line.lastX)) < 1)
            verify(!line.glide)
        } else {
            verify(!find(wall, "lineRight").visible)
        }
        // A shelf chosen elsewhere is marked and brought into the line's view.
        win.shelfFilter = "Classical"
        var word = find(wall, "line-Classical")
        verify(word.on)
        compare(word.label, "classical")
        verify(!find(wall, "lineRecent").on)
        tryVerify(function() {
            var p = word.mapToItem(line, 0, 0)
            return p.x >= -1 && p.x + word.width <= line.width + 1
        }, 2000, "the chosen word is in view")
        compare(find(wall, "lineBack").text, "‹  Genres")
        mouseClick(find(wall, "lineBack"))
        compare(win.libraryTab, "genres")
        compare(win.shelfFilter, "")

        // The box takes 200 characters of a long paste.
        var pasted = ""
        for (var i = 0; i < 50; ++i)
            pasted += "0123456789"
        wall.searchField.text = ""
        wall.searchField.insert(0, pasted)
        compare(wall.searchField.text.length, 200)
        wall.searchField.text = ""
    }

    // "Open the library where I left it": the place is kept 800 ms after the last change, never
    // the Playlists place, and comes back at the next start.
    function test_o_libraryPlaceKept() {
        open()
        win.libraryResume = true
        win.shelfFilter = "Jazz"
        win.libraryTab = "albums"
        tryVerify(function() {
            try {
                var v = JSON.parse(library.uiVar("lastLibrary", ""))
                return v.tab === "albums" && v.shelf === "Jazz" && v.recent === false
            } catch (e) {
                return false
            }
        }, 3000, "the place was kept")
        win.libraryTab = "playlists"
        wait(1000)
        compare(JSON.parse(library.uiVar("lastLibrary", "")).tab, "albums", "the Playlists place is not kept")
        win.destroy()
        win = null
        wait(0)
        library.setUiVar("shelfFilter", "")
        open()
        compare(win.libraryTab, "albums")
        compare(win.shelfFilter, "Jazz")
        verify(wall.lineMode)
        win.libraryResume = false
        library.setUiVar("lastLibrary", "")
    }

    function fanImages(fan) {
        var out = []
        for (var i = 0; i < fan.children.length; ++i) {
            var tile = fan.children[i]
            for (var j = 0; j < tile.children.length; ++j)
                if (tile.children[j].source !== undefined && tile.children[j].status !== undefined)
                    out.push(tile.children[j])
        }
        return out
    }
    function openArtistWall(name) {
        win.artistFilter = name
        win.libraryTab = "albums"
        var loader = find(wall, "artistWallLoader")
        tryVerify(function() { return loader.item !== null && loader.item.bandArtist === name }, 5000, "the artist's wall opened")
        return loader.item
    }

    // Artist photographs and crates come through the library from the program's picture side: a
    // photograph on disk shows on the face and in the band; a compilation artist's crate fans its
    // sleeves and leads its wall, and New arrivals shows them with their folders; a photograph the
    // lookup service brings later replaces the empty band without reopening the wall.
    function test_p_facesAndCrates() {
        open()
        win.goPlace("artists")
        var grid = find(wall, "artistsGrid")
        tryVerify(function() { return grid.visible && grid.count === 6 }, 10000, "the artists listed")
        var ann = null
        tryVerify(function() { ann = find(grid, "face-Ann"); return ann !== null }, 5000)
        var annUrl = Qt.resolvedUrl("file://" + helpers.facePath("ann.jpg")).toString()
        compare(ann.faceUrl, annUrl)
        compare(find(grid, "face-Bo").faceUrl, "", "an artist without a settled photograph keeps the monogram")

        var shelf = openArtistWall("Ann")
        compare(shelf.bandFace, annUrl)
        verify(shelf.bandShown)
        var img = find(shelf, "bandImg")
        tryCompare(img, "status", Image.Ready, 5000)
        verify(shown(find(shelf, "bandClip")))
        compare(find(shelf, "bandFan").visible, false)

        verify(helpers.addLaterRecords(), "the later records were written")
        library.incrementalScan()
        tryVerify(function() {
            return library.albumCount === 10 && !library.scanning
                   && library.tracksFor(helpers.music + "/VA - Winter Songs").length === 1
                   && library.tracksFor(helpers.music + "/Gil - Tides").length === 1
        }, 60000, "the look read the later records")

        // The compilation's crate arrives after the wall asked for it, and the wall redraws.
        shelf = openArtistWall("Various Artists")
        compare(shelf.bandFace, "", "a compilation artist has no photograph")
        tryVerify(function() { return shelf.bandCrate.length === 2 }, 15000, "the crate arrived")
        var fan = find(shelf, "bandFan")
        verify(fan.visible)
        var sleeves = []
        tryVerify(function() {
            sleeves = fanImages(fan)
            return sleeves.length === 2 && sleeves.every(function(i) { return i.status === Image.Ready })
        }, 10000, "the crate's sleeves drawn")
        var front = library.artistCrateFront("Various Artists")
        compare(front.length, 2)
        compare(shelf.pins, front, "the crate's albums lead the wall")
        verify(front.every(function(d) { return d.indexOf("VA - ") >= 0 }), JSON.stringify(front))

        // The genre tab's New arrivals crate takes its fronts, folders included, from the library.
        win.artistFilter = ""
        win.libraryTab = "genres"
        var genres = find(wall, "genresGrid")
        var arrivals = null
        tryVerify(function() {
            for (var i = 0; i < genres.count; ++i) {
                var it = genres.itemAtIndex(i)
                if (it && it.genre === "")
                    arrivals = it
            }
            return arrivals !== null && arrivals.pool.length === 2
        }, 15000, "New arrivals shows the two sleeves")
        verify(arrivals.pool.every(function(e) { return e.path !== "" && e.cover !== "" }), JSON.stringify(arrivals.pool))
        compare(find(arrivals, "mosaic").n, 2)

        // Gil's photograph is settled but not on disk: the band waits empty, its timer asks for the
        // photograph, the lookup service answers, and the band shows it.
        shelf = openArtistWall("Gil")
        compare(shelf.bandShown, false)
        tryVerify(function() { return shelf.bandFace !== "" }, 30000, "the photograph arrived")
        compare(shelf.bandFace, Qt.resolvedUrl("file://" + helpers.facePath("gil.jpg")).toString())
        tryCompare(find(shelf, "bandImg"), "status", Image.Ready, 5000)
        verify(shown(find(shelf, "bandClip")))
    }
    function crateTile(genre) {
        var grid = find(wall, "genresGrid")
        for (var i = 0; i < grid.count; ++i) {
            var it = grid.itemAtIndex(i)
            if (it && it.genre === genre)
                return it
        }
        return null
    }

    // A double click opens and does nothing more: the second press, landing on the page just
    // opened within the double-click interval, neither plays a track nor opens a record. The test
    // holds presses for a minute, so a loaded machine still presses within the hold, and then
    // shortens the hold to see the page take presses again.
    function test_q_doubleClickOpensOnly() {
        open()
        compare(win.pressHoldMs, Qt.styleHints.mouseDoubleClickInterval)
        verify(!win.pressesHeld)
        win.pressHoldMs = 60000

        // A sleeve: the record page opens; the second press falls on its second track's row.
        typeIn("kind")
        tryCompare(win, "searchQuery", "kind", 2000)
        waitForResults()
        var row = find(wall.findPane, "findAlbums")
        var sleeve = null
        for (var i = 0; i < row.children.length; ++i)
            if (row.children[i].title === "Kind of Blue")
                sleeve = row.children[i]
        verify(sleeve !== null)
        mouseClick(sleeve, sleeve.width / 2, sleeve.width / 2)
        tryCompare(win, "screen", "nowplaying", 3000)
        compare(win.album.title, "Kind of Blue")
        var tracks = find(win.contentItem, "trackList")
        tryVerify(function() { return tracks.count === 2 })
        waitForRendering(tracks)
        var queued = win.npKey + "#" + win.npIndex
        verify(win.pressesHeld, "the second press comes within the hold")
        mouseClick(tracks, 120, 40 + 20)
        compare(win.currentTrack, 0, "the second press played nothing")
        compare(win.npKey + "#" + win.npIndex, queued, "the queue is as it was")
        compare(win.screen, "nowplaying")
        // Once the interval is over the page takes presses again.
        win.pressHoldMs = 1
        waitPressesFree()
        mouseClick(tracks, 120, 40 + 20)
        compare(win.currentTrack, 1)
        compare(win.npIndex, 1)
        tryVerify(function() { return engine.playing }, 5000)
        engine.stop()

        // A crate: its shelf opens; the second press falls on a sleeve of that shelf's wall.
        win.goPlace("genres")
        win.pressHoldMs = 60000
        var jazz = null
        tryVerify(function() { jazz = crateTile("Jazz"); return jazz !== null }, 5000, "the Jazz crate shows")
        waitForRendering(wall)
        mouseClick(jazz)
        compare(win.shelfFilter, "Jazz")
        compare(win.libraryTab, "albums")
        var area = null
        tryVerify(function() { area = findShown(wall, "openArea"); return area !== null }, 5000,
                  "the shelf's sleeves show")
        waitForRendering(wall)
        verify(win.pressesHeld, "the second press comes within the hold")
        mouseClick(area)
        compare(win.screen, "wall", "no record opened under the pointer")
        compare(win.shelfFilter, "Jazz")
        win.pressHoldMs = 1
        waitPressesFree()
        mouseClick(area)
        tryCompare(win, "screen", "nowplaying", 3000)
    }

    // A track picked in the results, or opened at any index, is the marked row of the record page,
    // brought into view; nothing plays.
    function test_r_chosenTrackIsMarked() {
        open()
        typeIn("blue")
        tryCompare(win, "searchQuery", "blue", 2000)
        waitForResults()
        var picked = null
        var rows = wall.findPane.rows("tracks").slice(0, 6)
        for (var i = 0; i < rows.length && picked === null; ++i)
            if (rows[i].index > 0)
                picked = rows[i]
        verify(picked !== null, "a result that is not its record's first track")
        var item = find(wall.findPane, "ftrack-" + picked.title)
        verify(shown(item))
        var queued = win.npKey + "#" + win.npIndex
        mouseClick(item)
        compare(win.screen, "nowplaying")
        compare(win.album.path, picked.dir)
        compare(win.currentTrack, picked.index)
        var list = find(win.contentItem, "trackList")
        tryVerify(function() { return list.count === win.album.tracklist.length })
        waitForRendering(list)
        for (var r = 0; r < list.count; ++r) {
            var trk = find(list, "trackRow-" + r)
            verify(trk !== null)
            compare(trk.marked, r === picked.index, "row " + r)
            compare(trk.border.width > 0, r === picked.index, "the mark is drawn on row " + r)
        }
        compare(win.npKey + "#" + win.npIndex, queued, "nothing started")

        // A long record opened at a late track scrolls that track into view.
        var parts = []
        for (var t = 0; t < 60; ++t)
            parts.push({ title: "Part " + (t + 1), path: "" })
        win.openAlbum({ title: "Long Record", artist: "Ann", tracklist: parts }, 52)
        tryVerify(function() { return list.count === 60 })
        var late = null
        tryVerify(function() {
            late = find(list, "trackRow-52")
            if (late === null || !late.marked)
                return false
            // The page scrolls as one body: the row stands within its view.
            var view = find(win.contentItem, "tlFlick")
            var y = late.mapToItem(view, 0, 0).y
            return y >= 0 && y + late.height <= view.height + 0.5
        }, 5000, "the marked row is in view")
        win.screen = "wall"
    }

    // A library without composers: the composers tab says so on lines of its own under the artist
    // row, in both forms, once its own answer is in; the all tab does not.
    function test_s_composersTabWithoutComposers() {
        open()
        win.goPlace("artists")
        var grid = find(wall, "artistsGrid")
        tryVerify(function() { return grid.visible && grid.count > 0 }, 10000, "the artists listed")
        var note = find(wall, "composersEmpty")
        verify(note !== null)
        verify(!note.visible)
        win.libraryTab = "composers"
        tryVerify(function() { return shown(note) }, 10000, "the empty composers tab says so")
        compare(grid.count, 0)
        var at = note.mapToItem(wall, 0, 0)
        verify(at.y >= wall.zoneTop, "below the top bar's rows")
        verify(at.x >= 40 && at.x + note.width <= wall.width - 40 + 0.5, "within the wall's margins")
        verify(at.y + note.height <= wall.height, "within the wall")
        verify(note.lineCount >= 1 && note.contentWidth <= note.width + 0.5, "wrapped, not cut")
        verify(note.text.indexOf("album database") >= 0)
        win.artistsAsList = true
        verify(shown(note))
        win.artistsAsList = false
        win.libraryTab = "artists"
        verify(!note.visible)
    }
}
