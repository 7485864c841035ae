import QtQuick
import QtQuick.Window
import QtTest

// The box page over the details worker's real box answer: a box of 18 CDs of which four are here,
// its words, its missing CDs, playing it as one queue through the real queue, one CD alone, the
// taps into a CD's record, its menu, and a box whose CDs lie on two drives, one of them unplugged.
// Its records live in two music folders of their own, taken out of the library again at the end.
TestCase {
    id: tc
    name: "WindowBox"
    when: windowShown

    property var win: null
    property string driveA: ""
    property string driveB: ""
    SignalSpy { id: versionsSpy; target: library; signalName: "versionsReady" }
    SignalSpy { id: choiceSpy; target: library; signalName: "versionsChanged" }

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
    function findAll(item, name, out) {
        if (!item)
            return out
        if (item.objectName === name)
            out.push(item)
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i)
            findAll(kids[i], name, out)
        return out
    }
    function cd(n) { return driveA + "/Lanterns " + n }
    function spread(n) { return (n === 2 ? driveB : driveA) + "/Harbour " + n }
    function key(path) { return paths.key(path) }
    function titles(n) { return ["Aria no. " + n, "Coda no. " + n] }

    function initTestCase() {
        helpers.installRunLog()
        var before = library.albumCount
        driveA = helpers.makeFolder("box-drive-a")
        driveB = helpers.makeFolder("box-drive-b")
        var n
        for (n of [1, 2, 5, 6])
            verify(helpers.makeAlbum(cd(n), "Lanterns " + n, "Ida Brandt", titles(n)))
        for (n of [1, 2, 3])
            verify(helpers.makeAlbum(spread(n), "Harbour " + n, "Ola Wik", ["Tide no. " + n, "Shore no. " + n]))
        library.addFolder(driveA)
        library.addFolder(driveB)
        tryVerify(function() { return library.albumCount === before + 7 }, 30000, "the look read both drives")
        verify(helpers.makeBox([{ path: cd(1), n: 1 }, { path: cd(2), n: 2 }, { path: cd(5), n: 5 }, { path: cd(6), n: 6 }],
                               18, "lantern-box"))
        verify(helpers.makeBox([{ path: spread(1), n: 1 }, { path: spread(2), n: 2 }, { path: spread(3), n: 3 }],
                               3, "harbour-box"))
    }
    function cleanupTestCase() {
        var before = library.albumCount
        library.removeFolder(driveA)
        library.removeFolder(driveB)
        tryVerify(function() { return library.albumCount === before - 7 }, 30000, "the box drives left the library")
    }
    function cleanup() {
        if (win) {
            win.destroy()
            win = null
            wait(0)
        }
        engine.reset()
    }

    function open() {
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.width = 1200
        win.height = 900
        win.visible = true
        win.update(); waitForRendering(win.contentItem)
        win.screen = "wall"
    }
    // The page of the box that the folder is a CD of, once the worker's own answer is on it.
    function openBox(path) {
        versionsSpy.clear()
        win.openBox(library.albumByDir(path))
        var page = find(win.contentItem, "boxPage")
        verify(page !== null, "the box page is up")
        tryVerify(function() { return !page.loading }, 10000, "the worker answered for " + path)
        compare(versionsSpy.signalArguments[versionsSpy.count - 1][0], key(path))
        tryVerify(function() { return !win.pressesHeld }, 2000)
        win.update(); waitForRendering(win.contentItem)
        return page
    }
    // A tap on the page is the page's: the wall beneath neither sees it nor changes its place.
    function stillUp(page, tab) {
        compare(win.libraryTab, tab, "the wall beneath took no tap")
        verify(win.boxPage !== null)
        verify(page.Window.window === win, "the page is still in the window")
    }
    function texts(page, name) {
        return findAll(page, name, []).map(function(t) { return t.text })
    }

    function test_eighteenCdsFourHere() {
        open()
        win.openBox(library.albumByDir(cd(1)))
        var page = find(win.contentItem, "boxPage")
        verify(page.loading)
        compare(find(page, "discsHeading").text, "Loading…")
        verify(!find(page, "missingLine").visible)
        verify(find(page, "moreBtn").visible, "the menu is offered while loading")
        verify(!find(page, "boxPlay").visible)
        tryVerify(function() { return !page.loading }, 10000, "the worker answered")

        compare(page.discs, 18)
        compare(page.cds.map(function(c) { return c.n }), [1, 2, 5, 6])
        compare(page.missing, [3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18])
        compare(find(page, "discsHeading").text, "IN THIS BOX  ·  4 OF 18 CDS")
        compare(find(page, "boxFacts").text, "4 of 18 CDs")
        compare(find(page, "boxKicker").text, "CLASSICAL  ·  BOX")
        compare(find(page, "boxBack").text, "‹  Ida Brandt")
        compare(find(page, "boxPlayText").text, "Play from CD 1")
        compare(texts(page, "cdNumber"), ["CD 1", "CD 2", "CD 5", "CD 6"])
        compare(texts(page, "cdTitle"), ["Lanterns 1", "Lanterns 2", "Lanterns 5", "Lanterns 6"])

        // The missing CDs, by number only, closed and then open.
        var line = find(page, "missingLine")
        verify(line.visible)
        compare(line.text, "14 CDs of this box are not here. ›")
        var tab = win.libraryTab
        mouseClick(line, 10, line.height / 2)
        stillUp(page, tab)
        compare(line.text, "14 CDs of this box are not here: CD 3, CD 4, CD 7, CD 8, CD 9, CD 10, CD 11, CD 12, "
                           + "CD 13, CD 14, CD 15, CD 16, CD 17, CD 18.")

        // An answer for the same folder spelt differently is not this page's.
        library.versionsReady(key(cd(1)) + "/", { box: { discs: 2, cds: [] } })
        compare(page.cds.length, 4)
        // A second answer replaces the entries, keeps the open line and never goes back to loading;
        // without discs it counts its entries. Titles are shown as written.
        library.versionsReady(key(cd(1)), { box: { discs: 0, cds: [{ dir: key(cd(2)), n: 3, last: 4, title: "<b>Bold</b>",
                                                                     year: "1962", cover: "" }] } })
        verify(!page.loading)
        compare(page.discs, 1)
        compare(texts(page, "cdNumber"), ["CD 3–4  ·  1962"])
        compare(texts(page, "cdTitle"), ["<b>Bold</b>"])
        compare(find(page, "cdTitle").textFormat, Text.PlainText)
        compare(find(page, "discsHeading").text, "IN THIS BOX  ·  1 CDS")
        compare(page.missing, [1])
        compare(line.text, "1 CD of this box is not here: CD 1.")
        // No box in the answer: the heading with nothing, the play offers hidden, the menu still there.
        library.versionsReady(key(cd(1)), {})
        compare(find(page, "discsHeading").text, "IN THIS BOX  ·  0 CDS")
        verify(!line.visible)
        verify(!find(page, "boxPlay").visible)
        verify(!find(page, "boxRadio").visible)
        verify(!find(page, "boxAdd").visible)
        verify(find(page, "moreBtn").visible)
        compare(find(page, "boxFacts").text, "")
    }

    // A tile with a title alone, as the "IN A BOX ›" mark of a CD may make it: the back line says
    // Back, the kicker BOX, the facts the CDs alone; markup in the title is shown as written.
    function test_bareTile() {
        open()
        win.openBox({ title: "no folder" })
        compare(win.boxPage, null, "a tile without a folder opens nothing")
        win.openBox({ path: key(cd(1)), title: "<i>The Box</i>" })
        var page = find(win.contentItem, "boxPage")
        tryVerify(function() { return !page.loading }, 10000, "the worker answered")
        compare(find(page, "boxBack").text, "‹  Back")
        compare(find(page, "boxKicker").text, "BOX")
        compare(find(page, "boxArtist").text, "")
        compare(find(page, "boxTitle").text, "<i>The Box</i>")
        compare(find(page, "boxTitle").textFormat, Text.PlainText)
        compare(find(page, "boxFacts").text, "4 of 18 CDs")
        compare(find(page, "boxPlayText").text, "Play from CD 1")
        // The first CD missing: the pill names the first one present.
        library.versionsReady(key(cd(1)), { box: { discs: 18, cds: page.cds.slice(1) } })
        compare(find(page, "boxPlayText").text, "Play from CD 2")
        compare(find(page, "boxFacts").text, "3 of 18 CDs")
        win.boxPage = null
        verify(helpers.setYear(cd(1), 2020))
        try {
            win.openBox(library.albumByDir(cd(1)))
            page = find(win.contentItem, "boxPage")
            compare(find(page, "boxFacts").text, "2020", "while loading, the year alone")
            tryVerify(function() { return !page.loading }, 10000, "the worker answered")
            compare(find(page, "boxFacts").text, "2020  ·  4 of 18 CDs")
        } finally {
            verify(helpers.setYear(cd(1), 0))
        }
    }

    // The grid shares its width exactly between entries of at least 170; a column of 1000 holds five.
    function test_gridMeasures() {
        open()
        var page = openBox(cd(1))
        var grid = find(page, "grid")
        var data = [[1288, 5, 180.8], [750, 2, (750 - 208 - 80 - 24) / 2], [560, 1, 560 - 208 - 80]]
        for (var i = 0; i < data.length; ++i) {
            win.width = data[i][0]
            tryCompare(grid, "width", data[i][0] - 208 - 80)
            compare(grid.cols, data[i][1], "columns at " + data[i][0])
            fuzzyCompare(grid.tileW, data[i][2], 0.01)
            fuzzyCompare(findAll(page, "cd", [])[0].width, data[i][2], 0.01)
        }
        // A narrow column puts the heading under the sleeve, which stays 300 at most.
        var sleeve = find(page, "boxSleeve")
        win.width = 900
        tryCompare(find(page, "boxTop"), "width", 900 - 208 - 80)
        compare(sleeve.width, 300)
        var title = find(page, "boxTitle")
        verify(title.mapToItem(sleeve, 0, 0).y >= 340, "the heading wrapped under the sleeve")
        win.width = 1200
        win.update(); waitForRendering(win.contentItem)
        compare(title.mapToItem(sleeve, 0, 0).y < 300, true, "side by side again")
    }

    // The play pill hands the window every CD in box order; the real queue plays them as one queue
    // of tracks, each with its own record, and arms the next CD's first track for the hand-over.
    function test_playTheWholeBoxGaplessly() {
        open()
        var page = openBox(cd(1))
        engine.reset()
        var tab = win.libraryTab
        mouseClick(find(page, "boxPlay"))
        stillUp(page, tab)
        compare(win.npKey, "box:" + key(cd(1)))
        var expected = []
        for (var n of [1, 2, 5, 6])
            expected = expected.concat(titles(n))
        compare(win.npList.map(function(t) { return t.title }), expected)
        compare(win.npIndex, 0)
        compare(win.npAlbum.title, "Lanterns 1")
        verify(engine.calls[0].indexOf("play " + cd(1) + "/01.flac") === 0, engine.calls[0])
        verify(engine.calls.indexOf("queueNext " + cd(1) + "/02.flac 0 -1") >= 0, engine.calls.join("\n"))
        // The hand-over at the end of CD 1 arms CD 2's first track, without a stop between.
        engine.segmentAdvanced()
        compare(win.npIndex, 1)
        compare(engine.calls[engine.calls.length - 1], "queueNext " + cd(2) + "/01.flac 0 -1")
        engine.segmentAdvanced()
        compare(win.npIndex, 2)
        compare(win.npAlbum.title, "Lanterns 2")
        compare(engine.calls.filter(function(c) { return c.indexOf("play ") === 0 }).length, 1, "one start, then hand-overs")
        compare(win.screen, "wall")
        verify(find(win.contentItem, "boxPage").visible)
    }

    // ▶ plays that CD alone as an ordinary album; a tap on a sleeve opens its record and leaves the
    // page as it was for the way back; a press let go beside the sleeve opens nothing.
    function test_oneCdAndItsRecord() {
        open()
        var page = openBox(cd(1))
        var plays = findAll(page, "cdPlay", [])
        engine.reset()
        mouseClick(plays[2])
        compare(win.screen, "wall")
        compare(win.npKey, key(cd(5)))
        compare(win.npList.map(function(t) { return t.title }), titles(5))
        compare(win.npAlbum.title, "Lanterns 5")

        var flick = find(page, "boxFlick")
        flick.contentY = flick.contentHeight - flick.height
        win.update(); waitForRendering(win.contentItem)
        mouseClick(find(page, "missingLine"), 10, 5)
        verify(page.missingOpen)
        flick.contentY = 0
        win.update(); waitForRendering(win.contentItem)
        var sleeves = findAll(page, "cdSleeve", [])
        mousePress(sleeves[1], 60, 20)
        mouseMove(sleeves[1], sleeves[1].width / 2, 20)
        mouseMove(sleeves[1], sleeves[1].width + 12, 20)
        mouseRelease(sleeves[1], sleeves[1].width + 12, 20)
        compare(win.screen, "wall", "released outside, nothing opens")
        mouseClick(sleeves[1], 60, 20)
        compare(win.screen, "nowplaying")
        compare(win.album.title, "Lanterns 2")
        compare(win.npKey, key(cd(5)), "playback is not touched")
        verify(!find(win.contentItem, "boxPageLoader").visible)
        win.screen = "wall"
        compare(find(win.contentItem, "boxPage"), page, "the same page, kept")
        verify(page.missingOpen)

        // A CD that is also a record of its own elsewhere leads there, versions open; the others
        // have no such line.
        library.versionsReady(key(cd(1)), { box: { discs: 18, cds: [page.cds[0],
                                                   { dir: key(cd(2)), n: 2, title: "Lanterns 2", year: "", cover: "",
                                                     alsoOwn: true, ownDir: key(cd(6)) }] } })
        var own = findAll(page, "cdOwn", [])
        compare(own.map(function(t) { return t.visible }), [false, true])
        verify(findAll(page, "cd", [])[0].height < findAll(page, "cd", [])[1].height)
        compare(texts(page, "cdNumber"), ["CD 1", "CD 2"], "no year, no separator")
        flick.contentY = flick.contentHeight - flick.height
        win.update(); waitForRendering(win.contentItem)
        mouseClick(own[1])
        compare(win.screen, "nowplaying")
        compare(win.album.title, "Lanterns 6")
        verify(win.openVersionsNext)
    }

    function test_menuBackAndPlaylist() {
        open()
        var page = openBox(cd(1))
        // Every CD's tracks go to the add-to-playlist layer at once.
        var tab = win.libraryTab
        mouseClick(find(page, "boxAdd"))
        stillUp(page, tab)
        var addOv = find(win.contentItem, "addOv")
        verify(addOv.visible)
        compare(addOv.pending.length, 8)
        compare(addOv.pending[7].title, "Coda no. 6")
        compare(addOv.pending[7].albumTitle, "Lanterns 6")
        // The card's own taps stay on the card: nothing under it opens.
        mouseClick(find(addOv, "newPlaylist"))
        verify(addOv.naming)
        compare(win.screen, "wall")
        verify(!win.lightboxOpen)
        stillUp(page, tab)
        addOv.hide()

        // "Show the CDs separately" stores the choice for the tile's folder and closes the page.
        choiceSpy.clear()
        mouseClick(find(page, "moreBtn"))
        var menu = page.menu
        tryVerify(function() { return menu.opened })
        var apart = menu.itemAt(0)
        compare(apart.text, "Show the CDs separately")
        compare(menu.itemAt(1).text, "Open folder")
        apart.triggered()
        compare(win.boxPage, null)
        tryVerify(function() { return find(win.contentItem, "boxPage") === null })
        tryVerify(function() { return choiceSpy.count > 0 }, 5000, "the choice was stored")
        compare(choiceSpy.signalArguments[0][0], key(cd(1)))
        library.setCdsApart(key(cd(1)), false)
        tryVerify(function() { return choiceSpy.count > 1 }, 5000, "gathered again")

        // The back line ends the page, and so does a search.
        page = openBox(cd(1))
        mouseClick(find(page, "boxBack"))
        compare(win.boxPage, null)
        page = openBox(cd(1))
        win.searchQuery = "lanterns"
        compare(win.boxPage, null)
        win.searchQuery = ""
    }

    // CD 2 of the harbour box lies on a drive that is unplugged: the library still holds it, the page
    // lists all three, and the box plays through: the queue gives up on CD 2 after two of its tracks
    // fail and goes on with CD 3.
    function test_boxOverTwoDrivesOneUnplugged() {
        var away = driveB + ".away"
        verify(helpers.moveFolder(driveB, away), "drive B unplugged")
        try {
            open()
            var page = openBox(spread(1))
            compare(page.cds.map(function(c) { return c.n }), [1, 2, 3])
            compare(find(page, "discsHeading").text, "IN THIS BOX  ·  3 CDS")
            verify(!find(page, "missingLine").visible)
            engine.reset()
            mouseClick(find(page, "boxPlay"))
            compare(win.npList.length, 6)
            engine.segmentAdvanced()
            engine.segmentAdvanced()
            compare(win.npIndex, 2)
            compare(win.npList[2].title, "Tide no. 2")
            engine.trackFailed()
            tryCompare(win, "npIndex", 3, 10000)
            engine.trackFailed()
            tryCompare(win, "npIndex", 4, 10000)
            compare(win.npList[4].title, "Tide no. 3")
            var starts = engine.calls.filter(function(c) { return c.indexOf("play ") === 0 })
            verify(starts[starts.length - 1].indexOf("play " + spread(3) + "/01.flac") === 0, starts.join("\n"))
        } finally {
            verify(helpers.moveFolder(away, driveB), "drive B back")
        }
    }
}
