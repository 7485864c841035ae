import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/VelmoraUi"
import "qrc:/VelmoraUi/workmodel.js" as Wm

// The work page over the details worker's real answer for a work of four parts: three complete
// performances (one of them lacking the third part on its record) and a compilation that holds the
// second part alone. The comparison session is the test's stand-in ("comparison").
TestCase {
    id: tc
    name: "WindowWork"
    when: windowShown

    property var win: null
    readonly property int canon: 9100
    readonly property var partTitles: ["I. Allegro", "II. Adagio", "III. Scherzo", "IV. Finale"]
    property string ann: ""
    property string bo: ""
    property string cy: ""
    property string dee: ""
    SignalSpy { id: answerSpy; target: library; signalName: "worksPerformancesReady" }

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
        if (item.objectName === name && item.visible)
            out.push(item)
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i)
            findAll(kids[i], name, out)
        return out
    }
    function shown(item) {
        for (var p = item; p; p = p.parent)
            if (!p.visible)
                return false
        return item !== null
    }
    function page() { return find(win.contentItem, "workPage") }
    function part(name) { return find(page(), name) }
    function tile() { return { title: "Sonata in Four Parts, Op. 7", catno: "Op. 7", canons: [canon], perfs: 4 } }
    function answers() {
        var n = 0
        for (var i = 0; i < answerSpy.count; ++i)
            if (JSON.stringify(answerSpy.signalArguments[i][0]) === JSON.stringify([canon]))
                ++n
        return n
    }
    // The page up and the worker's own answer taken, so nothing lands later over what a test does.
    function openPage() {
        answerSpy.clear()
        win.screen = "wall"
        win.openWork(tile(), "Test Composer")
        tryVerify(function() { return page() !== null }, 3000, "the page was loaded")
        tryVerify(function() { return answers() > 0 && !page().loading }, 5000, "the worker answered")
        wait(50)
        return page()
    }
    function closePage() {
        if (win.workPage !== null)
            win.workPage = null
        tryVerify(function() { return page() === null })
    }
    function lineTexts() {
        return findAll(part("workTable"), "nameText", []).map(function(t) { return t.text })
    }
    function cellsOf(line) {
        return findAll(line, "partCellText", []).map(function(t) {
            var p = page()
            var mark = Qt.colorEqual(t.color, win.gold) ? "+" : Qt.colorEqual(t.color, p.slow) ? "-"
                     : Qt.colorEqual(t.color, Pal.grey04) ? "." : ""
            return t.text + mark
        })
    }
    function dotOf(name) {
        var cells = findAll(part("workTable"), "nameCell", [])
        for (var i = 0; i < cells.length; ++i)
            if (find(cells[i], "nameText").text.indexOf(name) === 0)
                return find(cells[i], "pickDot")
        return null
    }
    // Scrolled near the top first: what lies under the table may be past the bottom of the screen.
    function reveal(item) {
        var f = part("workFlick")
        var y = item.mapToItem(f.contentItem, 0, 0).y
        f.contentY = Math.max(0, Math.min(y - 60, f.contentHeight - f.height))
        wait(30)
    }
    function click(item) {
        reveal(item)
        mouseClick(item)
    }
    function rowOf(name) {
        var rows = findAll(page(), "perfRow", [])
        for (var i = 0; i < rows.length; ++i)
            if (find(rows[i], "rowPerformer").text === name)
                return rows[i]
        return null
    }

    function initTestCase() {
        helpers.installRunLog()
        // Run on its own, the page needs a library with a folder for the wall to show at all.
        if (library.folders.length === 0) {
            verify(helpers.makeMusic())
            library.addFolder(helpers.music)
            tryVerify(function() { return library.folders.length > 0 }, 5000)
        }
        ann = helpers.addPerformance("Ann Quartet 1960", "Test Composer; Ann Quartet", 1960, [600, 480, 300, 420])
        bo = helpers.addPerformance("Bo Trio 1985", "Bo Trio", 1985, [540, 480, 330, 390])
        cy = helpers.addPerformance("Cy Ensemble 2001", "Cy Ensemble", 2001, [630, 450, 400])
        dee = helpers.addPerformance("Dee Sampler", "Dee Players", 1999, [200, 130, 180])
        verify(ann !== "" && bo !== "" && cy !== "" && dee !== "", "the records were written")
        // Cy's record holds every part by the album database's count but plays no third part.
        verify(helpers.writeWork(canon, "Sonata in Four Parts", partTitles,
                                 [{ path: ann, parts: [1, 2, 3, 4] }, { path: bo, parts: [1, 2, 3, 4] },
                                  { path: cy, parts: [1, 2, 4], here: 4 }, { path: dee, parts: [0, 2, 0] }]),
               "the work and its performances were written")
        // A search or artist kept by an earlier window would be typed again and close the page.
        library.setUiVar("searchQuery", "")
        library.setUiVar("artistFilter", "")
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
    function cleanup() {
        closePage()
        if (comparison.phase !== "idle")
            comparison.stop()
        comparison.reset()
        engine.reset()
    }

    // The heading and the table over the real answer: the complete readings only, each column's
    // fastest gold and slowest red, ties marked twice, a missing part a grey dot that is never ranked.
    function test_partsTable() {
        var p = openPage()
        compare(part("workBack").text, "‹  Test Composer")
        compare(part("workComposer").text, "Test Composer", "the title already holds the catalogue number")
        compare(part("workTitle").text, "Sonata in Four Parts, Op.\u00a07")
        compare(part("workCount").text, "4 performances  ·  3 complete")
        verify(!part("workLoading").visible)
        compare(p.parts.map(function(c) { return c.title }), partTitles)

        compare(lineTexts(), ["Ann Quartet  1960", "Bo Trio  1985", "Cy Ensemble  2001"],
                "by year, the composer taken out of the credit, the compilation left out")
        var lines = findAll(part("workTable"), "tableLine", [])
        compare(lines.length, 3)
        compare(cellsOf(lines[0]), ["10:00", "8:00-", "5:00+", "7:00-"])
        compare(cellsOf(lines[1]), ["9:00+", "8:00-", "5:30-", "6:30+"])
        compare(cellsOf(lines[2]), ["10:30-", "7:30+", "·.", "6:40"])

        // The order moves the table's lines and both lists.
        var tabs = findAll(part("workOrder"), "workOrderTab", [])
        compare(tabs.map(function(t) { return t.text }), ["Year", "Fastest", "Slowest"])
        mouseClick(tabs[1])
        compare(p.order, "fastest")
        compare(lineTexts(), ["Cy Ensemble  2001", "Bo Trio  1985", "Ann Quartet  1960"])
        mouseClick(tabs[2])
        compare(lineTexts(), ["Ann Quartet  1960", "Bo Trio  1985", "Cy Ensemble  2001"])

        // The compilation stands apart with the part it holds and its own circle.
        verify(shown(part("workElsewhereHead")))
        var dee = rowOf("Dee Players")
        verify(dee !== null)
        compare(find(dee, "rowEnd").text, "II. Adagio")
        compare(find(dee, "rowAlbum").text, "Dee Sampler  ·  1999")
        verify(shown(find(dee, "rowDot")))
        verify(!shown(find(rowOf("Bo Trio"), "rowDot")), "complete readings are picked in the table")
        compare(find(rowOf("Bo Trio"), "rowEnd").text, "29:00")

        // A work of many parts scrolls its columns sideways with Shift and the wheel, never past
        // either end.
        var more = p.parts.slice()
        for (var k = 0; k < 12; ++k)
            more.push({ key: 9200 + k, title: "", of: "" })
        p.parts = more
        var cols = part("tableColumns")
        tryVerify(function() { return cols.contentWidth > cols.width + 100 }, 2000, "the columns overflow")
        var most = cols.contentWidth - cols.width
        reveal(cols)
        compare(cols.contentX, 0)
        mouseWheel(cols, 10, 10, 0, -120, Qt.NoButton, Qt.NoModifier)
        compare(cols.contentX, 0, "the plain wheel is the page's")
        mouseWheel(cols, 10, 10, 0, -120, Qt.NoButton, Qt.ShiftModifier)
        compare(cols.contentX, 120)
        mouseWheel(cols, 10, 10, 0, -1200, Qt.NoButton, Qt.ShiftModifier)
        compare(cols.contentX, most)
        mouseWheel(cols, 10, 10, 0, 2400, Qt.NoButton, Qt.ShiftModifier)
        compare(cols.contentX, 0)
    }

    // Picking in the table and in the rows, the chips of the shared parts, the button's refusals,
    // and the comparison started as the session's performance comparison; then its box.
    function test_compareLine() {
        var p = openPage()
        compare(part("cmpPrompt").text, "Pick two performances with the circles to compare them, part by part.")
        verify(!part("cmpButton").visible)
        mouseClick(dotOf("Ann"))
        compare(p.letterOf(p.pickA), "A")
        compare(part("cmpPrompt").text, "Pick one more.")
        mouseClick(dotOf("Cy"))
        compare(part("cmpPrompt").text, "Choose the part:")
        compare(findAll(part("cmpChips"), "partChip", []).map(function(c) { return find(c, "chipT").text }),
                ["I. Allegro", "II. Adagio", "IV. Finale"])
        compare(part("cmpGo").text, "Compare “I. Allegro”  ›")

        // The header of a part Cy lacks is chosen: the button says so and starts nothing.
        var heads = findAll(part("workTable"), "partHeadText", [])
        mouseClick(heads[2])
        compare(p.partCol, 2)
        verify(heads[2].font.underline, "the chosen part is marked while A is picked")
        compare(part("cmpGo").text, "This part is missing in one of them")
        click(part("cmpButton"))
        compare(comparison.calls.indexOf("start"), -1)

        // Lengths more than three times apart: the compilation's 2:10 of the Adagio against 8:00.
        mouseClick(dotOf("Cy"))
        compare(p.pickB, null)
        click(find(rowOf("Dee Players"), "rowDot"))
        compare(p.partCol, 1, "the first part both hold")
        compare(part("cmpGo").text, "Too different in length to compare (8:00 and 2:10)")
        click(part("cmpButton"))
        compare(comparison.calls.indexOf("start"), -1)

        // Ann against Bo on the Adagio.
        click(find(rowOf("Dee Players"), "rowDot"))
        mouseClick(dotOf("Bo"))
        var chips = findAll(part("cmpChips"), "partChip", [])
        compare(chips.length, 4)
        click(chips[1])
        compare(part("cmpGo").text, "Compare “II. Adagio”  ›")
        click(part("cmpButton"))
        var s = comparison.lastStart
        compare(s.picks.length, 2)
        compare(s.picks[0].dir, paths.key(ann))
        compare(s.picks[0].track, 1)
        compare(s.picks[0].perf, true)
        compare(s.picks[0].name, "Ann Quartet 1960")
        compare(s.picks[1].dir, paths.key(bo))
        compare(s.picks[1].label, "Bo Trio")
        compare([s.pageDir, s.track, s.atMs, s.liveTrack, s.song, s.ownerKind, s.ownerId, s.ownerName, s.force],
                [paths.key(ann), 1, 0, -1, "II. Adagio", "desktop", "desktop", "This computer", true])

        tryVerify(function() { return shown(part("cmpBox")) })
        verify(!part("cmpPrompt").visible, "the line gives way to the box")
        verify(shown(part("cmpPreparing")))
        verify(findAll(part("cmpBox"), "abTile", []).length === 0)
        comparison.reachReady()
        tryVerify(function() { return findAll(part("cmpBox"), "abTile", []).length === 2 })
        compare(part("cmpHead").text, "Compare · II. Adagio")
        var tiles = findAll(part("cmpBox"), "abTile", [])
        compare(find(tiles[0], "abName").text, "Ann Quartet 1960")
        compare(find(tiles[0], "abLength").text, "8:00  ·  playing")
        compare(find(tiles[1], "abLength").text, "8:00")
        compare(part("cmpLevel").text, "The quiet one untouched  ⌄")

        // The keys switch the take; the tiles follow the session.
        win.requestActivate()
        tryVerify(function() { return win.active }, 3000, "the keys go to the window")
        comparison.calls = []
        keyClick(Qt.Key_2)
        tryCompare(comparison, "selected", 1)
        keyClick(Qt.Key_Left)
        tryCompare(comparison, "selected", 0)
        compare(comparison.calls, ["press 1", "press 0"])
        tiles = findAll(part("cmpBox"), "abTile", [])
        compare(tiles.length, 2)
        click(tiles[1])
        tryCompare(comparison, "selected", 1)
        compare(comparison.calls, ["press 1", "press 0", "press 1"], "the tile's own press")
        tiles = findAll(part("cmpBox"), "abTile", [])
        tryCompare(find(tiles[1], "abLength"), "text", "8:00  ·  playing")

        // Stopped: the line comes back with the same picks.
        click(part("cmpStop"))
        tryVerify(function() { return !part("cmpBox").visible })
        verify(!p.mine)
        compare(part("cmpGo").text, "Compare “II. Adagio”  ›")
        compare(p.letterOf(p.pickB), "B")
    }

    // Records that go from the library while the page is open: an answer naming them drops them
    // without a word; closing the page stops its comparison; opened again, only what is left shows.
    function test_performancesVanish() {
        var p = openPage()
        mouseClick(dotOf("Ann"))
        mouseClick(dotOf("Bo"))
        click(part("cmpButton"))
        tryVerify(function() { return shown(part("cmpBox")) })
        var stops = comparison.stops

        helpers.dropRecords([bo, cy])
        var kept = answerSpy.signalArguments[answerSpy.count - 1][1]
        library.worksPerformancesReady([canon], kept)
        compare(p.rows.length, 2)
        compare(part("workCount").text, "2 performances  ·  1 complete")
        verify(!part("workTable").visible, "one complete reading makes no table")

        closePage()
        compare(comparison.stops, stops + 1, "the page's comparison stopped with the page")
        compare(comparison.phase, "idle")
        p = openPage()
        compare(p.rows.length, 2)
        compare(part("workCount").text, "2 performances  ·  1 complete")
        verify(shown(find(rowOf("Ann Quartet"), "rowDot")), "without a table the complete row carries its circle")
        click(find(rowOf("Ann Quartet"), "rowDot"))
        click(find(rowOf("Dee Players"), "rowDot"))
        compare(part("cmpPrompt").text, "Choose the part:")
        verify(!part("cmpChips").visible, "one shared part needs no chips")
        closePage()

        // Back for the other tests.
        bo = helpers.addPerformance("Bo Trio 1985", "Bo Trio", 1985, [540, 480, 330, 390])
        cy = helpers.addPerformance("Cy Ensemble 2001", "Cy Ensemble", 2001, [630, 450, 400])
        verify(helpers.writeWork(canon, "Sonata in Four Parts", partTitles,
                                 [{ path: ann, parts: [1, 2, 3, 4] }, { path: bo, parts: [1, 2, 3, 4] },
                                  { path: cy, parts: [1, 2, 4], here: 4 }, { path: dee, parts: [0, 2, 0] }]))
    }

    // A catalogue abbreviation keeps its number on its line; anything else is left as typed.
    function test_titleKeepsCatalogueNumbers_data() {
        return [
            { tag: "Op. and a number", title: "Etude, Op. 10", want: "Etude, Op.\u00a010" },
            { tag: "BWV", title: "Partita BWV 1003", want: "Partita BWV\u00a01003" },
            { tag: "a roman number", title: "Book No. IV and K. 331", want: "Book No.\u00a0IV and K.\u00a0331" },
            { tag: "D without its dot", title: "Sonata D 960", want: "Sonata D\u00a0960" },
            { tag: "no blank to replace", title: "Etude Op.10", want: "Etude Op.10" },
            { tag: "a lower-case word after the blank", title: "Op. in one", want: "Op. in one" },
            { tag: "inside a word", title: "RAD 5", want: "RAD 5" }
        ]
    }
    function test_titleKeepsCatalogueNumbers(data) {
        compare(Wm.keepCatalogueNumbers(data.title), data.want)
    }

    // The credit without its pieces that name the composer, unless nothing else is left.
    function test_performerWithoutComposer_data() {
        return [
            { tag: "composer and pianist", artist: "J. S. Bach; Glenn Gould", composer: "Johann Sebastian Bach", want: "Glenn Gould" },
            { tag: "only the composer", artist: "Bach", composer: "J. S. Bach", want: "Bach" },
            { tag: "no composer", artist: "Bach; Gould", composer: "  ", want: "Bach; Gould" },
            { tag: "case and blanks around the separators", artist: "BACH ;  Ann  ; Bo", composer: "bach", want: "Ann; Bo" },
            { tag: "no credit", artist: undefined, composer: "Bach", want: "" }
        ]
    }
    function test_performerWithoutComposer(data) {
        compare(Wm.performer(data.artist, data.composer), data.want)
    }

    // Unknown lengths come last both ways, unknown years last by year.
    function test_orders_data() {
        var rows = [{ dir: "a", complete: true, secs: 0, year: 1990 }, { dir: "b", complete: true, secs: 300, year: 0 },
                    { dir: "c", complete: true, secs: 200, year: 1970 }, { dir: "d", complete: false, secs: 100, year: 1960 }]
        return [
            { tag: "year", rows: rows, order: "year", want: "c a b" },
            { tag: "fastest", rows: rows, order: "fastest", want: "c b a" },
            { tag: "slowest", rows: rows, order: "slowest", want: "b c a" }
        ]
    }
    function test_orders(data) {
        compare(Wm.sortedRecords(data.rows, true, data.order).map(function(r) { return r.dir }).join(" "), data.want)
        compare(Wm.sortedRecords(data.rows, false, data.order).length, 1)
    }

    // A part title cut in its header shows whole in the tooltip, markup as typed; a title that
    // fits shows none.
    function test_headerTooltip() {
        var p = openPage()
        var marked = "<img src=\"nowhere.png\"> An uncommonly long title for one movement of this sonata"
        var v = answerSpy.signalArguments[answerSpy.count - 1][1]
        var parts = v.parts.slice()
        parts[0] = { key: parts[0].key, title: marked, of: "" }
        library.worksPerformancesReady([canon], { rows: v.rows, parts: parts, works: 1 })
        var heads = findAll(part("workTable"), "partHeadText", [])
        verify(heads[0].truncated)
        compare(heads[0].textFormat, Text.PlainText)
        reveal(heads[0])
        mouseMove(heads[3])
        wait(700)
        verify(!p.tip.visible, "a title that fits")
        mouseMove(heads[0])
        tryVerify(function() { return p.tip.visible }, 2000)
        compare(p.tip.text, marked)
        compare(p.tip.contentItem.textFormat, Text.PlainText)
        mouseMove(part("workTitle"))
        tryVerify(function() { return !p.tip.visible })
    }

    // Picking by folder: a record shown twice is one pick; A let go makes B the new A; a third
    // record replaces B; the chosen part moves only when the pair does not share it.
    function test_picking() {
        var p = openPage()
        var ann2 = Object.assign({}, p.rows.filter(function(r) { return r.dir === paths.key(ann) })[0])
        var annRec = p.rows.filter(function(r) { return r.dir === paths.key(ann) })[0]
        var boRec = p.rows.filter(function(r) { return r.dir === paths.key(bo) })[0]
        var cyRec = p.rows.filter(function(r) { return r.dir === paths.key(cy) })[0]
        p.partCol = 3
        p.togglePick(annRec)
        compare(p.letterOf(ann2), "A", "the same folder is the same pick")
        p.togglePick(cyRec)
        compare(p.partCol, 3, "both hold the fourth part")
        p.togglePick(boRec)
        compare(p.letterOf(boRec), "B")
        compare(p.letterOf(cyRec), "")
        p.togglePick(ann2)
        compare(p.letterOf(boRec), "A")
        compare(p.pickB, null)
        compare(p.sharedParts(), [])
        p.togglePick(cyRec)
        compare(p.sharedParts(), [0, 1, 3])
        p.partCol = 2
        verify(!p.canStart, "Cy's record plays no third part")
        p.togglePick(cyRec)
        p.togglePick(cyRec)
        compare(p.partCol, 0, "the chosen part was not shared: the first shared one")
    }

    // The same work sent again keeps the picks and the running comparison; another work stops
    // the comparison, drops the picks and loads again.
    function test_workSentAgain() {
        var p = openPage()
        mouseClick(dotOf("Ann"))
        mouseClick(dotOf("Bo"))
        click(part("cmpButton"))
        tryVerify(function() { return shown(part("cmpBox")) })
        var asked = answerSpy.count
        win.workPage = Object.assign({}, win.workPage, { perfs: 5 })
        compare(page(), p)
        verify(!p.loading)
        compare(p.letterOf(p.pickB), "B")
        compare(comparison.phase, "preparing")

        win.workPage = { title: "Another Work", canons: [canon, 1], composer: "Test Composer" }
        compare(comparison.phase, "idle", "the page's comparison stopped")
        compare(p.pickA, null)
        verify(shown(part("workLoading")))
        tryVerify(function() { return answerSpy.count > asked && !p.loading }, 5000)
        compare(p.rows.filter(function(r) { return r.complete }).length, 0, "no record holds the other work")
        compare(part("workTitle").text, "Another Work")
    }

    // One page at a time; an answer for other works is not taken; the back line and a change of
    // tab close the page; a row opens its record and the page is there again on the way back.
    function test_openingAndClosing() {
        var p = openPage()
        win.openWork({ title: "Another Work", canons: [1] }, "Someone")
        compare(win.workPage.title, "Sonata in Four Parts, Op. 7")
        verify(problemReport.preview().indexOf("[work] ignored a second open while a work page is up: Another Work") >= 0)

        library.worksPerformancesReady([1], { rows: [] })
        compare(p.rows.length, 4, "an answer for other works is ignored")

        mouseClick(dotOf("Bo"))
        mouseClick(rowOf("Bo Trio"))
        compare(win.screen, "nowplaying")
        compare(win.album.title, "Bo Trio 1985")
        verify(!find(win.contentItem, "workLoader").visible)
        win.screen = "wall"
        compare(page(), p, "the same page, kept under the record")
        compare(p.letterOf(p.pickA), "A")

        mouseClick(part("workBack"))
        compare(win.workPage, null)
        tryVerify(function() { return page() === null })

        openPage()
        win.libraryTab = win.libraryTab === "albums" ? "genres" : "albums"
        compare(win.workPage, null)
    }

    // A page over the wall keeps the pointer to itself: a crate of the Genres tab lying beneath is
    // neither hovered nor opened by what happens on the page, whether on a control or on bare page.
    function test_wallBeneathTakesNoTap_data() {
        return [{ tag: "work page, a tab" }, { tag: "box page" }]
    }
    function test_wallBeneathTakesNoTap(data) {
        var work = data.tag !== "box page"
        win.screen = "wall"
        win.genresAsList = false
        win.libraryTab = "genres"
        var grid = find(win.contentItem, "genresGrid")
        tryVerify(function() { return shown(grid) && grid.count > 0 }, 5000, "the Genres tab shows crates")
        win.update(); waitForRendering(win.contentItem)
        var crate = null
        for (var i = 0; i < grid.contentItem.children.length && !crate; ++i) {
            var c = grid.contentItem.children[i]
            if (c.crateKey !== undefined && c.visible && c.width > 0)
                crate = c
        }
        verify(crate !== null, "a crate stands on the wall")
        var p = null
        var at = null
        if (work) {
            p = openPage()
            var tab = findAll(p, "workOrderTab", [])[1]
            at = tab.mapToItem(win.contentItem, tab.width / 2, tab.height / 2)
        } else {
            win.openBox({ path: "/nowhere/The Box", title: "The Box" })
            p = find(win.contentItem, "boxPage")
            verify(p !== null, "the box page was loaded")
            // Low in the crate, clear of the page's back line at its top.
            at = crate.mapToItem(win.contentItem, crate.width / 2, crate.height * 0.8)
        }
        var onCrate = crate.mapFromItem(win.contentItem, at.x, at.y)
        verify(crate.contains(onCrate), "the crate lies under the point")
        var onPage = p.mapFromItem(win.contentItem, at.x, at.y)
        verify(p.contains(onPage), "the point falls on the page")

        mouseMove(win.contentItem, at.x, at.y)
        wait(300)
        compare(find(crate, "mosaic").scale, 1, "the crate beneath shows no hover")
        mouseClick(win.contentItem, at.x, at.y)
        wait(50)
        compare(win.libraryTab, "genres", "the crate beneath opened nothing")
        compare(win.shelfFilter, "")
        verify(!win.pressesHeld)
        if (work) {
            compare(page(), p, "the work page stands")
            compare(p.order, "fastest", "the tab took the tap")
        } else {
            compare(find(win.contentItem, "boxPage"), p, "the box page stands")
        }
        win.boxPage = null
        win.libraryTab = "albums"
    }
}
