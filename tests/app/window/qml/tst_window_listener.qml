import QtQuick
import QtQuick.Window
import QtTest

// What a listener sees and is told, over the library that tst_window.qml filled: fills that stand
// out from what they lie on, a silent output said in words, an opened work, typed folders, the
// end-of-run bar's place, the Sound page's checkbox and a search word far too long for the pane.
TestCase {
    id: tc
    name: "WindowListener"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"

    function open() {
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.visible = true
        win.update(); waitForRendering(win.contentItem)
        return win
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
    function texts(item, out) {
        if (!item || !item.visible)
            return out
        if (item.text !== undefined && typeof item.text === "string")
            out.push(item.text)
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i)
            texts(kids[i], out)
        return out
    }
    // An item's rectangle in the window's content.
    function rectOf(item) {
        var p = item.mapToItem(win.contentItem, 0, 0)
        return Qt.rect(p.x, p.y, item.width, item.height)
    }
    function overlaps(a, b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
    }
    function initTestCase() {
        helpers.installRunLog()
    }
    function init() {
        verify(library.albumByDir(one).title === "One", "the window tests left their library")
    }
    function cleanup() {
        if (win) {
            win.destroy()
            win = null
            wait(0)
        }
        engine.reset()
        if (library.playlistIndex("Shown") >= 0)
            library.deletePlaylist("Shown")
    }

    // Each fill against what lies beside it on the same line: the point inside the fill and the
    // point just outside it must not show one colour. The row's own text stays clear of both.
    function test_fillsStandOutFromWhatTheyLieOn_data() {
        return [
            { tag: "a selected playlist row", place: "selected" },
            { tag: "a hovered playlist row", place: "playlistHover" },
            { tag: "a hovered track of the record page", place: "trackHover" },
            { tag: "a hovered recent search", place: "recentHover" },
            { tag: "the search box at rest", place: "searchBox" }
        ]
    }
    function test_fillsStandOutFromWhatTheyLieOn(data) {
        open()
        var item = null
        if (data.place === "selected" || data.place === "playlistHover") {
            library.createPlaylist("Shown")
            library.addToPlaylist("Shown", win.enrichAlbum(win.albumWithTracks(library.albumByDir(one))))
            win.goPlaylists()
            win.openPlaylist = "Shown"
            tryVerify(function() { return findVisible(win.contentItem, "trk-1") !== null }, 5000)
            item = findVisible(win.contentItem, "trk-0")
            if (data.place === "selected")
                win.plSelToggle(0)
            else
                mouseMove(item, 6, item.height / 2)
        } else if (data.place === "trackHover") {
            win.openAlbum(library.albumByDir(one), 0)
            var list = findVisible(win.contentItem, "trackList")
            tryVerify(function() { return list.count === 2 })
            item = list.itemAtIndex(1)
            mouseMove(item, 6, item.height / 2)
        } else if (data.place === "recentHover") {
            win.screen = "wall"
            win.noteSearch("blue hour")
            var field = find(win.contentItem, "searchField")
            field.text = ""
            field.forceActiveFocus()
            item = findVisible(win.contentItem, "recent-blue hour")
            verify(item !== null, "the recent searches drop down")
            win.update(); waitForRendering(win.contentItem)
            mouseMove(item, 4, item.height / 2)
        } else {
            win.screen = "wall"
            item = findVisible(win.contentItem, "searchBox")
            verify(!find(win.contentItem, "searchField").activeFocus)
        }
        win.update(); waitForRendering(win.contentItem)
        var r = rectOf(item)
        var y = Math.round(r.y + r.height / 2)
        var shot = grabImage(win.contentItem)
        var inside = shot.pixel(Math.round(r.x) + 3, y)
        var outside = shot.pixel(Math.round(r.x) - 4, y)
        verify(!Qt.colorEqual(inside, outside), "the fill " + inside + " shows against " + outside)
    }

    // No output can play: the transport bar says so in words, the track waits cued with its number
    // instead of the playing mark, and Play starts it again.
    function test_aSilentOutputIsSaidAndPlayRests() {
        open()
        win.openAlbum(library.albumByDir(one), 0)
        var list = findVisible(win.contentItem, "trackList")
        tryVerify(function() { return list.count === 2 })
        win.playTrack(0)
        engine.formatInfo = "No output device could play this (2 ch @ 44100 Hz)."
        engine.playing = false
        engine.playingChanged()
        engine.outputLost()
        var line = findVisible(win.contentItem, "reasonLine")
        verify(line !== null, "the failure line shows")
        compare(line.text, "⚠ No output device could play this (2 ch @ 44100 Hz). Choose another output and press Play.")
        verify(win.npCued)
        verify(texts(list.contentItem, []).indexOf("▶") < 0, "no track is marked as sounding")
        engine.calls = []
        mouseClick(findVisible(win.contentItem, "playButton"))
        compare(engine.calls[0], "play " + one + "/01.flac 0 -1")
        verify(!win.npCued)
    }

    // Nowhere to play: the bar says so to the end of its sentence, within the bar and clear of
    // its buttons, in the narrowest window and a wide one.
    function test_noSoundOutputIsSaidInFull_data() {
        return [ { tag: "880 wide", w: 880 }, { tag: "1200 wide", w: 1200 } ]
    }
    function test_noSoundOutputIsSaidInFull(data) {
        open()
        win.width = data.w
        win.openAlbum(library.albumByDir(one), 0)
        win.playTrack(0)
        var said = "No sound output found. Connect speakers, headphones or a USB DAC, then press Play."
        engine.formatInfo = said
        engine.playing = false
        engine.playingChanged()
        engine.outputLost()
        var line = findVisible(win.contentItem, "reasonLine")
        verify(line !== null, "the failure line shows")
        compare(line.text, "⚠ " + said)
        win.update(); waitForRendering(win.contentItem)
        verify(!line.truncated, "the sentence is not cut: " + line.lineCount + " lines in " + line.width + " px")
        var bar = line.parent
        var r = line.mapToItem(bar, 0, 0)
        verify(r.y + line.height <= bar.height, "the last line ends inside the bar")
        var prev = find(bar, "prevButton")
        var p = prev.mapToItem(bar, 0, 0)
        verify(r.x + line.contentWidth <= p.x, "the text stops before the buttons")
    }

    // The bar names what its play button plays: before anything plays, the track chosen on the
    // record page; once a play failed with nowhere to play, the cued track of its record, on the
    // wall too; another record opened takes the play button and the failure of the record left
    // behind along. The name stays clear of the clock and the buttons.
    function test_barNamesWhatWouldPlay_data() {
        return [ { tag: "880 wide", w: 880 }, { tag: "1200 wide", w: 1200 } ]
    }
    function test_barNamesWhatWouldPlay(data) {
        open()
        win.width = data.w
        var tracks = library.tracksFor(one)
        verify(tracks.length === 2 && tracks[0].title !== "" && tracks[1].title !== "")
        win.openAlbum(library.albumByDir(one), 0)
        var now = findVisible(win.contentItem, "nowLine")
        verify(now !== null, "the bar names the track")
        compare(now.text, tracks[0].title + " · One")
        win.currentTrack = 1
        compare(now.text, tracks[1].title + " · One")

        win.playTrack(0)
        engine.formatInfo = "No sound output found. Connect speakers, headphones or a USB DAC, then press Play."
        engine.playing = false
        engine.playingChanged()
        engine.outputLost()
        verify(win.npCued)
        compare(now.text, tracks[0].title + " · One")
        compare(findVisible(win.contentItem, "reasonLine").text.indexOf("⚠ No sound output found."), 0)

        win.screen = "wall"
        win.update(); waitForRendering(win.contentItem)
        now = findVisible(win.contentItem, "nowLine")
        verify(now !== null, "the wall's bar names it too")
        compare(now.text, tracks[0].title + " · One")
        var bar = now.parent
        var r = now.mapToItem(bar, 0, 0)
        var clock = find(bar, "elapsed")
        verify(r.x >= clock.mapToItem(bar, 0, 0).x + clock.width, "the name stands after the clock")
        var prev = find(bar, "prevButton")
        verify(r.x + now.width <= prev.mapToItem(bar, 0, 0).x, "the name stops before the buttons")

        var two = helpers.music + "/Bo - Two"
        win.openAlbum(library.albumByDir(two), 0)
        now = findVisible(win.contentItem, "nowLine")
        compare(now.text, library.tracksFor(two)[0].title + " · Two")
        compare(win.failNote, "", "One's failure does not stand on Two's page")
        verify(findVisible(win.contentItem, "reasonLine") === null)
    }

    // A work tile opens its page with the wall's composer added to a copy of the tile; a second
    // opening while the page is up is refused and said.
    function test_openingAWorkOnce() {
        open()
        var tile = { title: "Sonata in C", catno: "Op. 12", dirs: [one] }
        win.openWork(tile, "Ann")
        compare(win.workPage.title, "Sonata in C")
        compare(win.workPage.composer, "Ann")
        verify(tile.composer === undefined, "the tile itself is left as it was")
        win.openWork({ title: "Another" }, "Bo")
        compare(win.workPage.title, "Sonata in C")
        var log = problemReport.preview()
        verify(log.indexOf("[work] ignored a second open while a work page is up: Another") >= 0, log.slice(-2000))
        win.workPage = null
    }

    // A typed or pasted folder, in the first-run card and in the settings row: what is stored, or
    // the sentence that refuses it while the text stays for mending.
    function test_typedFolders_data() {
        return [
            { tag: "card: a folder that is not there", place: "card", typed: "<dir>/nowhere", added: "",
              problem: "There is no folder at “<dir>/nowhere”. Check the path and try again." },
            { tag: "card: a pasted file URL and a line end", place: "card", typed: "file://<dir>/pasted%20here\n",
              added: "<dir>/pasted here", problem: "" },
            { tag: "settings: a folder that is not there", place: "settings", typed: "<dir>/nowhere", added: "",
              problem: "There is no folder at “<dir>/nowhere”. Check the path and try again." },
            { tag: "settings: blanks and a file URL", place: "settings", typed: "  file://<dir>/pasted%20here \n",
              added: "<dir>/pasted here", problem: "" }
        ]
    }
    function test_typedFolders(data) {
        var base = helpers.makeFolder("pasted here")
        verify(base !== "")
        var dir = base.substring(0, base.lastIndexOf("/"))
        function fill(s) { return s.split("<dir>").join(dir) }
        open()
        var folders = library.folders.length
        var field, problem
        if (data.place === "card") {
            var card = find(win.contentItem, "askFolder")
            card.asking = true
            field = find(card, "askField")
            verify(field.visible)
            field.text = fill(data.typed)
            field.accepted()
            problem = function() { var t = find(card, "askProblem"); return t.visible ? t.text : "" }
        } else {
            var loader = find(win.contentItem, "settingsLoader")
            win.screen = "settings"
            tryVerify(function() { return loader.status === Loader.Ready })
            loader.item.openGroup("music")
            tryVerify(function() { return find(loader.item, "musicLoader").item !== null })
            var music = find(loader.item, "musicLoader").item
            music.beginAddByHand()
            field = find(loader.item, "pathField")
            field.text = fill(data.typed)
            field.accepted()
            problem = function() { return loader.item.folderError }
        }
        compare(problem(), fill(data.problem))
        if (data.added === "") {
            compare(library.folders.length, folders)
            compare(field.text, fill(data.typed))
            return
        }
        compare(library.folders.length, folders + 1)
        verify(library.folders.indexOf(fill(data.added)) >= 0, JSON.stringify(library.folders))
        compare(field.text, "")
        library.removeFolder(library.folderKeys[library.folders.indexOf(fill(data.added))])
        compare(library.folders.length, folders)
    }

    // A window that opens on its wall holds no folder chooser; the question brings one with it
    // and takes it away again when the listener says that is all.
    function test_cardBringsItsChooser() {
        open()
        var picker = find(win.contentItem, "firstPicker")
        var card = find(win.contentItem, "askFolder")
        verify(!card.visible)
        compare(picker.item, null)
        card.asking = true
        verify(card.visible)
        compare(picker.status, Loader.Ready)
        verify(typeof picker.item.tryOpen === "function", "the folder picker is there to be opened")
        mouseClick(find(card, "thatsAll"))
        verify(!card.visible)
        compare(picker.item, null)
    }

    // The card's field had the keys when the card closed: they come back to the window, so Space
    // plays instead of typing into a field nobody sees.
    function test_closedCardLetsGoOfTheKeys() {
        open()
        helpers.installSpaceFilter(win)
        win.openAlbum(library.albumByDir(one), 0)
        var card = find(win.contentItem, "askFolder")
        card.asking = true
        var field = find(card, "askField")
        field.forceActiveFocus()
        verify(field.activeFocus)
        mouseClick(find(card, "thatsAll"))
        verify(!card.visible)
        verify(!field.activeFocus)
        engine.calls = []
        keyClick(Qt.Key_Space)
        compare(field.text, "")
        compare(engine.calls[0], "play " + one + "/01.flac 0 -1")
    }

    // The end-of-run bar stands in a band of its own under the title bar: no screen's control lies
    // under it, on the wall or the record page, and the screens go back up when it is dismissed.
    function test_endedBadlyBarCoversNoControl() {
        verify(helpers.markEndedBadly())
        open()
        win.screen = "wall"
        var bar = find(win.contentItem, "endedBadlyBar")
        verify(bar.visible)
        var wall = find(win.contentItem, "wallView")
        var screens = [wall, find(win.contentItem, "rail-Playing").parent.parent]
        var b = rectOf(bar)
        verify(!overlaps(b, rectOf(findVisible(win.contentItem, "searchBox"))), "the bar covers the search box")
        for (var i = 0; i < screens.length; ++i)
            verify(rectOf(screens[i]).y >= b.y + b.height, "a screen starts under the bar")
        win.openAlbum(library.albumByDir(one), 0)
        verify(rectOf(findVisible(win.contentItem, "trackList")).y >= b.y + b.height)
        mouseClick(find(bar, "notNow"))
        verify(!bar.visible)
        compare(rectOf(wall).y, win.chromeTop)
    }

    // Settings › Sound: the link writes the window's one preference, which every output list reads
    // and the engine keeps.
    function test_soundShowAllLink() {
        open()
        var loader = find(win.contentItem, "settingsLoader")
        win.screen = "settings"
        tryVerify(function() { return loader.status === Loader.Ready })
        loader.item.openGroup("sound")
        tryVerify(function() { return find(loader.item, "soundLoader").item !== null })
        var link = find(loader.item, "showAllLink")
        verify(link.visible)
        var was = win.showAllOutputs
        compare(link.text, was ? "Show fewer outputs" : "Show all outputs")
        // The screen scrolls; the link is tapped where the listener would see it.
        function tapInView() {
            waitForRendering(link)
            var y = link.mapToItem(loader.item.contentItem, 0, 0).y
            loader.item.contentY = Math.max(0, Math.min(y - 100, loader.item.contentHeight - loader.item.height))
            waitForRendering(link)
            mouseClick(link)
        }
        tapInView()
        compare(win.showAllOutputs, !was)
        compare(engine.showAllOutputs(), !was)
        compare(link.text, was ? "Show all outputs" : "Show fewer outputs")
        // The list above the link changed length, so the link now stands elsewhere.
        tapInView()
        compare(win.showAllOutputs, was)
    }

    // A word far too long for the results pane: "Nothing matches" keeps inside the pane, cut in the
    // middle, and never reaches over the rail.
    function test_longWordFitsThePane() {
        open()
        win.screen = "wall"
        var field = find(win.contentItem, "searchField")
        field.text = new Array(5001).join("q")
        tryVerify(function() { return win.searchQuery.length === 200 }, 3000)
        var said = find(win.contentItem, "nothingMatches")
        tryVerify(function() { return said.visible }, 10000, "the search found nothing")
        verify(said.truncated)
        var r = rectOf(said)
        verify(r.x >= win.railWidth, "the sentence starts at " + r.x + ", over the rail")
        verify(r.x + r.width <= win.width)
        verify(said.text.indexOf("Nothing matches “") === 0)
    }
}
