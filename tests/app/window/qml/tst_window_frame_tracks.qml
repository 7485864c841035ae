import QtQuick
import QtQuick.Window
import QtTest

// The record page's tracklist over the library that tst_window.qml filled: rows that play through the
// queue, disc rules and numbers, the notices, bad input, and the works: headings, the other albums
// and the performances of a part.
TestCase {
    id: tc
    name: "WindowFrameTracks"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"
    readonly property string two: helpers.music + "/Bo - Two"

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
        win.update(); waitForRendering(win.contentItem)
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
    function initTestCase() {
        helpers.installRunLog()
        verify(library.albumByDir(one).title === "One", "the window tests left their library")
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.width = 1200
        win.height = 900
        win.visible = true
        win.update(); waitForRendering(win.contentItem)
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
        engine.reset()
    }


    // A track row plays the record from that track through the queue; a right click only offers.
    function test_trackRowPlaysThroughTheQueue() {
        openRecord(one)
        tryVerify(function() { return row(1) !== null })
        win.update(); waitForRendering(win.contentItem)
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
        win.update(); waitForRendering(win.contentItem)
        mouseClick(find(gone, "goneAlbum-1"))
        compare(win.album.title, "Two")
        verify(!find(page(), "albumGone").visible)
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
        win.update(); waitForRendering(win.contentItem)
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

    // The heading stands at the left over its first part, beside the composer, and a long title
    // wraps inside its column instead of running off to the right.
    function test_workHeadingStandsAtTheLeft_data() {
        return [
            { tag: "short title, composer", title: "Symphony No. 5", composer: "Beethoven", wide: 1200 },
            { tag: "long title, composer", composer: "Ludwig van Beethoven", wide: 1200,
              title: "Symphony No. 5 in C minor, Op. 67, as the composer revised it for the second printing of the parts" },
            { tag: "long title, no composer, narrow window", composer: "", wide: 800,
              title: "Symphony No. 5 in C minor, Op. 67, as the composer revised it for the second printing of the parts" },
            { tag: "long title, long composer, narrow window", wide: 800,
              composer: "Ludwig van Beethoven, arranged for piano by Franz Liszt",
              title: "Symphony No. 5 in C minor, Op. 67, as the composer revised it for the second printing of the parts" }
        ]
    }
    function test_workHeadingStandsAtTheLeft(data) {
        win.width = data.wide
        openWithTracks(symphony())
        worksOrSkip()
        library.albumWorksReady(win.npPath, {
            heads: { "0": { title: data.title, catno: "Op. 67", composer: data.composer, parts: 4, all: 4 } },
            movements: { "0": "Allegro con brio" } })
        var heading = find(entry(0), "workHeading")
        verify(heading !== null)
        win.update(); waitForRendering(win.contentItem)
        var col = find(heading, "headCol")
        var title = find(heading, "workTitle")
        var comp = find(heading, "headComp")
        var trackTitle = find(row(0), "trkTitle")
        compare(col.x, 16, "the column starts 16 px in from the left")
        compare(col.width, comp.x - 16 - 16, "and reaches to 16 px before the composer")
        compare(comp.x + comp.width, heading.width - 16)
        verify(col.width >= comp.width, "the title keeps the larger part: " + col.width + " beside " + comp.width)
        compare(title.width, col.width)
        verify(title.contentWidth <= col.width + 0.5, "the title fits its column: " + title.contentWidth + " > " + col.width)
        var titleAt = title.mapToItem(entry(0), 0, 0)
        var trackAt = trackTitle.mapToItem(entry(0), 0, 0)
        verify(titleAt.x < trackAt.x + trackTitle.width / 2, "the heading stands over the track's left side, at " + titleAt.x)
        verify(titleAt.y + title.height <= trackAt.y, "above the track row")
        if (data.title.length > 60)
            verify(title.lineCount > 1, "a long title wraps")
        var at = heading.mapToItem(win.contentItem, 0, 0)
        verify(at.x >= 0 && at.x + heading.width <= win.width, "the heading lies inside the window")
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
        win.update(); waitForRendering(win.contentItem)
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
        win.update(); waitForRendering(win.contentItem)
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
            win.update(); waitForRendering(win.contentItem)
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
