import QtQuick
import QtQuick.Window
import QtTest

// The versions fold of the record page over the library's real versions answer: the list, its
// rows, the choices written through the library and the answers that come back.
TestCase {
    id: tc
    name: "WindowVersions"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"
    readonly property string two: helpers.music + "/Bo - Two"
    SignalSpy { id: versionsSpy; target: library; signalName: "versionsReady" }
    SignalSpy { id: changedSpy; target: library; signalName: "versionsChanged" }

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
        waitForRendering(win.contentItem)
        var top = item.mapToItem(fl.contentItem, 0, 0).y
        fl.contentY = Math.max(0, Math.min(top - 40, fl.contentHeight - fl.height))
        waitForRendering(win.contentItem)
        return item
    }
    function click(item, x, y) {
        reveal(item)
        mouseClick(item, x === undefined ? item.width / 2 : x, y === undefined ? item.height / 2 : y)
    }
    function show(path, answer) {
        library.versionsReady(paths.key(path), answer)
        tryVerify(function() { return vi().data === answer || JSON.stringify(vi().data) === JSON.stringify(answer) })
        waitForRendering(win.contentItem)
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
        waitForRendering(win.contentItem)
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

    // The worker's answer for two versions of one album: the head, the rows, the tag of the page's
    // own folder; a star written through the library comes back in the next answer.
    function test_realAnswer() {
        openRecord(one)
        var head = find(win.contentItem, "foldVersions")
        compare(find(head, "foldLabel").text, "VERSIONS · 2")
        verify(!list().visible, "the fold starts closed")
        openFold()
        compare(rows().length, 2)
        var mine = rowOf(paths.key(one)), other = rowOf(paths.key(two))
        verify(mine && other, "a row for each folder")
        verify(find(mine, "tagThisAlbum").visible)
        verify(!find(other, "tagThisAlbum").visible)
        compare(find(mine, "vSmall").text.indexOf("2 tracks"), 0)
        compare(find(other, "vSmall").text.indexOf("1 tracks"), 0)
        // Written in the background, redrawn from the answer that versionsChanged asks for.
        var star = find(other, "vStar")
        verify(star.visible)
        compare(find(star, "glyph").text, "☆")
        changedSpy.clear()
        click(star)
        tryVerify(function() { return changedSpy.count > 0 }, 5000, "the star was written")
        tryVerify(function() { var r = rowOf(paths.key(two)); return r && find(find(r, "vStar"), "glyph").text === "★" },
                  5000, "the star moved to Two")
        verify(vi().open, "the list stays open over the new answer")
        // Taken away again, and the tap on the star opened no details.
        compare(vi().detOpen, "")
        changedSpy.clear()
        click(find(rowOf(paths.key(two)), "vStar"))
        tryVerify(function() { var r = rowOf(paths.key(two)); return r && find(find(r, "vStar"), "glyph").text === "☆" }, 5000)
    }

    // The wall line writes this record's choice through the library, which answers versionsChanged
    // and is asked again; its words follow the answer.
    function test_wallLine() {
        openRecord(one)
        openFold()
        var wall = find(list(), "actWall")
        compare(wall.text, "Show these separately on the wall ›")
        verify(wall.visible)
        verify(!find(list(), "actCds").visible, "not a multi-CD release")
        changedSpy.clear()
        versionsSpy.clear()
        click(wall, 20)
        tryVerify(function() { return changedSpy.count > 0 }, 5000, "the choice was written")
        compare(changedSpy.signalArguments[0][0], paths.key(one))
        tryVerify(function() { return answers(paths.key(one)) > 0 }, 5000, "the page asked again")
        verify(vi().open, "the list stays open")
        library.setShowSeparately(paths.key(one), false)
        tryVerify(function() { return changedSpy.count > 1 }, 5000)
    }

    // "Not a version" writes the folder out of the family; the page asks again for its own record.
    function test_notAVersion() {
        openRecord(one)
        openFold()
        click(find(rowOf(paths.key(two)), "vLine"), 200, 10)
        var det = find(rowOf(paths.key(two)), "det")
        tryVerify(function() { return det.item !== null })
        var take = find(det, "detNotVersion")
        verify(take.visible)
        changedSpy.clear()
        versionsSpy.clear()
        click(take, 20)
        tryVerify(function() { return changedSpy.count > 0 }, 5000, "the choice was written")
        compare(changedSpy.signalArguments[0][0], paths.key(two))
        tryVerify(function() { return answers(paths.key(one)) > 0 }, 5000, "One's list was asked again")
        library.setNotAVersion(paths.key(two), false)
        tryVerify(function() { return changedSpy.count > 1 }, 5000)
    }
}
