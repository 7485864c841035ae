import QtQuick
import QtQuick.Window
import QtTest

// The record page's frame over the library that tst_window.qml filled: the compact threshold, the
// folds and their scroll, the back row along a trail, the tracklist with its rows, disc rules and
// notices, the folder line, and what the page refuses while a sheet stands over it.
TestCase {
    id: tc
    name: "WindowFrame"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"
    readonly property string two: helpers.music + "/Bo - Two"

    SignalSpy { id: versionsSpy; target: library; signalName: "versionsReady" }
    SignalSpy { id: worksSpy; target: library; signalName: "albumWorksReady" }
    SignalSpy { id: othersSpy; target: library; signalName: "workAlbumsReady" }
    SignalSpy { id: perfsSpy; target: library; signalName: "performancesReady" }
    SignalSpy { id: workSpy; target: library; signalName: "workReady" }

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
    function texts(item, out) {
        if (!item || !item.visible)
            return out
        if (item.text !== undefined && typeof item.text === "string" && item.text !== "")
            out.push(item.text)
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i)
            texts(kids[i], out)
        return out
    }
    function page() { return find(win.contentItem, "npView") }
    function row(i) { return find(win.contentItem, "trackRow-" + i) }
    function entry(i) { return find(win.contentItem, "trkRow-" + i) }
    // The page brings the opened track into view by a glide of its own; the tests start after it.
    function settle() {
        wait(0)
        tryVerify(function() { return !page().tlScroll.running }, 2000)
        waitForRendering(win.contentItem)
    }
    function openRecord(path) {
        win.openAlbum(library.albumByDir(path), 0)
        compare(win.screen, "nowplaying")
        settle()
    }
    // The record One with a tracklist of its own, as a playlist's page or a disc image brings it.
    function openWithTracks(list) {
        var a = Object.assign({}, library.albumByDir(one))
        a.tracklist = list
        win.openAlbum(a, 0)
        settle()
    }
    function manyTracks(n, wordy) {
        var list = []
        for (var i = 0; i < n; ++i)
            list.push({ title: wordy ? "Track " + i + " " + "very long words ".repeat(125) : "Track " + i,
                        time: "3:0" + (i % 10), path: one + "/01.flac" })
        return list
    }
    // The versions answer of the page's folder, once the worker's own answer has come and gone.
    function answerVersions(v) {
        versionsSpy.clear()
        page().versionsInfo.ask()
        tryVerify(function() { return versionsSpy.count > 0 }, 5000, "the worker answered the versions")
        wait(100)
        library.versionsReady(win.npPath, v)
    }
    function boxOf(held) {
        var cds = []
        for (var i = 0; i < held; ++i)
            cds.push({ n: i + 1, dir: i % 2 ? paths.key(two) : paths.key(one), title: i % 2 ? "Two" : "One",
                       here: i === 2, year: "1999", cover: "" })
        return { box: { title: "the nine symphonies", discs: 9, cds: cds } }
    }

    function initTestCase() {
        helpers.installRunLog()
        verify(library.albumByDir(one).title === "One", "the window tests left their library")
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.width = 1200
        win.height = 900
        win.visible = true
        waitForRendering(win.contentItem)
    }
    function cleanupTestCase() {
        if (win) {
            win.destroy()
            win = null
        }
    }
    function init() {
        win.width = 1200
        win.height = 900
        win.trail = []
        versionsSpy.clear()
        engine.reset()
    }

    // The page fills the window less the title strip and the rail; it is compact under 760 × 900.
    function test_compactThreshold_data() {
        return [
            { tag: "1108 × 794 gives 900 × 760", w: 1108, h: 794, compact: false },
            { tag: "a pixel narrower", w: 1107, h: 794, compact: true },
            { tag: "a pixel lower", w: 1108, h: 793, compact: true },
            { tag: "roomy", w: 1400, h: 1000, compact: false }
        ]
    }
    function test_compactThreshold(data) {
        openRecord(one)
        win.width = data.w
        win.height = data.h
        var pg = page()
        tryCompare(pg, "width", data.w - win.railWidth)
        compare(pg.height, data.h - win.screensTop)
        compare(pg.compact, data.compact)
        var head = find(pg, "rhead")
        compare(head.y, data.compact ? 30 : 56)
        compare(head.spacing, data.compact ? 9 : 14)
        // The columns: the sleeve's 46 %, the rest less 56 pixels, both ending at the transport.
        var left = find(pg, "npLeft")
        var right = find(pg, "npRight")
        var transport = find(pg, "npTransport")
        compare(left.width, Math.round(pg.width * 0.46))
        compare(right.x, left.width)
        compare(right.x + right.width, pg.width - 56)
        compare(right.height, transport.y)
        compare(transport.y + transport.height, pg.height)
    }

    // A track row plays the record from that track through the queue; a right click only offers.
    function test_trackRowPlaysThroughTheQueue() {
        openRecord(one)
        tryVerify(function() { return row(1) !== null })
        waitForRendering(win.contentItem)
        mouseClick(row(1))
        compare(engine.calls[0], "play " + one + "/02.flac 0 -1")
        compare(win.npIndex, 1)
        compare(win.npAlbum.title, "One")
        verify(row(1).isPlaying)
        verify(!row(0).isPlaying)
        compare(find(row(0), "trkNo").text, "01")
        compare(find(row(1), "trkNo").text, "02")
        compare(find(row(1), "trkDur").text, library.trackClock(win.album.tracklist[1].time || ""))
        var calls = engine.calls.length
        mouseClick(row(0), 100, row(0).height / 2, Qt.RightButton)
        var menu = find(row(0), "trackMenuLoader").item
        tryVerify(function() { return menu.opened })
        compare(menu.itemAt(0).text, "Play")
        compare(menu.itemAt(1).text, "Start radio from here")
        verify(menu.itemAt(1).enabled)
        compare(engine.calls.length, calls, "a right click plays nothing")
        menu.close()
        // "+" hands the one track to the playlist overlay and plays nothing either.
        mouseMove(row(0), 60, row(0).height / 2)
        var add = find(row(0), "trkAdd")
        tryCompare(add, "opacity", 1)
        mouseClick(add)
        var ov = find(win.contentItem, "addOv")
        tryVerify(function() { return ov.visible })
        compare(ov.pending.length, 1)
        compare(ov.pending[0].title, win.album.tracklist[0].title)
        compare(engine.calls.length, calls)
        ov.hide()
    }

    // Booklet numbering: each disc counts from 1, a rule stands wherever the disc changes.
    function test_discRulesAndNumbers_data() {
        function discs(runs) {
            var list = []
            for (var r = 0; r < runs.length; ++r)
                for (var i = 0; i < runs[r].n; ++i)
                    list.push(runs[r].disc === undefined ? { title: "t" } : { title: "t", disc: runs[r].disc,
                              discTitle: runs[r].title || undefined })
            return list
        }
        return [
            { tag: "a single disc of 12 has no rule", list: discs([{ n: 12 }]), rules: {}, numbers: { 0: "01", 11: "12" } },
            { tag: "two discs of 11 and 16", list: discs([{ n: 11, disc: 1 }, { n: 16, disc: 2, title: "Live" }]),
              rules: { 0: "CD 1", 11: "CD 2 · Live" }, numbers: { 10: "11", 11: "01", 26: "16" } },
            { tag: "discs 1, 2, 1 go on counting disc 1", list: discs([{ n: 2, disc: 1 }, { n: 2, disc: 2 }, { n: 2, disc: 1 }]),
              rules: { 0: "CD 1", 2: "CD 2", 4: "CD 1" }, numbers: { 1: "02", 3: "02", 4: "03", 5: "04" } }
        ]
    }
    function test_discRulesAndNumbers(data) {
        openWithTracks(data.list)
        tryVerify(function() { return entry(data.list.length - 1) !== null }, 5000, "every row came")
        for (var i = 0; i < data.list.length; ++i) {
            var rule = find(entry(i), "discRule")
            var want = data.rules[i]
            compare(rule !== null, want !== undefined, "rule before " + i)
            if (want !== undefined)
                compare(find(rule, "discLabel").text, want)
        }
        for (var k in data.numbers)
            compare(find(row(Number(k)), "trkNo").text, data.numbers[k], "number of " + k)
    }

    // The two notices after the rows, with their exact words.
    function test_emptyAndVanishedNotices() {
        openRecord(one)
        var none = find(page(), "noTracks")
        var gone = find(page(), "albumGone")
        verify(!none.visible)
        verify(!gone.visible)
        // A record of the library whose list is empty.
        var empty = Object.assign({}, win.album)
        empty.tracklist = []
        win.album = empty
        verify(none.visible)
        compare(none.text, "Track listing not available.")
        verify(!gone.visible)
        // A folder that is two albums now.
        var split = Object.assign({}, win.album)
        split.path = paths.key(helpers.music)
        split.tracklist = []
        win.album = split
        verify(gone.visible)
        verify(!none.visible)
        compare(find(gone, "goneHead").text, "This folder is now 2 albums:")
        compare(find(gone, "goneAlbum-0").text, "One  ·  Ann  ›")
        compare(find(gone, "goneAlbum-1").text, "Two  ·  Bo  ›")
        // A folder that left the library with nothing inside it.
        var left = Object.assign({}, win.album)
        left.path = paths.key(helpers.makeFolder("left the library"))
        win.album = left
        verify(gone.visible)
        compare(find(gone, "goneHead").text, "This album is no longer in your library.")
        verify(find(gone, "goneAlbum-0") === null || !find(gone, "goneAlbum-0").visible)
        verify(!none.visible)
        // A line opens the album it names.
        win.album = split
        waitForRendering(win.contentItem)
        mouseClick(find(gone, "goneAlbum-1"))
        compare(win.album.title, "Two")
        verify(!find(page(), "albumGone").visible)
    }

    // The back row over three steps along people's records, the "…" beyond three, and the way home.
    function test_backTrail() {
        openRecord(one)
        var back = find(page(), "backBtn")
        function titles() {
            var out = []
            for (var i = 0; i < 3; ++i) {
                var s = find(back, "trailStep-" + i)
                if (s && s.visible)
                    out.push(find(s, "trailTitle").text)
            }
            return out
        }
        compare(titles(), [])
        compare(find(back, "placeName").text, win.libraryPlaceName)
        verify(!find(back, "trailMore").visible)
        var a1 = library.albumByDir(two), a2 = library.albumByDir(one)
        win.openAlbum(a1, 0, true)
        win.openAlbum(a2, 0, true)
        win.openAlbum(a1, 0, true)
        compare(win.trail.length, 3)
        compare(titles(), ["One", "Two", "One"])
        verify(!find(back, "trailMore").visible)
        win.openAlbum(a2, 0, true)
        compare(win.trail.length, 4)
        verify(find(back, "trailMore").visible)
        compare(titles(), ["Two", "One", "Two"])
        waitForRendering(win.contentItem)
        // "‹" goes back to the record left last.
        mouseClick(find(back, "backMark"))
        compare(win.trail.length, 3)
        compare(win.album.title, "Two")
        compare(win.screen, "nowplaying")
        verify(!find(back, "trailMore").visible)
        // A title steps back to its record and keeps the way that led there.
        waitForRendering(win.contentItem)
        mouseClick(find(find(back, "trailStep-1"), "trailTitle"))
        compare(win.trail.length, 1)
        compare(win.album.title, "Two")
        compare(titles(), ["One"])
        // Eight steps at most.
        for (var i = 0; i < 9; ++i)
            win.openAlbum(i % 2 ? a1 : a2, 0, true)
        compare(win.trail.length, 8)
        // The place name leaves the trail and the page.
        waitForRendering(win.contentItem)
        mouseClick(find(back, "placeName"))
        compare(win.trail.length, 0)
        compare(win.screen, "wall")
        // With no trail "‹" goes to the wall too; a record opened from the wall leaves no trail.
        win.openAlbum(a1, 0, true)
        win.openAlbum(a2)
        compare(win.trail.length, 0)
        waitForRendering(win.contentItem)
        mouseClick(find(back, "backMark"))
        compare(win.screen, "wall")
    }

    // The box fold: its head's words, the grid's columns, one fold open at a time and the glide to it.
    function test_boxFoldOpensAndScrolls() {
        openWithTracks(manyTracks(40))
        answerVersions(boxOf(5))
        var pg = page()
        var head = find(pg, "foldBox")
        tryVerify(function() { return head.visible })
        compare(find(head, "foldLabel").text, "IN THIS BOX · THE NINE SYMPHONIES · CD 3 OF 9 · 5 HERE")
        compare(find(head, "fhArrow").text, "›")
        var flick = pg.tlFlick
        waitForRendering(win.contentItem)
        // The fold lies below the view: the head is clicked once scrolled into reach.
        flick.contentY = flick.contentHeight - flick.height
        waitForRendering(win.contentItem)
        mouseClick(head)
        verify(pg.versionsInfo.boxOpen)
        compare(find(head, "fhArrow").text, "⌄")
        var grid = find(pg, "boxGrid")
        verify(grid.visible)
        settle()
        var want = Math.max(0, Math.min(head.mapToItem(find(pg, "tlAll"), 0, 0).y - 8, flick.contentHeight - flick.height))
        verify(Math.abs(flick.contentY - want) < 1, "the head rests 8 px under the top: " + flick.contentY + " for " + want)
        // Already there: nothing starts.
        pg.revealFold("box")
        verify(!pg.tlScroll.running)
        // A tap on the open head closes it and scrolls nothing.
        var y = flick.contentY
        mouseClick(head)
        verify(!pg.versionsInfo.boxOpen)
        verify(!grid.visible)
        verify(!pg.tlScroll.running)
        compare(flick.contentY, Math.min(y, Math.max(0, flick.contentHeight - flick.height)))
        // Opening a fold closes the versions list, unless a comparison of this record is open.
        pg.versionsInfo.open = true
        pg.openFold("box")
        verify(!pg.versionsInfo.open)
        pg.versionsInfo.boxOpen = false
        comparison.phase = "playing"
        comparison.pageDir = win.npPath
        comparison.changed()
        verify(pg.versionsInfo.cmpOpen)
        pg.versionsInfo.open = true
        pg.openFold("box")
        verify(pg.versionsInfo.open && pg.versionsInfo.boxOpen)
        comparison.phase = "idle"
        comparison.pageDir = ""
        comparison.changed()
        // A fold that is not shown does nothing.
        pg.tlScroll.stop()
        y = flick.contentY
        pg.revealFold("others")
        pg.revealFold("versions")
        verify(!pg.tlScroll.running)
        compare(flick.contentY, y)
        // The glide is measured once the opened fold is laid out.
        openWithTracks(manyTracks(1))
        answerVersions(boxOf(9))
        tryVerify(function() { return head.visible })
        compare(find(head, "foldLabel").text, "IN THIS BOX · THE NINE SYMPHONIES · CD 3 OF 9")
        pg.versionsInfo.boxOpen = false
        flick.contentY = 0
        pg.openFold("box")
        wait(0)
        tryVerify(function() { return !pg.tlScroll.running }, 2000)
        compare(flick.contentY, Math.max(0, Math.min(head.mapToItem(find(pg, "tlAll"), 0, 0).y - 8,
                                                     flick.contentHeight - flick.height)))
    }

    function test_boxGridColumns_data() {
        return [
            { tag: "1000 px: 3 of 328", width: 1000, cols: 3, tile: 328 },
            { tag: "600 px: 2 of 296", width: 600, cols: 2, tile: 296 },
            { tag: "250 px: 1 of 250", width: 250, cols: 1, tile: 250 },
            { tag: "200 px: 1 of 200", width: 200, cols: 1, tile: 200 }
        ]
    }
    function test_boxGridColumns(data) {
        openRecord(one)
        answerVersions(boxOf(3))
        var pg = page()
        pg.openFold("box")
        var flow = find(pg, "boxFlow")
        tryVerify(function() { return find(flow, "cdTile-0") !== null })
        var grid = find(pg, "boxGrid")
        grid.width = data.width
        compare(flow.cols, data.cols)
        compare(flow.tileW, data.tile)
        compare(find(flow, "cdTile-0").width, data.tile)
    }

    // A tile opens its CD, "▶" opens and plays it once, the CD on the page stays.
    function test_boxTiles() {
        openRecord(one)
        answerVersions(boxOf(3))
        var pg = page()
        pg.openFold("box")
        var flow = find(pg, "boxFlow")
        tryVerify(function() { return find(flow, "cdTile-2") !== null })
        waitForRendering(win.contentItem)
        pg.tlFlick.contentY = pg.tlFlick.contentHeight - pg.tlFlick.height
        waitForRendering(win.contentItem)
        mouseClick(find(flow, "cdTile-2"), 60, 10)
        compare(win.album.title, "One", "the CD on the page opens nothing")
        mouseClick(find(flow, "cdTile-1"), 60, 10)
        compare(win.album.title, "Two")
        compare(engine.calls.length, 0, "a tile opens without playing")
        // Back on One with its box, "▶" of the second CD plays Two from its start.
        openRecord(one)
        answerVersions(boxOf(3))
        pg.openFold("box")
        tryVerify(function() { return find(flow, "cdTile-1") !== null })
        waitForRendering(win.contentItem)
        pg.tlFlick.contentY = pg.tlFlick.contentHeight - pg.tlFlick.height
        waitForRendering(win.contentItem)
        var play = find(find(flow, "cdTile-1"), "cdPlay")
        mouseMove(play)
        mouseClick(play)
        compare(win.album.title, "Two")
        var plays = engine.calls.filter(function(c) { return c.indexOf("play ") === 0 })
        compare(plays, ["play " + two + "/01.flac 0 -1"])
    }

    // The folder line: the folder's display form; a right click offers its two entries.
    function test_folderLine() {
        openRecord(one)
        var pg = page()
        var path = find(pg, "folderPath")
        compare(path.text, win.folderDisplay(win.npPath))
        verify(find(pg, "folderLine").visible)
        pg.tlFlick.contentY = Math.max(0, pg.tlFlick.contentHeight - pg.tlFlick.height)
        waitForRendering(win.contentItem)
        mouseMove(path, 5, 5)
        tryCompare(path, "color", win.gold)
        mouseClick(path, 5, 5, Qt.RightButton)
        var menu = null
        for (var i = 0; i < path.resources.length; ++i)
            if (path.resources[i].objectName === "folderMenu")
                menu = path.resources[i]
        verify(menu !== null)
        tryVerify(function() { return menu.opened })
        compare(menu.count, 2)
        compare(menu.itemAt(0).text, "Copy path")
        compare(menu.itemAt(1).text, "Open folder")
        menu.close()
        mouseMove(pg, 5, 5)
        tryVerify(function() { return !Qt.colorEqual(path.color, win.gold) }, 2000, "the path is quiet again")
        // A record without a folder has no line.
        var bare = Object.assign({}, win.album)
        bare.path = ""
        win.album = bare
        verify(!find(pg, "folderLine").visible)
    }

    // Bad input: a 2,000-character title wraps and the row grows; 300 tracks all stand; no lengths.
    function test_badInput() {
        openWithTracks(manyTracks(2, true))
        var r = row(0)
        verify(find(r, "trkTitle").lineCount > 2)
        compare(r.height, find(r, "trkTitle").height + 20)
        verify(find(r, "trkTitle").x + find(r, "trkTitle").width < find(r, "trkDur").x, "the title stays clear of the length")
        openWithTracks(manyTracks(300))
        var list = find(page(), "trackList")
        compare(list.count, 300)
        tryVerify(function() { return row(299) !== null }, 5000, "the rows below the first screen came")
        compare(find(row(299), "trkNo").text, "00")
        compare(row(299).height, 44)
        var last = manyTracks(3).map(function(t) { return { title: t.title, path: t.path } })
        openWithTracks(last)
        compare(find(row(2), "trkDur").text, "")
        // Markup in a title is shown as written.
        openWithTracks([{ title: "<b>bold</b> & <i>", path: one + "/01.flac" }])
        compare(find(row(0), "trkTitle").text, "<b>bold</b> & <i>")
        compare(find(row(0), "trkTitle").textFormat, Text.PlainText)
        // A track without a file is dimmed, and still tries to play.
        openWithTracks([{ title: "gone", time: "1:00" }])
        compare(find(row(0), "trkTitle").color, win.dim)
    }

    // The page refuses input behind the which-album sheet; the rail too.
    function test_sheetDisablesThePage() {
        openRecord(one)
        var pg = page()
        var sheet = Qt.createQmlObject("import QtQml; QtObject { property bool visible: true }", tc)
        pg.whichSheet = sheet
        verify(pg.sheetOpen)
        verify(pg.enabled, "the sheet does not disable the page itself")
        for (var n of ["backBtn", "npLeft", "npRight", "npTransport"])
            verify(!find(pg, n).enabled, n + " takes no input")
        verify(!find(win.contentItem, "rail-Playing").enabled)
        sheet.visible = false
        verify(!pg.sheetOpen)
        for (var m of ["backBtn", "npLeft", "npRight", "npTransport"])
            verify(find(pg, m).enabled, m + " takes input again")
        pg.whichSheet = null
        sheet.destroy()
    }

    // The works of the record as the details worker answers them: a symphony's movements under one
    // heading, the other albums with this music, and the other performances of a part.
    function symphony() {
        var list = []
        var names = ["Allegro con brio", "Andante con moto", "Scherzo. Allegro", "Allegro"]
        for (var i = 0; i < 4; ++i)
            list.push({ title: "Symphony No. 5 in C minor, Op. 67: " + names[i], time: "7:1" + i, path: one + "/01.flac" })
        list.push({ title: "Egmont Overture", time: "8:30", path: one + "/02.flac" })
        return list
    }
    // The holder, once the worker's own answers for the page's folder have come and gone.
    function worksOrSkip() {
        var wi = page().worksInfo
        if (!wi)
            skip("the works holder is not part of this build")
        worksSpy.clear()
        othersSpy.clear()
        wi.askAll()
        tryVerify(function() { return worksSpy.count > 0 && othersSpy.count > 0 }, 5000, "the worker answered the works")
        wait(100)
        return wi
    }
    function test_worksGroupASymphony() {
        openWithTracks(symphony())
        var wi = worksOrSkip()
        library.albumWorksReady(win.npPath, {
            heads: { "0": { title: "Symphony No. 5 in C minor", catno: "Op. 67", composer: "Beethoven", parts: 4, all: 4 } },
            movements: { "0": "Allegro con brio", "1": "Andante con moto", "2": "Scherzo. Allegro", "3": "Allegro" },
            composers: ["Ludwig van Beethoven"] })
        var heading = find(entry(0), "workHeading")
        verify(heading !== null, "the symphony has its heading")
        compare(find(heading, "workTitle").text, "Symphony No. 5 in C minor")
        compare(find(heading, "workCatno").text, "Op. 67")
        compare(find(heading, "headComp").text, "Beethoven")
        for (var i = 1; i < 5; ++i)
            compare(find(entry(i), "workHeading"), null, "no heading over part " + i)
        compare(find(row(0), "trkTitle").text, "Allegro con brio")
        compare(find(row(3), "trkTitle").text, "Allegro")
        compare(find(row(4), "trkTitle").text, "Egmont Overture")
        // An answer for another folder changes nothing.
        library.albumWorksReady(paths.key(two), { heads: { "4": { title: "Other" } } })
        compare(find(entry(4), "workHeading"), null)
        // The composer leads to the full name on the wall, on its works; the music goes on.
        win.playTrack(4)
        var calls = engine.calls.length
        waitForRendering(win.contentItem)
        mouseClick(find(heading, "headComp"))
        compare(win.screen, "wall")
        compare(win.artistFilter, "Ludwig van Beethoven")
        compare(win.artistFromPlaying, "Ludwig van Beethoven")
        compare(win.libraryTab, "albums")
        compare(engine.calls.length, calls, "nothing stops or starts")
        win.artistFilter = ""
        win.artistFromPlaying = ""
        win.openWorksFirst = false
        win.libraryTab = "genres"
        win.screen = "nowplaying"
    }

    function test_otherAlbumsFold() {
        openWithTracks(symphony())
        var wi = worksOrSkip()
        var pg = page()
        var head = find(pg, "foldOthers")
        verify(!head.visible)
        library.workAlbumsReady(win.npPath, { works: 1, rows: [
            { dir: paths.key(two), works: 1, parts: 4, complete: true },
            { dir: paths.key(helpers.music + "/gone"), works: 1, parts: 1, complete: false } ] })
        tryVerify(function() { return head.visible })
        compare(find(head, "foldLabel").text, "THIS MUSIC ON 1 OTHER ALBUM")
        pg.openFold("others")
        verify(wi.othersOpen)
        var loader = find(pg, "othersLoader")
        tryVerify(function() { return loader.item !== null })
        compare(loader.height, loader.item.implicitHeight)
        var r = find(loader.item, "worksRow-0")
        compare(find(r, "worksArtist").text, "Bo")
        compare(find(r, "worksHow").text, "the whole work")
        compare(find(r, "worksHow").color, win.gold)
        verify(!find(loader.item, "perfsCount").visible, "the head already counts the albums")
        // Closing leaves no gap: the folder line moves back up.
        var line = find(pg, "folderLine")
        var folds = find(pg, "folds")
        var listHeight = loader.item.implicitHeight
        verify(listHeight > 0)
        tryVerify(function() { return folds.height === 18 + head.height + listHeight }, 2000, "the list has its room")
        var openY = line.y
        head.toggled()
        verify(!wi.othersOpen)
        compare(loader.height, 0)
        tryCompare(line, "y", openY - listHeight, 2000, "the folder line comes back up by the list's height")
        // A tap on a row opens that record and plays nothing.
        pg.openFold("others")
        settle()
        r = find(find(pg, "othersLoader").item, "worksRow-0")
        pg.tlFlick.contentY = Math.max(0, pg.tlFlick.contentHeight - pg.tlFlick.height)
        waitForRendering(win.contentItem)
        mouseClick(r)
        compare(win.album.title, "Two")
        compare(engine.calls.length, 0)
    }

    function test_performancesUnderATrack() {
        openWithTracks(symphony())
        var wi = worksOrSkip()
        perfsSpy.clear()
        wi.togglePerfs(0)
        var loader = find(entry(0), "perfsLoader")
        tryVerify(function() { return loader.item !== null })
        compare(find(loader.item, "perfsCount").text, "LOADING…")
        verify(!find(loader.item, "perfsHead").visible)
        tryVerify(function() { return perfsSpy.count > 0 }, 5000, "the worker answered the performances")
        wait(100)
        library.performancesReady(win.npPath, 0, {
            head: { work: "Symphony No. 5 in C minor", movement: "Allegro con brio" },
            rows: [ { dir: paths.key(one), index: 0, secs: 340, here: true },
                    { dir: paths.key(two), index: 0, secs: 290 },
                    { dir: paths.key(two), index: 0, secs: 302 } ] })
        tryCompare(find(loader.item, "perfsCount"), "text", "3 PERFORMANCES · FROM 4:50 TO 5:40")
        compare(find(loader.item, "perfsHead").text, "Allegro con brio  ·  Symphony No. 5 in C minor")
        var rows = [0, 1, 2].map(function(i) { return find(loader.item, "worksRow-" + i) })
        var here = rows.filter(function(r) { return find(r, "worksTitle").text.indexOf(" · playing") > 0 })[0]
        verify(here !== undefined, "the performance under which the list hangs says so")
        compare(find(here, "worksArtist").color, win.gold)
        waitForRendering(win.contentItem)
        mouseClick(here)
        compare(win.album.title, "One", "this very performance opens nothing")
        var other = rows.filter(function(r) { return r !== here })[0]
        mouseClick(other)
        compare(win.album.title, "Two")
        compare(engine.calls[0], "play " + two + "/01.flac 0 -1")
    }

    // The sounding row counts the other performances of its part, once its own answer has come.
    function test_performanceCount() {
        openRecord(one)
        workSpy.clear()
        win.playTrack(1)
        tryVerify(function() { return workSpy.count > 0 }, 5000, "the worker answered the sounding work")
        wait(50)
        compare(find(row(1), "trkPerf"), null, "a work without other performances shows no count")
        library.workReady(win.npPath, 0, { others: 3 })
        compare(find(row(0), "trkPerf"), null, "an answer for a track that does not sound")
        library.workReady(win.npPath, 1, { others: 7 })
        var count = find(row(1), "trkPerf")
        verify(count !== null)
        compare(count.text, "▸ 7")
        compare(find(row(0), "trkPerf"), null)
        if (page().worksInfo) {
            waitForRendering(win.contentItem)
            var calls = engine.calls.length
            mouseClick(count)
            compare(page().worksInfo.perfsIndex, 1)
            compare(count.text, "▾ 7")
            compare(engine.calls.length, calls, "the count plays nothing")
            mouseClick(count)
            compare(page().worksInfo.perfsIndex, -1)
        }
        // The next track loses the count until its own answer comes.
        win.playTrack(0)
        compare(find(row(1), "trkPerf"), null)
        compare(find(row(0), "trkPerf"), null)
    }
}
