import QtQuick
import QtQuick.Window
import QtTest

// The record page's frame over the library that tst_window.qml filled: the compact threshold and the
// columns, the back row along a trail, the box fold and its glide, the folder line, and what the page
// refuses while a sheet stands over it.
TestCase {
    id: tc
    name: "WindowFrame"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"
    readonly property string two: helpers.music + "/Bo - Two"

    SignalSpy { id: versionsSpy; target: library; signalName: "versionsReady" }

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
        win.update(); waitForRendering(win.contentItem)
        // "‹" goes back to the record left last.
        mouseClick(find(back, "backMark"))
        compare(win.trail.length, 3)
        compare(win.album.title, "Two")
        compare(win.screen, "nowplaying")
        verify(!find(back, "trailMore").visible)
        // A title steps back to its record and keeps the way that led there.
        win.update(); waitForRendering(win.contentItem)
        mouseClick(find(find(back, "trailStep-1"), "trailTitle"))
        compare(win.trail.length, 1)
        compare(win.album.title, "Two")
        compare(titles(), ["One"])
        // Eight steps at most.
        for (var i = 0; i < 9; ++i)
            win.openAlbum(i % 2 ? a1 : a2, 0, true)
        compare(win.trail.length, 8)
        // The place name leaves the trail and the page.
        win.update(); waitForRendering(win.contentItem)
        mouseClick(find(back, "placeName"))
        compare(win.trail.length, 0)
        compare(win.screen, "wall")
        // With no trail "‹" goes to the wall too; a record opened from the wall leaves no trail.
        win.openAlbum(a1, 0, true)
        win.openAlbum(a2)
        compare(win.trail.length, 0)
        win.update(); waitForRendering(win.contentItem)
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
        win.update(); waitForRendering(win.contentItem)
        // The fold lies below the view: the head is clicked once scrolled into reach.
        flick.contentY = flick.contentHeight - flick.height
        win.update(); waitForRendering(win.contentItem)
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
        win.update(); waitForRendering(win.contentItem)
        pg.tlFlick.contentY = pg.tlFlick.contentHeight - pg.tlFlick.height
        win.update(); waitForRendering(win.contentItem)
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
        win.update(); waitForRendering(win.contentItem)
        pg.tlFlick.contentY = pg.tlFlick.contentHeight - pg.tlFlick.height
        win.update(); waitForRendering(win.contentItem)
        var play = find(find(flow, "cdTile-1"), "cdPlay")
        mouseMove(play)
        mouseClick(play)
        compare(win.album.title, "Two")
        var plays = engine.calls.filter(function(c) { return c.indexOf("play ") === 0 })
        compare(plays, ["play " + two + "/01.flac 0 -1"])
    }

    // The folder line: the folder's display form; a right click offers its two entries.
    // Where a wrapped text begins each line after the first, as an editor of the same font and
    // width lays it out.
    function lineStarts(text) {
        var probe = Qt.createQmlObject('import QtQuick; TextEdit { textFormat: TextEdit.PlainText }', text, "probe")
        probe.font = text.font
        probe.wrapMode = text.wrapMode === Text.Wrap ? TextEdit.Wrap
                       : text.wrapMode === Text.WrapAnywhere ? TextEdit.WrapAnywhere : TextEdit.WordWrap
        probe.width = text.width
        probe.text = text.text
        compare(probe.lineCount, text.lineCount, "the probe lays the text out as the page does")
        var starts = []
        var y = probe.positionToRectangle(0).y
        for (var i = 1; i < text.text.length; ++i) {
            var r = probe.positionToRectangle(i)
            if (r.y > y + 1) {
                starts.push(i)
                y = r.y
            }
        }
        probe.destroy()
        return starts
    }

    // A long folder wraps between the names, never inside one, at both window sizes.
    function test_folderLineWrapsBetweenNames_data() {
        return [ { tag: "1200 x 860", wide: 1200, high: 860 }, { tag: "800 x 800", wide: 800, high: 800 } ]
    }
    function test_folderLineWrapsBetweenNames(data) {
        win.width = data.wide
        win.height = data.high
        openRecord(one)
        var a = Object.assign({}, win.album)
        a.path = helpers.music + "/Marlowe and Finch Ensemble of the Northern Lanterns/2008 - Velvet Harbour Lanterns of the Northern Sea"
        win.album = a
        var pg = page()
        var path = find(pg, "folderPath")
        win.update(); waitForRendering(win.contentItem)
        verify(path.lineCount > 1, "the folder takes more than one line")
        verify(path.contentWidth <= path.width + 0.5)
        var starts = lineStarts(path)
        verify(starts.length > 0)
        for (var k = 0; k < starts.length; ++k) {
            var before = path.text.charAt(starts[k] - 1)
            verify(before === " " || before === "/", "line " + (k + 2) + " begins inside a name: …"
                   + path.text.substring(starts[k] - 6, starts[k] + 6) + "…")
        }
        var right = path.mapToItem(pg.tlFlick, path.width, 0).x
        verify(right <= pg.tlFlick.width + 0.5, "the folder stays in the column")
    }

    // The fold heads' labels stand at the left and a long one is cut at its end, at both sizes.
    function test_foldHeadLabelsStandLeft_data() {
        return [ { tag: "1200 x 860", wide: 1200, high: 860 }, { tag: "800 x 800", wide: 800, high: 800 } ]
    }
    function test_foldHeadLabelsStandLeft(data) {
        win.width = data.wide
        win.height = data.high
        openWithTracks(manyTracks(3))
        var box = boxOf(3)
        box.box.title = "the four winds box of the northern lantern society, complete and remastered"
        answerVersions(box)
        var pg = page()
        var head = find(pg, "foldBox")
        tryVerify(function() { return head.visible })
        win.update(); waitForRendering(win.contentItem)
        var label = find(head, "foldLabel")
        var arrow = find(head, "fhArrow")
        compare(label.x, 4, "the label starts at the left")
        compare(label.width, arrow.x - 12 - 4, "and reaches to the arrow")
        verify(label.truncated, "a label too long for the head is cut")
        verify(label.contentWidth <= label.width + 0.5)
        verify(label.text.indexOf("IN THIS BOX") === 0)
        // Short: at the left still, whole.
        var small = boxOf(9)
        small.box.title = "winds"
        answerVersions(small)
        tryVerify(function() { return label.text === "IN THIS BOX · WINDS · CD 3 OF 9" })
        win.update(); waitForRendering(win.contentItem)
        compare(label.x, 4)
        compare(label.width, arrow.x - 12 - 4)
        if (data.wide >= 1200) {
            verify(!label.truncated, "a short label is whole in " + label.width + " px")
            verify(label.contentWidth < label.width)
        }
    }

    // The WCAG contrast of two colours: 4.5 is what small text needs to be read.
    function contrast(a, b) {
        function lum(c) {
            function ch(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
            return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b)
        }
        var x = lum(a), y = lum(b)
        return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05)
    }
    function test_folderLine() {
        openRecord(one)
        var pg = page()
        var path = find(pg, "folderPath")
        compare(path.text, win.folderDisplay(win.npPath))
        verify(find(pg, "folderLine").visible)
        // Quiet at rest, yet read on the page's dark ground.
        verify(contrast(path.color, win.color) >= 4.5, "the folder can be read: " + contrast(path.color, win.color))
        pg.tlFlick.contentY = Math.max(0, pg.tlFlick.contentHeight - pg.tlFlick.height)
        win.update(); waitForRendering(win.contentItem)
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

    // The page refuses input behind the which-album sheet; the rail too.
    function test_sheetDisablesThePage() {
        openRecord(one)
        var pg = page()
        // The page's own sheet, opened as its door opens it.
        pg.whichSheet.open()
        tryVerify(function() { return pg.whichSheet.visible })
        verify(pg.sheetOpen)
        verify(pg.enabled, "the sheet does not disable the page itself")
        for (var n of ["backBtn", "npLeft", "npRight", "npTransport"])
            verify(!find(pg, n).enabled, n + " takes no input")
        verify(!find(win.contentItem, "rail-Playing").enabled)
        pg.whichSheet.close()
        tryVerify(function() { return !pg.sheetOpen })
        for (var m of ["backBtn", "npLeft", "npRight", "npTransport"])
            verify(find(pg, m).enabled, m + " takes input again")
        // Behind the tag editor the whole page refuses taps: a click on the sleeve opens no viewer.
        var sheet = Qt.createQmlObject("import QtQml; QtObject { property bool visible: false }", tc)
        pg.editOverlay = sheet
        sheet.visible = true
        verify(!pg.enabled)
        win.update(); waitForRendering(win.contentItem)
        tryVerify(function() { return !win.pressesHeld }, 2000)
        mouseClick(find(pg, "sleeve").cover)
        verify(!win.lightboxOpen)
        sheet.visible = false
        verify(pg.enabled)
        // The same click with the editor gone opens it.
        mouseClick(find(pg, "sleeve").cover)
        tryVerify(function() { return win.lightboxOpen })
        win.lightboxOpen = false
        pg.editOverlay = null
        sheet.destroy()
    }
}
