import QtQuick
import QtQuick.Window
import QtTest

// The main window as the program loads it, against the real library and play queue.
TestCase {
    id: tc
    name: "Window"
    when: windowShown

    property var win: null

    function open() {
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.visible = true
        win.update(); waitForRendering(win.contentItem)
        return win
    }
    function shut() {
        if (win) {
            win.destroy()
            win = null
            wait(0)
        }
    }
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
    function findVisible(item, name) {
        if (!item || !item.visible)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i) {
            var f = findVisible(kids[i], name)
            if (f)
                return f
        }
        return null
    }
    function cleanup() {
        shut()
        engine.reset()
    }

    // An empty library asks where the music is; a folder picked adds it and its look fills the wall.
    function test_a_firstRunAsksForTheMusic() {
        verify(helpers.makeMusic())
        helpers.beginFirstRun()
        compare(library.folders.length, 0)
        open()
        var card = find(win.contentItem, "askFolder")
        verify(card.visible)
        verify(card.bare)
        verify(!find(card, "askField").visible) // the typed path waits behind the link
        verify(!find(win.contentItem, "rail-Playing").parent.parent.visible) // no rail without a folder

        // A whole disk is refused with the library's own words, and the path stays in the field.
        mouseClick(find(card, "pasteLink"))
        var field = find(card, "askField")
        verify(field.visible)
        verify(field.activeFocus)
        field.text = "/"
        field.accepted()
        compare(find(card, "askProblem").text, "That is the whole disk. Choose the folder your music is in.")
        compare(field.text, "/")
        compare(library.folders.length, 0)

        // The chooser's answer arrives as the picker's picked(path).
        find(win.contentItem, "firstPicker").item.picked(helpers.music)
        compare(library.folders.length, 1)
        compare(find(card, "askProblem").visible, false)
        verify(card.visible) // the list state, until the listener says that is all
        verify(!card.bare)
        tryVerify(function() { return library.albumCount === 2 }, 20000, "the look read the folder")
        tryCompare(find(card, "folderCount"), "text", "2 records", 20000)
        // The collection screen stands in place of the wall, under the card, until the first run
        // is sealed; then the card lies over the wall.
        var screen = find(win.contentItem, "firstRun")
        verify(screen.visible)
        // Built while it shows, it stacks in the window through its holder.
        compare(screen.parent.z, 900)
        compare(card.z, 901)
        helpers.endFirstRun()
        verify(!screen.visible)
        // The press on "That’s all" closes the card and reaches nothing under it.
        var done = find(card, "thatsAll")
        // A window low enough that the card's button lies over a crate of the wall.
        win.showNormal()
        win.height = 600
        var grid = find(win.contentItem, "genresGrid")
        var under = null
        tryVerify(function() {
            var c = done.mapToItem(win.contentItem, done.width / 2, done.height / 2)
            under = null
            for (var i = 0; i < grid.count; ++i) {
                var it = grid.itemAtIndex(i)
                var p = it ? it.mapFromItem(win.contentItem, c.x, c.y) : null
                if (p && p.x >= 0 && p.y >= 0 && p.x < it.width && p.y < it.height)
                    under = it
            }
            return under !== null
        }, 5000, "a crate lies under the button")
        win.update(); waitForRendering(win.contentItem)
        mouseClick(done)
        verify(!card.visible)
        compare(win.libraryTab, "genres", "no crate opened under the card")
        compare(win.shelfFilter, "")
        verify(!win.recentWall)
        verify(!win.severalWall)
        verify(find(win.contentItem, "rail-Playing").parent.parent.visible)
    }

    function test_b_railMovesBetweenPlaces() {
        open()
        var playing = find(win.contentItem, "rail-Playing")
        verify(playing.dimmed) // nothing sounding, nothing opened
        mouseClick(playing)
        compare(win.screen, "wall")
        mouseClick(find(win.contentItem, "rail-Settings"))
        compare(win.screen, "settings")
        verify(find(win.contentItem, "rail-Settings").on)
        win.screen = "wall"
        var field = find(win.contentItem, "searchField")
        field.text = "Blue"
        tryCompare(win, "searchQuery", "blue", 2000)
        mouseClick(find(win.contentItem, "rail-Artists"))
        compare(win.screen, "wall")
        compare(win.libraryTab, "artists")
        compare(win.searchQuery, "")
        compare(win.recentSearches[0], "Blue")
        compare(field.text, "")
        verify(find(win.contentItem, "rail-Artists").on)
        var rec = library.albumByDir(helpers.music + "/Ann - One")
        compare(rec.title, "One")
        win.openAlbum(rec, 0)
        compare(win.screen, "nowplaying")
        verify(find(win.contentItem, "rail-Playing").on)
        verify(!find(win.contentItem, "rail-Playing").dimmed)
    }

    // Tapping a track plays the record through the queue; the bar and Space drive it.
    function test_c_playPauseAndKeys() {
        open()
        helpers.installSpaceFilter(win)
        win.openAlbum(library.albumByDir(helpers.music + "/Ann - One"), 0)
        var list = find(win.contentItem, "trackList")
        tryVerify(function() { return list.count === 2 })
        win.playTrack(0)
        compare(engine.calls[0], "play " + helpers.music + "/Ann - One/01.flac 0 -1")
        compare(engine.calls[1], "queueNext " + helpers.music + "/Ann - One/02.flac 0 -1")
        compare(win.npIndex, 0)
        compare(win.npAlbum.title, "One")
        keyClick(Qt.Key_Space)
        compare(engine.calls[engine.calls.length - 1], "pause")
        keyClick(Qt.Key_Space)
        compare(engine.calls[engine.calls.length - 1], "resume")
        mouseClick(findVisible(win.contentItem, "nextButton"))
        compare(win.npIndex, 1)
        mouseClick(findVisible(win.contentItem, "prevButton"))
        compare(win.npIndex, 0)
        // The position track seeks where it is clicked.
        var seek = findVisible(win.contentItem, "seekArea")
        mouseClick(seek, seek.width / 2, seek.height / 2)
        compare(engine.calls[engine.calls.length - 1], "seek 120000")
        // On the wall Ctrl+F puts the keys into the search box; the mini bar shows what plays.
        win.screen = "wall"
        keySequence(StandardKey.Find)
        verify(find(win.contentItem, "searchField").activeFocus)
        verify(findVisible(win.contentItem, "playButton") !== null)
    }

    function test_d_outputPickerListsAndMoves() {
        open()
        win.openAlbum(library.albumByDir(helpers.music + "/Ann - One"), 0)
        var label = findVisible(win.contentItem, "outputLabel")
        var picker = label.parent.parent
        tryVerify(function() { return picker.count === 2 }) // "other" outputs hidden
        compare(picker.currentIndex, 1)
        // On the record page the output is the button row's chip, which names it without its route.
        compare(picker.objectName, "outChip")
        compare(label.text, "System default (Shared)")
        win.showAllOutputs = true
        tryVerify(function() { return picker.count === 3 })
        win.playTrack(1)
        engine.position = 70000
        engine.calls = []
        picker.currentIndex = 0
        picker.activated(0)
        compare(engine.calls[0], "setDevice hw:CARD=Dac,DEV=0")
        compare(engine.calls[1], "play " + helpers.music + "/Ann - One/02.flac 0 -1")
        verify(engine.calls.indexOf("seek 70000") > 0)
        compare(win.npIndex, 1)
        compare(label.text, "Little DAC")
    }

    function test_e_quitQuestion() {
        open()
        var ov = find(win.contentItem, "closeOv")
        win.quitOrAsk()
        compare(appService.quits, 1) // nothing running: quits at once
        mbdl.uninterruptible = true
        mbdl.changed()
        win.close()
        verify(win.visible)
        verify(ov.visible)
        verify(!ov.quitAll)
        mouseClick(find(ov, "Keep preparing"))
        verify(!ov.visible)
        verify(win.visible)
        win.quitOrAsk()
        verify(ov.visible)
        verify(ov.quitAll)
        mbdl.uninterruptible = false
        mbdl.changed()
        verify(!ov.visible) // the step ended: the question goes by itself
        compare(appService.quits, 1)
        mbdl.uninterruptible = true
        mbdl.changed()
        win.close()
        mouseClick(find(ov, "Close anyway"))
        verify(ov.confirmed)
        verify(!win.visible)
        mbdl.uninterruptible = false
        mbdl.changed()
    }

    // The window comes back where it was left, on the record it showed, without playing.
    function test_f_windowStateBetweenRuns() {
        open()
        win.visibility = Window.Windowed
        win.width = 1000
        win.height = 700
        win.openAlbum(library.albumByDir(helpers.music + "/Bo - Two"), 0)
        wait(800) // the geometry is stored once the window rests
        shut()
        compare(Number(library.uiVar("winW", 0)), 1000)
        compare(Number(library.uiVar("winH", 0)), 700)
        open()
        // Back at the stored size, cut to the room of the test's small screen.
        compare(win.width, Math.max(win.minimumWidth, Math.min(1000, Screen.desktopAvailableWidth)))
        compare(win.height, Math.max(win.minimumHeight, Math.min(700, Screen.desktopAvailableHeight - 40)))
        compare(win.screen, "nowplaying")
        compare(win.album.title, "Two")
        verify(!engine.playing)
        // The settings screen is never resumed into.
        win.screen = "settings"
        shut()
        open()
        compare(win.screen, "wall")
    }

    function test_g_nonsenseStateIsIgnored() {
        library.setUiVar("winW", "wide")
        library.setUiVar("winH", "-5")
        library.setUiVar("winX", "left")
        library.setUiVar("pageIndex", "many")
        library.setUiVar("screen", "garden")
        open()
        verify(win.width >= win.minimumWidth)
        verify(win.height >= win.minimumHeight)
        compare(win.pageIndex, 0)
        compare(win.screen, "wall")
    }

    // The settings page is built when it is shown and adds a typed folder; it goes when left.
    function test_h_settingsPage() {
        open()
        var loader = find(win.contentItem, "settingsLoader")
        verify(!loader.item)
        win.screen = "settings"
        tryVerify(function() { return loader.status === Loader.Ready })
        var page = loader.item
        compare(page.objectName, "settingsView")
        page.openGroup("music")
        tryVerify(function() { return find(page, "musicLoader").item !== null })
        var music = find(page, "musicLoader").item
        music.beginAddByHand()
        var field = find(page, "pathField")
        field.text = "/"
        field.accepted()
        compare(page.folderError, "That is the whole disk. Choose the folder your music is in.")
        verify(helpers.makeFolder("more") !== "")
        field.text = helpers.music + "/../more"
        field.accepted()
        compare(page.folderError, "")
        compare(library.folders.length, 2)
        library.removeFolder(library.folderKeys[1])
        compare(library.folders.length, 1)
        win.screen = "wall"
        verify(!loader.item)
    }

    // "Keep playing after the end" of the simple page goes through the window to the queue, which
    // stores it; what the queue changes itself comes back to the window and the page.
    function test_h_settingsKeepPlaying() {
        open()
        queue.radioAfterEnd = true
        queue.radioAfterAsked = false
        compare(win.radioAfterEnd, true)
        compare(win.radioAfterAsked, false)
        win.screen = "settings"
        var loader = find(win.contentItem, "settingsLoader")
        tryVerify(function() { return loader.status === Loader.Ready })
        var toggle = find(loader.item, "simpleAfterEndToggle")
        tryVerify(function() { return toggle !== null && toggle.visible && toggle.width > 0 })
        // The end card may stand below the window's fold.
        loader.item.contentY = Math.max(0, toggle.mapToItem(loader.item.contentItem, 0, 0).y - 100)
        waitForRendering(win.contentItem)
        mouseClick(find(toggle, "track"))
        compare(queue.radioAfterEnd, false)
        compare(queue.radioAfterAsked, true)
        compare(library.uiBool("radioAfterEnd", true), false)
        compare(library.uiBool("radioAfterAsked", false), true)
        queue.radioAfterEnd = true
        compare(win.radioAfterEnd, true)
        verify(toggle.checked)
        win.screen = "wall"
    }

    // A track of the record page goes to a new playlist, then to an existing one; a playlist that
    // plays keeps its track when rows before it go, and is re-cued, not played, at the next start.
    function test_i_playlists() {
        open()
        var rec = library.albumByDir(helpers.music + "/Ann - One")
        win.openAlbum(rec, 0)
        // Built the first time it is asked for.
        compare(find(win.contentItem, "addOv"), null)
        win.openAddOverlay([win.enrichTrack(win.album.tracklist[0], win.album)])
        var ov = find(win.contentItem, "addOv")
        verify(ov.visible)
        compare(ov.pending.length, 1)
        mouseClick(find(ov, "newPlaylist"))
        var name = find(ov, "addNameF")
        verify(name.activeFocus)
        name.text = "  Evening  "
        keyClick(Qt.Key_Return)
        verify(!ov.visible)
        compare(win.playlistTracks("Evening").length, 1)
        compare(win.playlistTracks("Evening")[0].albumTitle, "One")
        win.openAddOverlay(win.enrichAlbum(win.album))
        mouseClick(find(ov, "playlist-Evening"))
        verify(!ov.visible)
        compare(win.playlistTracks("Evening").length, 3)
        win.openAddOverlay([win.album.tracklist[0]])
        keyClick(Qt.Key_Escape)
        verify(!ov.visible)
        compare(win.playlistTracks("Evening").length, 3)

        win.openPlaylist = "Evening"
        win.playFrom(win.playlistTracks("Evening"), 2, "pl:Evening")
        compare(win.npAlbum.title, "One")
        // Ctrl and Shift on the rows, as the playlist view asks the window.
        win.plSelToggle(2)
        win.plSelRange(0)
        compare(JSON.stringify(win.plSel), "[2,0,1]")
        win.plSelToggle(0)
        compare(JSON.stringify(win.plSel), "[2,1]")
        compare(win.plAnchor, 0)
        win.plSelAll()
        compare(JSON.stringify(win.plSel), "[0,1,2]")
        win.plSelClear()
        compare(JSON.stringify(win.plSel), "[]")
        compare(win.plAnchor, -1)
        win.plSelToggle(0)
        win.plSelToggle(1)
        win.plSelRemove()
        compare(win.npIndex, 0)
        compare(win.playlistTracks("Evening").length, 1)
        verify(engine.playing)
        shut()
        engine.reset()
        open()
        compare(win.openPlaylist, "Evening")
        verify(win.npCued)
        compare(win.npKey, "pl:Evening")
        verify(!engine.playing)
        win.togglePlay()
        verify(engine.playing)
        verify(!win.npCued)
        library.deletePlaylist("Evening")
    }

    // Records followed from person to person leave a trail of eight; any other opening empties it.
    function test_j_trailAndTexts() {
        open()
        var one = library.albumByDir(helpers.music + "/Ann - One")
        var two = library.albumByDir(helpers.music + "/Bo - Two")
        win.openAlbum(one, 1)
        compare(win.currentTrack, 1)
        for (var i = 0; i < 9; ++i)
            win.openAlbum(i % 2 ? one : two, 0, true)
        compare(win.trail.length, 8)
        win.goBackTo(0)
        compare(win.trail.length, 0)
        compare(win.screen, "nowplaying")
        win.openAlbum(two, 0, true)
        compare(win.trail.length, 1)
        win.openAlbum(one)
        compare(win.trail.length, 0)
        compare(win.timeLeft(-1), "")
        compare(win.timeLeft(30), "  ·  less than a minute left")
        compare(win.timeLeft(89), "  ·  about a minute left")
        compare(win.timeLeft(3 * 3600 + 58 * 60), "  ·  about 4 hours left")
        compare(win.timeLeft(3600 + 12 * 60), "  ·  about 1 hour 10 min left")
        compare(win.fmt(3723000), "1:02:03")
        compare(win.fmt(-5), "0:00")
    }
    // A double click on a track whose file cannot be played: both clicks start it and both
    // starts fail, and the window counts one try: it goes on within the record.
    function test_k_doubleClickOnAFailingTrackIsOneTry() {
        open()
        win.openAlbum(library.albumByDir(helpers.music + "/Ann - One"), 0)
        var list = find(win.contentItem, "trackList")
        tryVerify(function() { return list.count === 2 })
        waitForRendering(list)
        engine.formatInfo = "not a FLAC file"
        mouseDoubleClickSequence(list, 120, 20)
        var plays = engine.calls.filter(function(c) { return c.indexOf("play ") === 0 })
        compare(plays, ["play " + helpers.music + "/Ann - One/01.flac 0 -1",
                        "play " + helpers.music + "/Ann - One/01.flac 0 -1"])
        engine.trackFailed()
        engine.trackFailed()
        compare(win.failNote, "Couldn't play this track: not a FLAC file. Going on…")
        compare(queue.failStreak, 1)
        engine.formatInfo = ""
    }
}
