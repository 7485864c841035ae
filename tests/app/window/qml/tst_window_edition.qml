import QtQuick
import QtQuick.Window
import QtTest

// The edition of the record on the page, the signs beside it and the which-album door and sheet,
// through the window the program builds, over the library tst_window.qml filled, its records
// identified as releases of the fixture album database.
TestCase {
    id: tc
    name: "WindowEdition"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"
    readonly property string two: helpers.music + "/Bo - Two"
    SignalSpy { id: chosenSpy; target: library; signalName: "editionChosen" }
    SignalSpy { id: whichSpy; target: library; signalName: "whichAlbumReady" }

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
    function page() {
        return find(win.contentItem, "npView")
    }
    function sheet() {
        return page().whichSheet
    }
    // The door's press opens the sheet; on a loaded machine a late re-read of the record may
    // still hold presses, or make the door again, just after the wait: pressed again then.
    function openSheetFromTheDoor(door, sheet) {
        tryVerify(function() {
            if (!sheet.opened)
                mouseClick(find(door, "whichGo"))
            return sheet.opened
        }, 5000, "the sheet opened from the door")
    }
    function sheetFind(name) {
        return find(sheet().contentItem, name)
    }
    function texts(name) {
        return findAll(sheet().contentItem, name, []).map(function(t) { return t.text })
    }
    // Opens the record and, when it is not the one shown, waits for the worker's own answers, so
    // that none lands later over the answers a test sends.
    SignalSpy { id: editionSpy; target: library; signalName: "editionReady" }
    SignalSpy { id: versionsSpy; target: library; signalName: "versionsReady" }
    SignalSpy { id: worksSpy; target: library; signalName: "workAlbumsReady" }
    // The edition line as read: its blanks before a dot do not break, and read as blanks.
    function shown(t) {
        return t.replace(/\u00a0/g, " ")
    }
    function answered(spy, key) {
        for (var i = 0; i < spy.count; ++i)
            if (spy.signalArguments[i][0] === key)
                return true
        return false
    }
    function openRecord(path) {
        var key = paths.key(path)
        var fresh = win.npPath !== key
        editionSpy.clear()
        versionsSpy.clear()
        worksSpy.clear()
        win.openAlbum(library.albumByDir(path), 0)
        compare(win.screen, "nowplaying")
        // A press right after an opening falls on the window's double-click catcher.
        tryVerify(function() { return !win.pressesHeld }, 2000)
        if (!fresh)
            return
        tryVerify(function() { return answered(editionSpy, key) && answered(versionsSpy, key) && answered(worksSpy, key) },
                  5000, "the worker answered for the record")
        wait(250)
    }
    function withBadge(badge) {
        var copy = Object.assign({}, win.album)
        copy.badge = badge
        win.album = copy
    }

    function initTestCase() {
        helpers.installRunLog()
        verify(library.albumByDir(one).title === "One", "the window tests left their library")
        verify(helpers.identify(one, helpers.peopleRelease(7140)), "One is identified as Edition Full")
        verify(helpers.identify(two, helpers.peopleRelease(7130)), "Two is identified as Four People")
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.width = 1200
        win.height = 900
        win.visible = true
        win.update(); waitForRendering(win.contentItem)
    }
    function cleanupTestCase() {
        helpers.forget([one, two])
        if (win) {
            win.destroy()
            win = null
        }
    }
    function cleanup() {
        engine.reset()
        if (sheet().opened)
            sheet().close()
        win.width = 1200
        win.height = 900
    }

    // The edition line, the card's texts and the versions list's heading, for every kind of answer.
    function test_editionWording_data() {
        return [
            { tag: "single edition, all five", badge: "44.1kHz",
              info: { gid: "g", label: "Birch", catno: "B-1", year: "1999", format: "CD", country: "GB" },
              line: "Birch  ·  B-1  ·  1999  ·  CD  ·  GB", detail: "Birch · B-1 · 1999 · CD · GB", yours: "",
              heading: "Birch  ·  B-1  ·  1999  ·  CD  ·  GB" },
            { tag: "no format: the badge's word", badge: "44.1kHz",
              info: { gid: "g", label: "Birch", catno: "B-1", year: "1999", country: "GB" },
              line: "Birch  ·  B-1  ·  1999  ·  CD  ·  GB", detail: "Birch · B-1 · 1999 · CD · GB", yours: "",
              heading: "Birch  ·  B-1  ·  1999  ·  CD  ·  GB" },
            { tag: "no label, number or year", badge: "", info: { gid: "g", format: "Vinyl", country: "DE" },
              line: "Vinyl  ·  DE  ·  edition not listed", detail: "Vinyl · DE", yours: "",
              heading: "Vinyl  ·  DE  ·  edition not listed" },
            { tag: "neither format word nor country", badge: "", info: { gid: "g" },
              line: "edition not listed", detail: "", yours: "", heading: "edition not listed" },
            { tag: "fourteen editions", badge: "SACD",
              info: { gid: "g", label: "Birch", year: "2003", format: "Hybrid SACD", editions: 14 },
              line: "Hybrid SACD", detail: "Birch · 2003 · Hybrid SACD", yours: "", heading: "Hybrid SACD" },
            { tag: "fourteen editions, no format", badge: "96kHz", info: { gid: "g", editions: 14 },
              line: "Hi-res 96kHz", detail: "Hi-res 96kHz", yours: "", heading: "Hi-res 96kHz" },
            { tag: "a Blu-ray whose medium no edition has", badge: "Blu-ray",
              info: { gid: "g", label: "Birch", catno: "B-1", year: "2010", format: "CD", ourMedium: "Blu-ray",
                      formatUnknown: true },
              line: "Blu-ray", detail: "Birch · B-1 · 2010 · CD", yours: "Blu-ray, this edition couldn't be identified",
              heading: "closest: Birch · B-1 · 2010 · CD" },
            { tag: "a Blu-ray whose medium another edition has", badge: "Blu-ray",
              info: { gid: "g", label: "Birch", year: "2010", format: "CD", ourMedium: "Blu-ray", formatElsewhere: true },
              line: "Blu-ray", detail: "Birch · 2010 · CD", yours: "Blu-ray, shown as another edition",
              heading: "closest: Birch · 2010 · CD" },
            { tag: "elsewhere with nothing to name", badge: "Blu-ray",
              info: { gid: "g", ourMedium: "Blu-ray", formatElsewhere: true },
              line: "Blu-ray", detail: "Blu-ray", yours: "Blu-ray, shown as another edition", heading: "" },
            { tag: "a vinyl transfer says its own word", badge: "96kHz",
              info: { gid: "g", format: "CD", ourMedium: "Vinyl", ourWord: "Vinyl 24/96", formatElsewhere: true },
              line: "Vinyl 24/96", detail: "CD", yours: "Vinyl, shown as another edition", heading: "closest: CD" },
            { tag: "unknown medium tested first", badge: "SACD",
              info: { gid: "g", format: "CD", ourMedium: "SACD", formatUnknown: true, formatElsewhere: true },
              line: "SACD", detail: "CD", yours: "SACD, this edition couldn't be identified", heading: "closest: CD" },
            { tag: "a promotion on two layers", badge: "SACD",
              info: { gid: "g", label: "Birch", format: "Hybrid SACD", status: "Promotion", disamb: "first press", layers: 2 },
              line: "Birch  ·  Hybrid SACD",
              detail: "Birch · Hybrid SACD · Promotion · first press · 2 layers", yours: "",
              heading: "Birch  ·  Hybrid SACD" },
            { tag: "one layer is not said", badge: "CD", info: { gid: "g", label: "Birch", layers: 1 },
              line: "Birch  ·  CD", detail: "Birch · CD", yours: "", heading: "Birch  ·  CD" },
            { tag: "not identified", badge: "CD", info: { state: "maybe", guessTitle: "T", label: "Birch" },
              line: "", detail: "", yours: "", heading: "" },
        ]
    }
    function test_editionWording(data) {
        openRecord(one)
        withBadge(data.badge)
        library.editionReady(paths.key(one), data.info)
        var info = page().editionInfo
        var line = find(win.contentItem, "editionLine")
        compare(shown(line.text), data.line)
        compare(line.visible, data.line !== "")
        compare(info.detail, data.detail)
        compare(info.yours, data.yours)
        compare(info.lineOf(data.info, data.badge, true), data.heading)
    }

    // The signs beside the edition: versions, the box, the other albums with this music; what shows
    // on a compact page, and the room a long edition keeps beside them.
    // Where a long edition wraps: it keeps its room beside the signs and within the head column, a
    // wrapped line never begins with a dot, and once the window widens again it stands on one line.
    function test_editionLineWrapsInPlace_data() {
        return [
            { tag: "1200 x 860 beside a chip", wide: 1200, high: 860, chip: true, wraps: true },
            { tag: "1200 x 860 alone", wide: 1200, high: 860, chip: false, wraps: true },
            { tag: "1000 x 800 beside a chip", wide: 1000, high: 800, chip: true, wraps: false }
        ]
    }
    function test_editionLineWrapsInPlace(data) {
        win.width = data.wide
        win.height = data.high
        openRecord(one)
        tryVerify(function() { return !page().compact })
        var key = paths.key(one)
        var row = find(win.contentItem, "editionRow")
        var line = find(win.contentItem, "editionLine")
        var column = row.parent
        library.versionsReady(key, data.chip ? { badgeKind: "versions", badgeN: 3 } : {})
        library.workAlbumsReady(key, {})
        library.editionReady(key, { gid: "g", state: "sure", label: "Northern Lantern Recordings", catno: "NLR-2008-0417CD",
                                    year: "2008", format: "CD", country: "GB" })
        win.update(); waitForRendering(win.contentItem)
        var chip = find(win.contentItem, "editionChip")
        var room = column.width - (chip.visible ? chip.width + 12 : 0)
        if (data.wraps) {
            verify(line.lineCount > 1, "the long edition wraps at " + data.wide + " px")
            compare(line.width, Math.max(160, room))
        }
        verify(line.width <= Math.max(160, room))
        var right = line.mapToItem(column, line.width, 0).x
        verify(right <= column.width - (chip.visible ? chip.width + 12 : 0) + 0.5, "the text leaves the chip its room")
        verify(line.contentWidth <= line.width + 0.5)
        if (chip.visible)
            verify(chip.mapToItem(column, chip.width, 0).x <= column.width + 0.5, "the chip stays in the column")
        // Where each line begins, as an editor of the same font and width lays the text out; the
        // catalogue number grows a character at a time so that a line ends at every place near a dot.
        var probe = Qt.createQmlObject('import QtQuick; TextEdit { textFormat: TextEdit.PlainText; wrapMode: TextEdit.WordWrap }',
                                       line, "probe")
        for (var k = 0; k < 16; ++k) {
            library.editionReady(key, { gid: "g", state: "sure", label: "Northern Lantern Recordings",
                                        catno: "NLR-" + "0".repeat(k), year: "2008", format: "CD", country: "GB" })
            probe.font = line.font
            probe.width = line.width
            probe.text = line.text
            compare(probe.lineCount, line.lineCount, "the probe lays the text out as the line does")
            for (var i = 0; i < line.text.length; ++i) {
                if (line.text.charAt(i) !== "\u00b7")
                    continue
                var dotAt = probe.positionToRectangle(i)
                verify(dotAt.x > 1, "with a number of " + (4 + k) + " characters the dot at " + i + " begins a line")
            }
        }
        probe.destroy()

        // Short: one line at its own width; squeezed and widened again, one line again.
        library.editionReady(key, { gid: "g", state: "sure", label: "Birch", year: "1999", format: "CD" })
        win.update(); waitForRendering(win.contentItem)
        compare(line.lineCount, 1)
        var natural = line.width
        verify(natural < room)
        library.editionReady(key, { gid: "g", state: "sure", label: "Northern Lantern Recordings", catno: "NLR-2008-0417CD",
                                    year: "2008", format: "CD", country: "GB" })
        library.editionReady(key, { gid: "g", state: "sure", label: "Birch", year: "1999", format: "CD" })
        win.update(); waitForRendering(win.contentItem)
        compare(line.lineCount, 1)
        compare(line.width, natural)
    }

    function test_signsBesideTheEdition() {
        openRecord(one)
        var key = paths.key(one)
        var row = find(win.contentItem, "editionRow")
        var line = find(win.contentItem, "editionLine")
        var versions = find(win.contentItem, "versionsSign")
        var box = find(win.contentItem, "boxSign")
        var others = find(win.contentItem, "othersText")
        library.editionReady(key, { gid: "g", state: "sure", label: "Birch" })
        library.versionsReady(key, {})
        library.workAlbumsReady(key, {})
        verify(row.visible)
        verify(!find(win.contentItem, "editionChip").visible)
        verify(!others.visible)

        library.versionsReady(key, { badgeKind: "versions", badgeN: 3, box: { title: "Box", discs: 18,
                                     cds: [{ n: 6, dir: "x" }, { n: 7, dir: key, here: true }] } })
        compare(versions.text, "3 VERSIONS ↓")
        compare(box.text, "CD 7 OF 18 ↓")
        verify(find(win.contentItem, "boxChip").visible)
        // The versions chip is drawn gold, under its dark letters; the box chip is an outline.
        win.update(); waitForRendering(win.contentItem)
        var shot = grabImage(win.contentItem)
        var at = function(name, x, y) {
            var p = find(win.contentItem, name).mapToItem(win.contentItem, x, y)
            return shot.pixel(Math.round(p.x), Math.round(p.y))
        }
        var fill = at("editionChip", 3, 9)
        verify(fill.r > 0.7 && fill.g > 0.5 && fill.b < 0.6, "the chip's gold fill, not " + fill)
        verify(at("boxChip", 3, 9).r < 0.3, "an outlined chip is not filled")
        // A row whose album has left the library is not counted.
        library.workAlbumsReady(key, { works: 1, rows: [{ dir: paths.key(two), works: 1, parts: 2, complete: true },
                                                        { dir: "/nowhere/at/all", works: 1, parts: 1 }] })
        compare(others.text, "This music on 1 other album ↓")
        compare(page().worksInfo.others.length, 1)
        library.workAlbumsReady(key, { works: 1, rows: [{ dir: paths.key(two), works: 1, parts: 2 },
                                                        { dir: key, works: 1, parts: 1 }] })
        compare(others.text, "This music on 2 other albums ↓")

        // A long edition wraps beside the signs, never narrower than 160 px.
        var longInfo = { gid: "g", label: "A label whose name goes on and on for a very long way indeed", catno: "LONG-0001",
                     year: "1999", format: "CD", country: "GB" }
        library.editionReady(key, longInfo)
        var room = function() {
            var chips = find(win.contentItem, "editionChip"), boxChip = find(win.contentItem, "boxChip")
            return row.parent.width - chips.width - 12 - boxChip.width - 12 - others.width - 12
        }
        tryVerify(function() { return line.width === Math.max(160, room()) })
        verify(line.implicitWidth > line.width)
        // Two thousand characters of label wrap within the column.
        library.editionReady(key, { gid: "g", label: "Label ".repeat(333) + "Re", year: "1999" })
        win.update(); waitForRendering(win.contentItem)
        verify(line.width <= row.parent.width)
        verify(line.lineCount > 10)
        verify(find(win.contentItem, "editionChip").visible)
        win.width = 880
        tryVerify(function() { return page().compact })
        library.editionReady(key, longInfo)
        // Compact: the edition lives in the details card; the signs stay.
        verify(!line.visible)
        verify(row.visible)
        verify(versions.visible)

        library.versionsReady(key, {})
        library.workAlbumsReady(key, {})
        verify(!row.visible, "a compact page of a record without signs has no edition line")
        win.width = 1200
        tryVerify(function() { return !page().compact })
        verify(row.visible)
        verify(line.visible)
        verify(!versions.parent.visible)
    }

    // The door's words and links for each state of the identification, the guess's year left out
    // where there is none.
    function test_whichDoor_data() {
        return [
            { tag: "sure, not chosen", info: { gid: "g", state: "sure" }, shown: false },
            { tag: "no answer yet", info: {}, shown: false },
            { tag: "maybe with a guess", info: { state: "maybe", guessTitle: "Night Lanterns", guessArtist: "Mira Okafor",
                                                 guessYear: "2004" },
              shown: true, text: "Not sure which album this is  ·  best guess: Night Lanterns - Mira Okafor · 2004",
              go: "Which album is this? ›", undo: false },
            { tag: "maybe, guess of year 0", info: { state: "maybe", guessTitle: "Night Lanterns", guessArtist: "Mira Okafor",
                                                     guessYear: "0" },
              shown: true, text: "Not sure which album this is  ·  best guess: Night Lanterns - Mira Okafor",
              go: "Which album is this? ›", undo: false },
            { tag: "maybe without a guess", info: { state: "maybe" }, shown: true, text: "Not sure which album this is",
              go: "Which album is this? ›", undo: false },
            { tag: "none", info: { state: "none" }, shown: true, text: "This album couldn't be identified",
              go: "Which album is this? ›", undo: false },
            { tag: "left unknown", info: { state: "none", chosen: "-" }, shown: true, text: "You left this album unknown",
              go: "Change ›", undo: true },
            { tag: "chosen, sure", info: { gid: "g", state: "sure", chosen: "g" }, shown: true, text: "You chose this edition",
              go: "Change ›", undo: true },
        ]
    }
    function test_whichDoor(data) {
        openRecord(one)
        library.editionReady(paths.key(one), data.info)
        var door = find(win.contentItem, "whichDoor")
        compare(door.visible, data.shown)
        if (!data.shown)
            return
        compare(find(door, "whichText").text, data.text)
        compare(find(door, "whichGo").text, data.go)
        compare(find(door, "whichUndo").visible, data.undo)
    }

    // In a narrow column the door's links move under its text, which never runs out of the column.
    function test_whichDoorInANarrowColumn() {
        win.width = 880
        openRecord(one)
        library.editionReady(paths.key(one), { state: "maybe", guessTitle: "A title long enough to fill the column twice over",
                                               guessArtist: "An artist of many names and more", guessYear: "2004" })
        var door = find(win.contentItem, "whichDoor")
        var text = find(door, "whichText")
        var go = find(door, "whichGo")
        win.update(); waitForRendering(win.contentItem)
        verify(text.width <= door.width)
        verify(text.lineCount > 1)
        verify(go.y > text.y, "the link moved to a line of its own")
        verify(go.x + go.width <= door.width)
    }

    // The sheet from the door: the worker's own answer, then one the test sends, opened on its first
    // album; a pick stores the choice and the page follows; Undo takes it back.
    function test_whichSheetChoosesAndUndoes() {
        openRecord(one)
        var key = paths.key(one)
        var info = page().editionInfo
        library.editionReady(key, { state: "maybe", guessTitle: "Edition Full", guessArtist: "Rhea Solano" })
        // The page's copy of the record is stale; the choice reads it again.
        var stale = Object.assign({}, win.album)
        stale.title = "Stale copy"
        stale.tracklist = []
        win.album = stale
        sleeves.artArrived(key, "file:///covers/early.jpg")
        verify(win.album.cover !== "file:///covers/early.jpg", "no refresh is owed before a choice")
        // The record sounds, under its stale name too.
        win.playTrack(0)
        compare(win.npAlbum.title, "Stale copy")
        whichSpy.clear()
        mouseClick(find(win.contentItem, "whichGo"))
        var s = sheet()
        tryVerify(function() { return s.opened })
        verify(page().sheetOpen)
        verify(!find(win.contentItem, "trackList").enabled, "the page behind the sheet takes no taps")
        verify(!findRail().enabled, "nor does the rail")
        compare(s.dir, key)
        tryVerify(function() { return whichSpy.count > 0 && !s.asking }, 5000, "the worker answered")
        compare(sheetFind("whichIntro").text, "We look for albums with 2 tracks whose lengths fit yours. Pick one, or search.")

        var eds = []
        for (var i = 0; i < 7; ++i)
            eds.push({ gid: "e" + i, format: "CD", year: String(2000 + i), tracks: 2, worst: i, same: true })
        eds[0].gid = helpers.peopleRelease(7141)
        library.whichAlbumReady(key, { tracks: 2, medium: "CD", guess: { status: "MB_MAYBE" },
                                       albums: [{ album: 11, title: "Edition Bare", artist: "Rhea Solano", guess: true,
                                                  libraryWorst: -1, best: 0, editions: eds }] })
        compare(s.selected, 11)
        compare(findAll(s.contentItem, "whichThisOne", []).length, 5)
        var more = sheetFind("whichMore")
        win.update(); waitForRendering(win.contentItem)
        verify(more.visible)
        compare(more.text, "+ 2 more editions")
        mouseClick(more)
        compare(findAll(s.contentItem, "whichThisOne", []).length, 7)
        verify(!more.visible)

        chosenSpy.clear()
        win.update(); waitForRendering(win.contentItem)
        mouseClick(find(find(s.contentItem, "whichEdition-0"), "whichThisOne"))
        tryVerify(function() { return !s.visible })
        tryVerify(function() { return chosenSpy.count === 1 }, 5000)
        compare(chosenSpy.signalArguments[0][0], key)
        compare(chosenSpy.signalArguments[0][1], true)
        verify(findRail().enabled)
        verify(find(win.contentItem, "trackList").enabled)
        // Read again at once: the title and the tracks as the library keeps them, and the name of
        // the record sounding.
        compare(win.album.title, "One")
        compare(win.npAlbum.title, "One")
        compare(win.album.tracklist.length, 2)
        verify(info.refreshOwed)
        tryCompare(info, "chosen", helpers.peopleRelease(7141), 5000)
        var door = find(win.contentItem, "whichDoor")
        verify(door.visible)
        compare(find(door, "whichText").text, "You chose this edition")
        compare(find(door, "whichGo").text, "Change ›")
        compare(shown(find(win.contentItem, "editionLine").text), "2001  ·  CD")

        // Later news of the record reads it again while the choice is owed a refresh, and its new
        // sleeve replaces the old one; a sleeve for another folder does not.
        win.album = stale
        library.shelvesChanged()
        compare(win.album.title, "One")
        sleeves.artArrived(paths.key(two), "file:///covers/other.jpg")
        verify(win.album.cover !== "file:///covers/other.jpg")
        sleeves.artArrived(key, "file:///covers/new.jpg")
        compare(win.album.cover, "file:///covers/new.jpg")
        compare(win.npPath, key)

        chosenSpy.clear()
        editionSpy.clear()
        // The door's row is laid out at the next frame: clicked before it, Undo may still stand where
        // another of its words stands now.
        waitForItemPolished(door)
        var u = find(door, "whichUndo")
        mouseClick(u)
        tryVerify(function() { return chosenSpy.count === 1 }, 5000)
        tryCompare(info, "state_", "", 5000)
        verify(!door.visible, "with the choice taken back the folder has no identity, and the door is silent")
        compare(info.chosen, "")
        // The librarian identifies the record again and says so: the page asks for its edition, and
        // the line comes back under the artist.
        tryVerify(function() { return answered(editionSpy, key) }, 5000, "the worker answered the undo")
        verify(helpers.identify(one, helpers.peopleRelease(7141)))
        editionSpy.clear()
        library.shelvesChanged()
        tryVerify(function() { return answered(editionSpy, key) }, 5000, "the edition is asked again")
        tryCompare(info, "state_", "sure", 5000)
        var back = find(win.contentItem, "editionLine")
        tryVerify(function() { return back.visible && back.text !== "" }, 5000, "the edition line is back")
        compare(shown(back.text), "2001  ·  CD")
        verify(back.height > 0 && back.width > 0)

        // None of these. (The undo read the record again and asked for its edition: the answer
        // given here must come after the worker's; and a press within the double-click interval
        // of the re-read falls on the window's catcher.)
        tryVerify(function() { return answered(editionSpy, key) }, 5000, "the worker answered after the undo")
        library.editionReady(key, { state: "none" })
        tryVerify(function() { return !win.pressesHeld }, 2000)
        openSheetFromTheDoor(door, s)
        chosenSpy.clear()
        mouseClick(sheetFind("whichNone"))
        tryVerify(function() { return chosenSpy.count === 1 }, 5000)
        tryCompare(info, "chosen", "-", 5000)
        compare(find(door, "whichText").text, "You left this album unknown")
        verify(find(door, "whichUndo").visible)
        chosenSpy.clear()
        editionSpy.clear()
        mouseClick(find(door, "whichUndo"))
        tryVerify(function() { return chosenSpy.count === 1 }, 5000)
        tryCompare(info, "chosen", "", 5000)

        // Escape closes the sheet and stores nothing. (The undo read the record again, as above.)
        tryVerify(function() { return answered(editionSpy, key) }, 5000, "the worker answered after the second undo")
        library.editionReady(key, { state: "none" })
        tryVerify(function() { return !win.pressesHeld }, 2000)
        openSheetFromTheDoor(door, s)
        chosenSpy.clear()
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !s.visible })
        wait(100)
        compare(chosenSpy.count, 0)
        verify(helpers.identify(one, helpers.peopleRelease(7140)))
    }
    function findRail() {
        return find(win.contentItem, "rail-Genres")
    }

    // A press beside the open sheet closes it and stores nothing; once it is gone the page takes
    // its taps again.
    function test_pressBesideTheSheet() {
        openRecord(one)
        var row = find(win.contentItem, "trackRow-1")
        var plays = function() { return engine.calls.filter(function(c) { return c.indexOf("play") === 0 }).length }
        sheet().openFor(paths.key(one))
        tryVerify(function() { return sheet().opened })
        win.update(); waitForRendering(win.contentItem)
        engine.reset()
        chosenSpy.clear()
        // The row's right end, beside the sheet.
        mouseClick(row, row.width - 30, row.height / 2)
        tryVerify(function() { return !sheet().visible })
        wait(50)
        compare(plays(), 0)
        compare(chosenSpy.count, 0)
        verify(find(win.contentItem, "trackList").enabled)
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        mouseClick(row, row.width - 30, row.height / 2)
        tryVerify(function() { return plays() > 0 }, 2000)
        compare(win.currentTrack, 1)
    }

    // The sheet's questions: a second folder shows nothing of the first, an answer to an earlier
    // search text is dropped, an empty search asks as with no text.
    function test_whichSheetQuestions() {
        openRecord(one)
        var s = sheet()
        s.openFor(paths.key(one))
        tryVerify(function() { return !s.asking }, 5000)
        library.whichAlbumReady(paths.key(one), { tracks: 2, albums: [{ album: 1, title: "First", artist: "A", editions: [] }] })
        compare(texts("whichCardTitle"), ["First - A"])
        s.openFor(paths.key(two))
        compare(texts("whichCardTitle"), [])
        compare(sheetFind("whichSearch").text, "")
        verify(sheetFind("whichLooking").visible)
        compare(sheetFind("whichIntro").text, "Pick one, or search.")
        // An answer for the folder before is not this one's.
        library.whichAlbumReady(paths.key(one), { tracks: 2, albums: [{ album: 1, title: "First", artist: "A" }] })
        verify(s.asking)
        tryVerify(function() { return !s.asking }, 5000)

        var field = sheetFind("whichSearch")
        field.forceActiveFocus()
        keyClick("a"); keyClick("b"); keyClick("c")
        tryVerify(function() { return s.askedText === "abc" }, 2000, "the search went out after the pause")
        // The answer to abc finishing after abcd was asked.
        field.text = "abcd"
        s.ask()
        library.whichAlbumReady(paths.key(two), { query: "abc", albums: [{ album: 5, title: "Old", artist: "A" }] })
        verify(s.asking, "the answer to an earlier text is dropped")
        verify(sheetFind("whichLooking").visible)
        compare(texts("whichCardTitle"), [])
        library.whichAlbumReady(paths.key(two), { query: "abcd", albums: [{ album: 6, title: "New", artist: "A" }] })
        verify(!s.asking)
        compare(texts("whichCardTitle"), ["New - A"])
        // Blanks only: asked as with no text, and the next answer is taken whatever its query.
        field.text = "   "
        keyClick(Qt.Key_Return)
        compare(s.askedText, "")
        library.whichAlbumReady(paths.key(two), { query: "Bo Two", albums: [] })
        verify(!s.asking)
        verify(sheetFind("whichNothing").visible)
        s.close()
    }

    // The cards: their group headings where holding changes, their facts, the open one alone.
    function test_whichSheetCards() {
        openRecord(one)
        var s = sheet()
        s.openFor(paths.key(one))
        tryVerify(function() { return !s.asking }, 5000)
        var ed = function(n) { var l = []; for (var i = 0; i < n; ++i) l.push({ gid: "x" + i }); return l }
        library.whichAlbumReady(paths.key(one), { tracks: 12, medium: "CD", albums: [
            { album: 1, title: "Held", artist: "A", libraryBadge: "SACD", libraryWorst: 0, best: 0, editions: ed(3) },
            { album: 2, title: "Held Near", artist: "A", libraryBadge: "44.1kHz", libraryWorst: 2, best: 2, editions: ed(1) },
            { album: 3, title: "Far", artist: "B", libraryWorst: -1, best: 31, editions: ed(1) },
            { album: 4, title: "Guessed", artist: "C", libraryWorst: -1, best: -1, guess: true, editions: ed(2) },
            { album: 5, title: "Close", artist: "D", best: 3, editions: [] }] })
        compare(texts("whichCardFacts"), ["you have it as SACD · same lengths · 3 editions",
                                          "you have it as CD · lengths within 2 s · 1 edition",
                                          "lengths don't fit · 1 edition", "what we guessed · 2 editions",
                                          "closest edition: lengths within 3 s · 0 editions"])
        compare(texts("whichGroup"), ["IN YOUR LIBRARY, SAME LENGTHS", "ALBUMS THAT MAY FIT"])
        compare(s.selected, 1)
        var cards = findAll(s.contentItem, "whichCard", [])
        win.update(); waitForRendering(win.contentItem)
        mouseClick(cards[2])
        compare(s.selected, 3)
        win.update(); waitForRendering(win.contentItem)
        mouseClick(cards[2])
        compare(s.selected, -1)
        library.whichAlbumReady(paths.key(one), { albums: [{ album: 3, title: "Far ".repeat(500), artist: "B", best: 31 }] })
        compare(texts("whichGroup"), ["ALBUMS THAT MAY FIT"])
        // A title of two thousand characters stays on its line.
        win.update(); waitForRendering(win.contentItem)
        var title = sheetFind("whichCardTitle")
        verify(title.truncated)
        compare(title.width, findAll(s.contentItem, "whichCard", [])[0].width - 24)
        verify(s.width <= 620)
        s.close()
    }

    // An edition's own line and notes.
    function test_whichSheetEditionTexts_data() {
        return [
            { tag: "more tracks than yours", e: { tracks: 13, worst: 0 }, medium: "", lengths: "13 tracks, you have 12" },
            { tag: "lengths unknown", e: { tracks: 12, worst: -1 }, medium: "", lengths: "lengths unknown" },
            { tag: "lengths off", e: { tracks: 12, worst: 31 }, medium: "", lengths: "lengths don't fit" },
            { tag: "same lengths", e: { tracks: 12, worst: 0 }, medium: "", lengths: "same lengths" },
            { tag: "close lengths", e: { tracks: 12, worst: 3 }, medium: "", lengths: "lengths: within 3 s" },
            { tag: "no medium, no note", e: { format: "Vinyl", worst: 0 }, medium: "", note: "" },
            { tag: "same format", e: { format: "CD", same: true, worst: 0 }, medium: "CD", note: "same format as yours" },
            { tag: "another format", e: { format: "Vinyl", worst: 0 }, medium: "CD", note: "Vinyl, not CD" },
            { tag: "no format", e: { worst: 0 }, medium: "CD", note: "not CD" },
            { tag: "the line, format first", e: { format: "CD", label: "Birch", catno: "B-1", year: "1999", country: "GB", tracks: 12 },
              medium: "", line: "CD · Birch · B-1 · 1999 · GB · 12 tracks" },
            { tag: "the line without gaps", e: { label: "Birch", catno: "", year: "1999" }, medium: "", line: "Birch · 1999" },
        ]
    }
    function test_whichSheetEditionTexts(data) {
        openRecord(one)
        var s = sheet()
        s.openFor(paths.key(one))
        tryVerify(function() { return !s.asking }, 5000)
        library.whichAlbumReady(paths.key(one), { tracks: 12, medium: data.medium, albums: [] })
        if (data.lengths !== undefined)
            compare(s.lengths(data.e.worst, data.e.tracks), data.lengths)
        if (data.note !== undefined)
            compare(s.formatNote(data.e), data.note)
        if (data.line !== undefined)
            compare(s.editionLine(data.e), data.line)
        s.close()
    }

    // The current edition is "shown now" for a sure identification, "our guess" otherwise.
    function test_whichSheetCurrentEdition() {
        openRecord(one)
        var s = sheet()
        s.openFor(paths.key(one))
        tryVerify(function() { return !s.asking }, 5000)
        var album = { album: 1, title: "T", artist: "A", editions: [
            { gid: "a", format: "CD", tracks: 12, worst: 0, same: true, current: true }, { gid: "b", format: "Vinyl", worst: 0 }] }
        library.whichAlbumReady(paths.key(one), { tracks: 12, medium: "CD", guess: { status: "MB_OK" }, albums: [album] })
        compare(texts("whichEditionNotes"), ["same format as yours · same lengths · shown now", "Vinyl, not CD · same lengths"])
        library.whichAlbumReady(paths.key(one), { tracks: 12, medium: "CD", guess: { status: "MB_MAYBE" }, albums: [album] })
        compare(texts("whichEditionNotes")[0], "same format as yours · same lengths · our guess")
        library.whichAlbumReady(paths.key(one), { tracks: 12, medium: "CD", albums: [album] })
        compare(texts("whichEditionNotes")[0], "same format as yours · same lengths")
        s.close()
    }

    // The start option that opens the sheet does so once, on the first edition answer.
    function test_startOptionOpensTheSheetOnce() {
        openRecord(two)
        win.devOpenWhich = true
        win.openAlbum(library.albumByDir(one), 0)
        var s = sheet()
        tryVerify(function() { return s.opened }, 5000)
        compare(s.dir, paths.key(one))
        verify(!win.devOpenWhich)
        s.close()
        tryVerify(function() { return !s.visible })
        library.editionReady(paths.key(one), { state: "maybe" })
        wait(50)
        verify(!s.visible)
    }

    // A record the librarian identified after the page last asked (a new album database answered
    // it): the page follows the end of the run and does not keep "couldn't be identified".
    function test_answerAfterTheLibrarianRun() {
        verify(helpers.unplace(one))
        openRecord(two)
        openRecord(one)
        var door = find(win.contentItem, "whichDoor")
        tryCompare(door, "visible", true, 5000)
        compare(find(door, "whichText").text, "This album couldn't be identified")

        verify(helpers.identify(one, helpers.peopleRelease(7140)))
        editionSpy.clear()
        library.foundChanged()
        tryVerify(function() { return answered(editionSpy, paths.key(one)) }, 5000, "asked again after the run")
        tryCompare(door, "visible", false, 5000)
        verify(page().editionInfo.has)
        // Opened again, it stays so.
        win.openAlbum(library.albumByDir(one), 0)
        wait(250)
        verify(!door.visible)
    }
}
