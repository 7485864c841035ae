import QtQuick
import QtQuick.Window
import QtTest

// The works of the record and the people on it, and what every holder of the page's answers does
// with an answer for a record no longer shown, through the window the program builds over the
// library tst_window.qml filled.
TestCase {
    id: tc
    name: "WindowEditionPeople"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"
    readonly property string two: helpers.music + "/Bo - Two"
    SignalSpy { id: creditsSpy; target: library; signalName: "creditsReady" }
    SignalSpy { id: worksSpy; target: library; signalName: "albumWorksReady" }
    SignalSpy { id: othersSpy; target: library; signalName: "workAlbumsReady" }
    SignalSpy { id: perfsSpy; target: library; signalName: "performancesReady" }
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
    function works() {
        return page().worksInfo
    }
    function credits() {
        return page().credits
    }
    function cells() {
        return findAll(find(win.contentItem, "creditsFlow"), "person", [])
    }
    function answered(spy, key) {
        for (var i = 0; i < spy.count; ++i)
            if (spy.signalArguments[i][0] === key)
                return true
        return false
    }
    // Opens the record and, when it is not the one shown, waits for the worker's own answers, so
    // that none lands later over the answers a test sends.
    function openRecord(path) {
        var key = paths.key(path)
        var fresh = win.npPath !== key
        for (var spy of [creditsSpy, worksSpy, othersSpy, versionsSpy])
            spy.clear()
        win.openAlbum(library.albumByDir(path), 0)
        compare(win.screen, "nowplaying")
        // A press right after an opening falls on the window's double-click catcher.
        tryVerify(function() { return !win.pressesHeld }, 2000)
        if (!fresh)
            return
        tryVerify(function() {
            return answered(creditsSpy, key) && answered(worksSpy, key) && answered(othersSpy, key)
                   && answered(versionsSpy, key)
        }, 5000, "the worker answered for the record")
        wait(250)
    }
    function person(name, extra) {
        return Object.assign({ gid: "gid-" + name, name: name, role: "", alsoHere: 0, face: "", hasPhoto: false }, extra || {})
    }
    function crowd(n) {
        var list = []
        for (var i = 0; i < n; ++i)
            list.push(person("Hand " + i))
        return list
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
        helpers.setYear(one, 0)
        helpers.setYear(two, 0)
        if (win) {
            win.destroy()
            win = null
        }
    }

    // How much of this music another album holds, in the words of its row.
    function test_howMuchOfTheMusic_data() {
        return [
            { tag: "all of three works", works: 3, row: { complete: true, works: 3, parts: 12 }, how: "all 3 works" },
            { tag: "two of three works", works: 3, row: { works: 2, parts: 8 }, how: "2 of 3 works" },
            { tag: "one part of three works", works: 3, row: { works: 1, parts: 1 }, how: "1 part" },
            { tag: "five parts of three works", works: 3, row: { works: 1, parts: 5 }, how: "5 parts" },
            { tag: "the whole of one work", works: 1, row: { complete: true, works: 1, parts: 4 }, how: "the whole work" },
            { tag: "part of one work", works: 1, row: { works: 1, parts: 2 }, how: "2 parts" },
        ]
    }
    function test_howMuchOfTheMusic(data) {
        openRecord(one)
        var row = Object.assign({ dir: paths.key(two) }, data.row)
        library.workAlbumsReady(paths.key(one), { works: data.works, rows: [row] })
        compare(works().others.length, 1)
        compare(works().others[0].title, "Two")
        compare(works().howOf(works().others[0]), data.how)
    }

    // The works answer: headings, part names and the composers a short name on a tag leads to.
    function test_worksOfTheRecord() {
        openRecord(one)
        var key = paths.key(one)
        library.albumWorksReady(key, { heads: { "0": { title: "Symphony No. 1", composer: "Maren Holt", parts: 2, all: 4 } },
                                       movements: { "0": "I. Allegro", "1": "II. Andante" }, composers: ["Ivo Holt"] })
        compare(works().heads["0"].title, "Symphony No. 1")
        compare(works().movements["1"], "II. Andante")
        compare(works().artistTarget("Holt"), "Maren Holt")
        compare(works().artistTarget("Ivo Hol"), "Ivo Holt")
        compare(works().artistTarget("Ivo"), "Ivo", "three letters are too few to lead anywhere")
        compare(works().artistTarget(undefined), "")
        // Missing keys empty what they name.
        library.albumWorksReady(key, { heads: { "2": { title: "Serenade" } } })
        compare(Object.keys(works().movements).length, 0)
        compare(works().composers.length, 0)
        compare(works().timeOf(0), "")
        compare(works().timeOf(754), "12:34")
    }

    // One performances list at a time, never with the other albums' fold, sorted by year; an answer
    // for a list closed or replaced meanwhile never shows.
    function test_performancesOfAPart() {
        openRecord(one)
        var key = paths.key(one)
        verify(helpers.setYear(one, 1985))
        verify(helpers.setYear(two, 1962))
        perfsSpy.clear()
        works().togglePerfs(1)
        compare(works().perfsIndex, 1)
        compare(works().perfs, null, "the list shows that it is loading")
        tryVerify(function() { return perfsSpy.count > 0 }, 5000, "the worker answered")
        library.performancesReady(key, 1, { head: { work: "Symphony", movement: "Andante" },
                                            rows: [{ dir: key, index: 1, secs: 420, here: true },
                                                   { dir: paths.key(two), index: 0, secs: 400 },
                                                   { dir: "/gone/away", index: 3 }] })
        compare(works().perfs.head.movement, "Andante")
        compare(works().perfs.rows.map(function(r) { return r.year }), [1962, 1985])
        verify(works().perfs.rows[1].here)

        // A row without a year goes last; the rows of one year keep the answer's order.
        verify(helpers.setYear(two, 0))
        library.performancesReady(key, 1, { rows: [{ dir: paths.key(two), index: 0 }, { dir: key, index: 1, here: true },
                                                   { dir: paths.key(two), index: 2 }] })
        compare(works().perfs.rows.map(function(r) { return r.dir + "#" + r.index }),
                [key + "#1", paths.key(two) + "#0", paths.key(two) + "#2"])
        compare(JSON.stringify(works().perfs.head), "{}")

        // The listener taps another track's mark before the first answer came.
        works().togglePerfs(2)
        library.performancesReady(key, 1, { rows: [{ dir: key, index: 1 }] })
        compare(works().perfs, null)
        compare(works().perfsIndex, 2)
        // The other albums' fold closes the list; the list closes the fold.
        works().othersOpen = true
        compare(works().perfsIndex, -1)
        compare(works().perfs, null)
        works().togglePerfs(2)
        verify(!works().othersOpen)
        works().togglePerfs(2)
        compare(works().perfsIndex, -1)
        verify(helpers.setYear(one, 0))
    }

    // A playlist's or the radio's one-track record asks nothing and shows no works.
    function test_syntheticRecordHasNoWorks() {
        openRecord(one)
        library.workAlbumsReady(paths.key(one), { works: 1, rows: [{ dir: paths.key(two), works: 1, parts: 1 }] })
        compare(works().others.length, 1)
        othersSpy.clear()
        win.album = { path: paths.key(two), title: "Third", artist: "Bo", synthetic: true, tracklist: [] }
        compare(works().askedFor, "")
        compare(works().others.length, 0)
        verify(!find(win.contentItem, "othersText").visible)
        wait(100)
        compare(othersSpy.count, 0)
    }

    // Five at rest, sixty more a press, folded back to five.
    function test_creditsUnfoldAndFold_data() {
        return [
            { tag: "five", n: 5, circles: [] },
            { tag: "six", n: 6, circles: ["+1"] },
            { tag: "seventy", n: 70, circles: ["+60", "+5", ""] },
        ]
    }
    function test_creditsUnfoldAndFold(data) {
        openRecord(two)
        var key = paths.key(two)
        library.creditsReady(key, crowd(data.n))
        var more = find(win.contentItem, "morePeople")
        var fold = find(win.contentItem, "creditsFold")
        compare(cells().length, 5)
        verify(!fold.visible)
        compare(more.visible, data.circles.length > 0)
        for (var i = 0; i < data.circles.length; ++i) {
            var expect = data.circles[i]
            compare(more.visible, expect !== "")
            if (expect === "")
                break
            compare(find(more, "morePeopleText").text, expect)
            if (i === data.circles.length - 1)
                break
            win.update(); waitForRendering(win.contentItem)
            // Sixty-five portraits reach below the window; the press there is the same call.
            if (i === 0)
                mouseClick(more)
            else
                credits().unfold()
            compare(cells().length, Math.min(data.n, 5 + 60 * (i + 1)))
            verify(fold.visible)
        }
        if (data.n > 65) {
            mouseClick(fold)
            compare(cells().length, 5)
            compare(find(more, "morePeopleText").text, "+60")
            verify(!fold.visible)
        }
    }

    // Names in four scripts stay within their cells; each role has its sign.
    function test_peopleNamesAndSigns() {
        openRecord(two)
        var key = paths.key(two)
        library.creditsReady(key, [person("Иван Орлов", { role: "double bass" }), person("Σάμπλ Νέιμ", { role: "bass guitar" }),
                                   person("שלום כהן", { role: "lead vocals" }), person("陈静", { role: "mastering" }),
                                   person("A name far too long to stand on two lines of a narrow cell at all", { role: "" })])
        var shown = cells()
        compare(shown.map(function(c) { return find(c, "personName").text }),
                ["Иван Орлов", "Σάμπλ Νέιμ", "שלום כהן", "陈静", "A name far too long to stand on two lines of a narrow cell at all"])
        compare(shown.map(function(c) { return find(c, "personSymbol").text }), ["🎻", "🎸", "🎤", "🎚", "♪"])
        win.update(); waitForRendering(win.contentItem)
        for (var i = 0; i < shown.length; ++i) {
            var name = find(shown[i], "personName")
            verify(name.lineCount <= 2, name.text)
            compare(shown[i].width, 86)
        }
        verify(find(shown[4], "personName").truncated)
    }
    function test_symbolFor_data() {
        return [
            { tag: "trumpet", role: "Trumpet", sign: "🎺" }, { tag: "sax", role: "tenor saxophone", sign: "🎷" },
            { tag: "organ", role: "organ", sign: "🎹" }, { tag: "cello", role: "cello", sign: "🎻" },
            { tag: "drums", role: "drums (drum set)", sign: "🥁" }, { tag: "voice", role: "voice", sign: "🎤" },
            { tag: "conductor", role: "conductor", sign: "🪄" }, { tag: "producer", role: "producer", sign: "🎚" },
            { tag: "photography", role: "photography", sign: "📷" }, { tag: "liner notes", role: "liner notes", sign: "✎" },
            { tag: "missing", role: undefined, sign: "♪" },
        ]
    }
    function test_symbolFor(data) {
        compare(credits().symbolFor(data.role), data.sign)
    }

    // A portrait, or the count under it, opens the drawer of that person's other records, never the
    // open one; the same portrait closes it; a face with nothing behind it cannot be pressed.
    function test_peopleDrawer() {
        openRecord(two)
        var key = paths.key(two)
        var revealSpy = createTemporaryObject(spyComponent, tc, { target: credits(), signalName: "revealAlso" })
        // Lin plays on both records; Bo on this one only.
        verify(helpers.linkPerson([one, two], "gid-Lin"))
        verify(helpers.linkPerson([two], "gid-Bo"))
        library.creditsReady(key, [person("Lin", { alsoHere: 1 }),
                                   person("Bo", { alsoHere: 1 }),
                                   person("Pictured", { hasPhoto: true, photoAuthor: "Jo Lens", photoLicence: "CC BY-SA 4.0" }),
                                   person("Nobody Else")])
        win.update(); waitForRendering(win.contentItem)
        var shown = cells()
        compare(find(shown[0], "personMore").text, "1 more")
        verify(!find(shown[3], "personMore").visible)
        var drawer = find(win.contentItem, "alsoCol")
        verify(!drawer.visible)

        // The count under a portrait opens the same drawer, and closes it again.
        mouseClick(find(shown[0], "personMore"))
        compare(credits().person, "gid-Lin")
        verify(drawer.visible)
        mouseClick(find(shown[0], "personMore"))
        compare(credits().person, "")
        verify(!drawer.visible)

        mouseClick(find(shown[0], "personPress"))
        compare(credits().person, "gid-Lin")
        verify(drawer.visible)
        compare(find(drawer, "alsoHeading").text, "Lin is also on")
        compare(credits().personAlbums.map(function(a) { return a.title }), ["One"])
        tryCompare(revealSpy, "count", 2, 2000)
        // One has no sleeve of its own: its tile is drawn with its names, not left an empty square.
        compare(String(credits().personAlbums[0].cover || ""), "")
        var tile = findAll(drawer, "alsoCover", [])[0].children[0]
        var drawn = find(tile, "alsoDrawn")
        verify(drawn.visible)
        compare(drawn.width, tile.width)
        compare(drawn.height, tile.height)
        compare(find(drawn, "sleeveTitle").text, "One")
        compare(find(drawn, "sleeveArtist").text, String(credits().personAlbums[0].artist).toUpperCase())
        var title = find(drawn, "sleeveTitle")
        var titleAt = title.mapToItem(tile, 0, 0)
        verify(titleAt.x >= 0 && titleAt.x + title.width <= tile.width && titleAt.y + title.height <= tile.height,
               "the names stand inside the tile")
        win.update(); waitForRendering(win.contentItem)
        var shot = grabImage(win.contentItem)
        var disc = tile.mapToItem(win.contentItem, tile.width * 0.37, tile.height * 0.37)
        var ground = tile.mapToItem(win.contentItem, tile.width * 0.95, tile.height * 0.05)
        var a = shot.pixel(Math.round(disc.x), Math.round(disc.y))
        var b = shot.pixel(Math.round(ground.x), Math.round(ground.y))
        verify(Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b) > 0.15,
               "the drawn sleeve's disc shows on its ground: " + a + " on " + b)
        // Bo's record is the open one: it is not listed.
        mouseClick(find(shown[1], "personPress"))
        compare(credits().person, "gid-Bo")
        compare(credits().personAlbums.length, 0)
        verify(!find(drawer, "alsoHeading").visible)
        // The photograph's credit, one press away.
        mouseClick(find(shown[2], "personPress"))
        compare(find(drawer, "photoCredit").text, "photo Jo Lens · CC BY-SA 4.0 · Wikimedia")
        mouseClick(find(shown[2], "personPress"))
        compare(credits().person, "")
        verify(!drawer.visible)
        verify(!find(shown[3], "personPress").enabled)
        mouseClick(find(shown[3], "personPress"))
        compare(credits().person, "")

        // A cover of the drawer opens its record, reached through a person.
        mouseClick(find(shown[0], "personPress"))
        win.update(); waitForRendering(win.contentItem)
        mouseClick(findAll(drawer, "alsoCover", [])[0].children[0])
        compare(win.npPath, paths.key(one))
        // Another record: the drawer closes and the portraits fold back to five.
        compare(credits().person, "")
        compare(credits().shown, 5)
        verify(helpers.linkPerson([one, two], ""))
    }
    Component { id: spyComponent; SignalSpy {} }

    // The versions sign of an open page follows a family built while it is open.
    function test_versionsSignFollowsANewFamily() {
        helpers.forget([one, two])
        verify(helpers.identify(one, helpers.peopleRelease(7140)))
        verify(helpers.identify(two, helpers.peopleRelease(7130)))
        openRecord(two)
        openRecord(one)
        var sign = find(win.contentItem, "versionsSign")
        verify(!sign.parent.visible)
        verify(helpers.makeFamily([one, two]))
        library.versionsChanged("")
        tryCompare(sign, "text", "2 VERSIONS ↓", 5000)
        verify(sign.parent.visible)
    }

    // Answers about the record left behind never show under the one shown.
    function test_answersAfterThePageMovedOn() {
        openRecord(two)
        openRecord(one)
        var old = paths.key(two)
        library.creditsReady(paths.key(one), [person("Here")])
        library.workAlbumsReady(paths.key(one), { works: 1, rows: [{ dir: old, works: 1, parts: 1 }] })
        perfsSpy.clear()
        works().togglePerfs(0)
        tryVerify(function() { return perfsSpy.count > 0 }, 5000, "the worker answered")
        library.performancesReady(paths.key(one), 0, { rows: [{ dir: old, index: 0 }] })
        library.creditsReady(old, [person("Late One"), person("Late Two")])
        library.albumWorksReady(old, { heads: { "0": { title: "Late Work" } }, movements: { "0": "Late" } })
        library.workAlbumsReady(old, { works: 2, rows: [] })
        library.performancesReady(old, 0, { rows: [] })
        library.editionReady(old, { gid: "late", state: "sure", label: "Late Label" })
        wait(100)
        compare(cells().map(function(c) { return find(c, "personName").text }), ["Here"])
        compare(Object.keys(works().heads).length, 0)
        compare(works().others.length, 1)
        compare(works().perfs.rows.length, 1)
        verify(find(win.contentItem, "editionLine").text.indexOf("Late") < 0)
        works().togglePerfs(0)
    }

    // A record whose folder has gone while it is open: every holder answers empty, nothing shows,
    // the sheet says nothing fits, and a late choice for it changes nothing.
    function test_aVanishedRecord() {
        openRecord(one)
        var gone = "@1/Gone Away/Nowhere"
        var whichSpy = createTemporaryObject(spyComponent, tc, { target: library, signalName: "whichAlbumReady" })
        creditsSpy.clear()
        win.album = { path: gone, title: "Gone", artist: "Nobody", tracklist: [], badge: "" }
        tryVerify(function() { return answered(creditsSpy, gone) }, 5000)
        wait(200)
        verify(!find(win.contentItem, "editionRow").visible)
        verify(!find(win.contentItem, "whichDoor").visible)
        verify(!credits().visible)
        compare(works().others.length, 0)
        page().whichSheet.openFor(gone)
        tryVerify(function() { return whichSpy.count > 0 }, 5000)
        verify(find(page().whichSheet.contentItem, "whichNothing").visible)
        compare(find(page().whichSheet.contentItem, "whichIntro").text, "Pick one, or search.")
        page().whichSheet.close()
        library.editionChosen(gone, true)
        verify(page().editionInfo.refreshOwed)
        library.shelvesChanged()
        compare(win.album.title, "Gone")
        openRecord(one)
        verify(!page().editionInfo.refreshOwed)
    }
}
