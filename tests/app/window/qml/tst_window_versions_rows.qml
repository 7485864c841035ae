import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/VelmoraUi"

// The versions fold's rows as the listener uses them: the details under a row, the row menu, the
// play buttons, the comparing bar and the answers that must not show.
TestCase {
    id: tc
    name: "WindowVersionsRows"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"
    readonly property string two: helpers.music + "/Bo - Two"
    SignalSpy { id: versionsSpy; target: library; signalName: "versionsReady" }
    SignalSpy { id: changedSpy; target: library; signalName: "versionsChanged" }
    SignalSpy { id: loudSpy; target: library; signalName: "loudnessChanged" }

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
    function page() { return find(win.contentItem, "npView") }
    function vi() { return page().versionsInfo }
    function list() { return find(win.contentItem, "versionsList") }
    function rows() { return findAll(list(), "vRow", []) }
    function rowOf(dir) {
        var all = rows()
        for (var i = 0; i < all.length; ++i)
            if (all[i].r.dir === dir)
                return all[i]
        return null
    }
    function answers(key) {
        var n = 0
        for (var i = 0; i < versionsSpy.count; ++i)
            if (versionsSpy.signalArguments[i][0] === key)
                ++n
        return n
    }
    // The page opened and the worker's own answer in, so nothing lands later over an injected one.
    function openRecord(path) {
        var key = paths.key(path)
        var fresh = win.npPath !== key
        versionsSpy.clear()
        win.openAlbum(library.albumByDir(path), 0)
        compare(win.screen, "nowplaying")
        tryVerify(function() { return !win.pressesHeld }, 2000)
        // The same page again starts over as a new one would, dropping what a test put there.
        if (!fresh)
            vi().ask()
        tryVerify(function() { return answers(key) > 0 && vi().count > 0 }, 5000, "the worker answered for " + path)
        wait(150)
    }
    function openFold() {
        var head = find(win.contentItem, "foldVersions")
        tryVerify(function() { return head.visible })
        if (!vi().open)
            click(head)
        tryVerify(function() { return list().visible && rows().length > 0 }, 3000, "the list shows")
        // The page glides to the fold; taps land once it stands still.
        tryVerify(function() { return !page().tlScroll.running }, 2000)
    }
    // The body scrolled so the item stands in view, where a click reaches it.
    function reveal(item) {
        var fl = page().tlFlick
        win.update(); waitForRendering(win.contentItem)
        var top = item.mapToItem(fl.contentItem, 0, 0).y
        fl.contentY = Math.max(0, Math.min(top - 40, fl.contentHeight - fl.height))
        win.update(); waitForRendering(win.contentItem)
        return item
    }
    function click(item, x, y) {
        reveal(item)
        mouseClick(item, x === undefined ? item.width / 2 : x, y === undefined ? item.height / 2 : y)
    }
    property int shown: 0
    function show(path, answer) {
        answer.shown = ++shown
        library.versionsReady(paths.key(path), answer)
        tryVerify(function() { return vi().data.shown === shown })
        win.update(); waitForRendering(win.contentItem)
    }
    function row(dir, extra) {
        return Object.assign({ dir: dir, badge: "FLAC", tracks: 10, time: "41:12" }, extra || {})
    }
    function answerOf(groupRows, extra) {
        return Object.assign({ count: groupRows.length, badgeKind: "versions", badgeN: groupRows.length,
                               groups: [{ edition: {}, badge: "FLAC", rows: groupRows }] }, extra || {})
    }

    function initTestCase() {
        helpers.installRunLog()
        verify(library.albumByDir(one).title === "One", "the window tests left their library")
        verify(helpers.identify(one, helpers.peopleRelease(7140)), "One is identified")
        verify(helpers.identify(two, helpers.peopleRelease(7130)), "Two is identified")
        verify(helpers.makeFamily([one, two]), "One and Two are versions of one album")
        verify(helpers.setWork([one, two], "test work"), "their choices have a family to be stored under")
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.width = 1200
        win.height = 900
        win.visible = true
        win.update(); waitForRendering(win.contentItem)
        settleLoudness(one)
        settleLoudness(two)
    }
    // An open fold measures what its versions miss, and each measurement asks for the versions
    // again: measured once here, so no real answer lands later over one a test shows.
    function settleLoudness(path) {
        openRecord(path)
        vi().open = true
        var quiet = 0, seen = -1
        for (var i = 0; i < 100 && quiet < 8; ++i) {
            wait(200)
            quiet = loudSpy.count === seen ? quiet + 1 : 0
            seen = loudSpy.count
        }
        vi().open = false
    }
    function cleanupTestCase() {
        helpers.forget([one, two])
        if (win) {
            win.destroy()
            win = null
        }
    }
    function cleanup() {
        if (comparison.phase !== "idle")
            comparison.stop()
        comparison.blindOn = false
        comparison.pageDir = ""
        engine.reset()
        win.width = 1200
        win.height = 900
    }

    // One details panel at a time, held by key across new answers for the record, gone with another.
    function test_detailsPanel() {
        openRecord(one)
        var me = paths.key(one)
        var rs = [row(me, { alsoAt: ["/x/copy"], sameBy: "copy", hint: "A: the other versions in this list are compared with this one",
                            byDefault: true, defaultWhy: "the best sound" }),
                  row("/x/b", { alsoAt: [me], sameBy: "sound" }),
                  row("/x/b", { wayKey: "two", hint: "same disc, other stream", sound: "Stereo · PCM" })]
        show(one, answerOf(rs))
        openFold()
        var a = rowOf(me)
        click(find(a, "vLine"), 200, 8)
        compare(vi().detOpen, me + "|")
        var det = find(a, "det")
        tryVerify(function() { return det.item !== null && det.item.visible })
        compare(find(det, "detText").text, "The other versions in this list are compared with this one.\n"
                                             + "Plays when you choose the album, the best sound.")
        var places = findAll(det, "detPlace", [])
        compare(places.length, 2)
        compare(find(places[0], "detFolder").text, "this album · " + win.folderDisplay(me))
        verify(!find(places[0], "detOpenLink").visible, "no way to open the page already open")
        compare(find(places[1], "detFolder").text, "same files · " + win.folderDisplay("/x/copy"))
        verify(find(places[1], "detOpenLink").visible)
        verify(find(det, "detNotVersion").visible)
        verify(a.height > find(a, "vLine").height + det.height, "the row makes room for its details")
        // Another row's frame closes the first; a sub-row has no "Not a version".
        var b = findAll(list(), "vRow", []).filter(function(v) { return v.r.dir === "/x/b" && !v.sub })[0]
        click(find(b, "vLine"), 200, 8)
        compare(vi().detOpen, "/x/b|")
        verify(find(rowOf(me), "det").item === null)
        var bDet = find(b, "det")
        tryVerify(function() { return bDet.item !== null })
        compare(find(findAll(bDet, "detPlace", [])[1], "detFolder").text, "same sound · this album · " + win.folderDisplay(me))
        verify(!find(findAll(bDet, "detPlace", [])[1], "detOpenLink").visible)
        var sub = findAll(list(), "vRow", []).filter(function(v) { return v.sub })[0]
        click(find(sub, "vLine"), 200, 8)
        var subDet = find(sub, "det")
        tryVerify(function() { return subDet.item !== null })
        verify(!find(subDet, "detNotVersion").visible, "once per folder, never on a sub-row")
        // A new answer for the same record keeps it open; the play button opens nothing.
        show(one, answerOf(rs))
        compare(vi().detOpen, "/x/b|two")
        tryVerify(function() { var s = findAll(list(), "vRow", []).filter(function(v) { return v.sub })[0]
                               return s && find(s, "det").item !== null })
        click(find(findAll(list(), "vRow", []).filter(function(v) { return v.sub })[0], "vLine"), 200, 8)
        compare(vi().detOpen, "", "a tap on the open row closes it")
        click(find(rowOf(me), "vPlay"))
        compare(vi().detOpen, "", "the play button does not open the details")
        // A press on the frame released outside it does nothing.
        var line = find(rowOf("/x/b"), "vLine")
        reveal(line)
        mousePress(line, 200, 8)
        mouseRelease(line, 200, line.height + 40)
        compare(vi().detOpen, "")
        click(find(rowOf("/x/b"), "vLine"), 200, 8)
        compare(vi().detOpen, "/x/b|")
        openRecord(two)
        compare(vi().detOpen, "", "another record closes the details")
    }

    // The row menu: each folder numbered when there are several, then the whole version in words.
    function test_rowMenu() {
        openRecord(one)
        var me = paths.key(one)
        show(one, answerOf([row(me, { alsoAt: [two], rel: { kind: "diff", label: "A different cut", detail: "track 2" } }),
                            row("/x/b")]))
        openFold()
        var r = rowOf(me)
        var play = find(r, "vPlay")
        reveal(play)
        mouseClick(play, play.width / 2, play.height / 2, Qt.RightButton)
        var menu = null
        tryVerify(function() { menu = r.menu; return !!menu && menu.opened })
        var texts = []
        for (var i = 0; i < menu.count; ++i)
            texts.push(menu.itemAt(i).text)
        compare(texts, ["Copy path 1", "Copy path 2", "Open folder 1", "Open folder 2", "Copy details"])
        menu.itemAt(1).triggered()
        compare(helpers.clipboardText(), paths.full(two))
        menu.itemAt(4).triggered()
        compare(helpers.clipboardText(), "CD · 10 tracks · 41:12 · also in 1 more place\nA different cut (track 2)\n"
                                         + me + "\n" + two)
        menu.close()
        tryVerify(function() { return !r.menu })
        compare(vi().detOpen, "", "the right click opened no details")
        var other = rowOf("/x/b")
        mouseClick(find(other, "vLine"), 300, 10, Qt.RightButton)
        tryVerify(function() { menu = other.menu; return !!menu && menu.opened })
        texts = []
        for (var j = 0; j < menu.count; ++j)
            texts.push(menu.itemAt(j).text)
        compare(texts, ["Copy path", "Open folder", "Copy details"])
        menu.close()
    }

    // The play buttons: a version from its first track, the same song from the same moment, the
    // note when the song is not there; "open ›" only opens.
    function plays(from) {
        return engine.calls.slice(from).filter(function(c) { return c.indexOf("play") === 0 })
    }
    function test_playButtons() {
        var me = paths.key(one), other = paths.key(two)
        openRecord(two)
        show(two, answerOf([row(other), row(me)]))
        openFold()
        compare(find(rowOf(me), "vPlay").tip, "Play this version")
        engine.reset()
        click(find(rowOf(me), "vPlay"))
        tryCompare(win, "npPath", me)
        compare(plays(0), ["play " + one + "/01.flac 0 -1"])
        // One plays its second song at 120 s.
        openRecord(one)
        win.playTrack(1)
        engine.position = 120000
        show(one, answerOf([row(me), row(other)]))
        openFold()
        compare(vi().playingHere(), me)
        verify(vi().isPlayingRow(rowOf(me).r))
        compare(find(rowOf(me), "vPlay").tip, "Playing now")
        compare(find(rowOf(other), "vPlay").tip, "Continue in this version, from the same moment")
        // The row that sounds only opens its page: nothing is cut.
        var at = engine.calls.length
        click(find(rowOf(me), "vPlay"))
        compare(plays(at), [])
        // Two's one song is not One's second: it starts from the beginning, and says so.
        var aligned = library.alignVersionTrack(me, 1, other)
        at = engine.calls.length
        click(find(rowOf(other), "vPlay"))
        tryCompare(win, "npPath", other)
        if (aligned.index < 0) {
            compare(plays(at), ["play " + two + "/01.flac 0 -1"])
            compare(win.versionNote, "This song isn't on that version, so it starts from the beginning")
        } else {
            compare(plays(at).length, 1)
        }
        // A copy of the playing folder goes on with the same song from the same moment.
        openRecord(one)
        win.playTrack(1)
        engine.position = 90000
        show(one, answerOf([row(other, { alsoAt: [me] }), row("/x/z")]))
        openFold()
        compare(vi().playingHere(), me)
        at = engine.calls.length
        click(find(rowOf(other), "vPlay"))
        compare(plays(at).length, 0, "the row holds the folder that sounds: it is the row that plays")
        // "open ›" opens the page and plays nothing.
        openRecord(two)
        engine.reset()
        show(two, answerOf([row(other, { alsoAt: [me] }), row("/x/z")]))
        openFold()
        click(find(rowOf(other), "vLine"), 200, 8)
        var det = find(rowOf(other), "det")
        tryVerify(function() { return det.item !== null })
        var open = find(findAll(det, "detPlace", [])[1], "detOpenLink")
        click(open, 5)
        tryCompare(win, "npPath", me)
        compare(plays(0), [])
        // A folder the library does not know does nothing.
        vi().openVersion("/nowhere/at/all", true)
        compare(win.npPath, me)
        // The details' own play button plays the other place's record.
        openRecord(one)
        engine.reset()
        show(one, answerOf([row(me, { alsoAt: [other] }), row("/x/z")]))
        openFold()
        click(find(rowOf(me), "vLine"), 200, 8)
        det = find(rowOf(me), "det")
        tryVerify(function() { return det.item !== null })
        click(find(findAll(det, "detPlace", [])[1], "detPlay"))
        tryCompare(win, "npPath", other)
        compare(plays(0), ["play " + two + "/01.flac 0 -1"])
    }

    // Starring a DVD-Audio sound stores the disc's choice first; taking the star away keeps it.
    function test_starChoosesTheDiscSound() {
        openRecord(one)
        engine.reset()
        vi().toggleStar({ dir: "/x/disc", wayKind: "dvda", wayDisc: "/x/disc.iso", wayKey: "mlp-2", starred: false })
        compare(engine.calls, ["setDvdAudioChoiceKey /x/disc.iso mlp-2"])
        vi().toggleStar({ dir: "/x/bd", wayKind: "bd", wayDisc: "/x/bd", wayRecord: 3, wayKey: "pcm", starred: false })
        compare(engine.calls[1], "setBlurayChoiceKey /x/bd 3 pcm")
        engine.reset()
        vi().toggleStar({ dir: "/x/disc", wayKind: "dvda", wayDisc: "/x/disc.iso", wayKey: "mlp-2", starred: true })
        compare(engine.calls, [])
    }

    // The list while a comparison of this record runs: the bar alone, the rows again on asking,
    // nothing of the list during a blind test.
    function test_comparingStates() {
        openRecord(one)
        var rs = [row("/x/a"), row("/x/b"), row("/x/c"), row("/x/d"), row("/x/e")]
        show(one, answerOf(rs))
        win.width = 1500
        openFold()
        verify(!find(list(), "cmpBar").visible)
        comparison.pageDir = win.npPath
        comparison.picks = [{ dir: "/x/a" }, { dir: "/x/b" }, { dir: "/x/c" }]
        comparison.phase = "ready"
        tryVerify(function() { return vi().cmpOpen })
        var bar = find(list(), "cmpBar")
        verify(bar.visible)
        compare(find(bar, "cmpBarText").text, "Comparing 3 of 5 versions")
        compare(rows().length, 0, "no row is built while folded")
        verify(!find(list(), "colHead").visible)
        verify(!find(list(), "actWall").visible)
        click(find(bar, "cmpChange"), 5)
        verify(vi().cmpShowRows)
        tryVerify(function() { return rows().length === 5 })
        verify(!find(list(), "cmpBar").visible)
        verify(find(list(), "colHead").visible)
        verify(find(list(), "actWall").visible)
        // A blind test gives nothing of the list away.
        vi().cmpShowRows = false
        comparison.blindOn = true
        tryVerify(function() { return vi().blindOn })
        verify(!find(list(), "cmpBar").visible)
        compare(rows().length, 0)
        verify(!find(list(), "colHead").visible)
        comparison.blindOn = false
        // A comparison of another record leaves this list as it is.
        comparison.pageDir = "/x/other"
        tryVerify(function() { return !vi().cmpOpen })
        tryVerify(function() { return rows().length === 5 })
        verify(!find(list(), "cmpBar").visible)
    }

    // The fold's head, the narrow layout and a single version.
    function test_headAndLayouts() {
        openRecord(one)
        var head = find(win.contentItem, "foldVersions")
        show(one, answerOf([row("/x/a"), row("/x/b"), row("/x/c")]))
        compare(find(head, "foldLabel").text, "VERSIONS · 3")
        show(one, { count: 1, badgeKind: "cds", badgeN: 2, partOf: 2, groups: [{ rows: [row(paths.key(one))] }] })
        compare(find(head, "foldLabel").text, "2 CDS")
        openFold()
        // One version: no head, no tag, relation, star or pick; the figures still show.
        var r = rows()[0]
        verify(!find(list(), "colHead").visible)
        verify(!find(r, "relC").visible && !find(r, "vStar").visible && !find(r, "vPick").visible)
        verify(find(r, "rulC").visible && find(r, "vDr").visible)
        verify(!find(r, "tagPlays").visible)
        compare(find(list(), "editionHeadingText").text, "Edition not identified")
        verify(!find(list(), "actWall").visible, "one version, not separated")
        compare(find(list(), "actCds").text, "Show the CDs separately on the wall ›")
        show(one, { count: 1, badgeKind: "cds", badgeN: 2, partOf: 2, cdsApart: true, separated: true,
                    groups: [{ rows: [row(paths.key(one))] }] })
        compare(find(list(), "actCds").text, "Each CD has its own tile on the wall · Gather the CDs again ›")
        compare(find(list(), "actWall").text, "Shown separately on the wall · Group them again ›")
        verify(find(list(), "actWall").visible)
        // A box of different records offers its CDs choice in the box instead.
        show(one, { count: 1, badgeKind: "cds", badgeN: 2, partOf: 2, box: { title: "B", discs: 4, cds: [{ n: 1, dir: "/x/b1" }] },
                    groups: [{ rows: [row(paths.key(one))] }] })
        verify(!find(list(), "actCds").visible)
        // 639 wide: narrow rows, no head; 640: wide.
        show(one, answerOf([row("/x/a", { loud: { album: { lufs: -10 } } }), row("/x/b")]))
        var lst = list()
        var was = lst.width
        lst.width = 639
        tryVerify(function() { return rows().length === 2 && rows()[0].narrow })
        verify(!find(lst, "colHead").visible)
        var n = rows()[0]
        verify(find(n, "relC").y > find(n, "verC").y, "the relation under the version")
        var rul = find(n, "rulC")
        verify(rul.width >= 70 && rul.width <= 300)
        verify(rul.y > find(n, "relC").y)
        lst.width = 640
        tryVerify(function() { return !rows()[0].narrow })
        verify(find(lst, "colHead").visible)
        lst.width = was
    }

    // Bad input: an answer for another folder arriving late, and 2,000 characters of title and folder.
    function test_badInput() {
        openRecord(one)
        var before = vi().data
        library.versionsReady(paths.key(two), answerOf([row("/late/a"), row("/late/b"), row("/late/c")]))
        wait(100)
        compare(vi().data, before, "an answer for another page never shows")
        var huge = ""
        for (var i = 0; i < 200; ++i)
            huge += "Long name "
        var dir = "/x/" + huge
        show(one, answerOf([row(dir, { note: huge, tell: huge, alsoAt: ["/y/" + huge] }), row("/x/b")]))
        openFold()
        var r = rowOf(dir)
        verify(r !== null)
        var head = find(r, "vHead")
        verify(head.width <= find(r, "verC").width, "the head is cut at the column")
        verify(find(r, "vTell").width <= find(r, "verC").width)
        verify(r.height < 400, "the row keeps a row's height: " + r.height)
        verify(find(r, "vPick").x + find(r, "vPick").width <= r.width)
        click(find(r, "vLine"), 60, 8)
        var det = find(r, "det")
        tryVerify(function() { return det.item !== null })
        var folder = find(findAll(det, "detPlace", [])[0], "detFolder")
        verify(folder.width <= det.width, "the folder wraps inside the panel")
        verify(det.width <= r.width)
        compare(vi().rowDetails(vi().groups[0].rows[0]).split("\n").slice(-2), [dir, "/y/" + huge])
    }
}
