import QtQuick
import QtQuick.Window
import QtTest

// The record in view and the ways into it, over the library that tst_window.qml filled: its sleeve's
// faces as the folder's pictures arrive, the sleeve viewer, the version question of a tile, boxes,
// the torn corner, the problem-report dialog and the update line.
TestCase {
    id: tc
    name: "WindowRecord"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"
    readonly property string two: helpers.music + "/Bo - Two"

    function open(recordPageAheadMs) {
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        if (recordPageAheadMs !== undefined)
            win.recordPageAheadMs = recordPageAheadMs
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
    function kinds() {
        return win.faces.map(function(f) { return f.k + (f.want !== undefined ? "?" + f.want : "") + (f.pg !== undefined ? f.pg : "") })
    }
    // Opens a record and waits for the folder's (empty) answer of this build.
    function openOne(path) {
        win.openAlbum(library.albumByDir(path || one), 0)
        tryVerify(function() { return !win.albumArtLoading }, 5000, "the folder's pictures were answered")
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
        // A test that stops half way leaves no comparison behind for the next.
        comparison.reset()
    }

    function test_facesFollowTheFolderAnswer() {
        open()
        openOne(two)
        win.pageIndex = 2
        win.openAlbum(library.albumByDir(one), 0)
        compare(win.pageIndex, 0) // a record opens on its front
        verify(win.albumArtLoading)
        compare(kinds(), ["front", "viz"])
        win.pageIndex = 1
        compare(win.faceIdx, 0) // while loading the front shows, whatever the number says
        tryVerify(function() { return !win.albumArtLoading }, 5000)
        compare(kinds(), ["front", "viz"])
        compare(win.curFace.k, "viz")

        // Back, eight booklet pages and a disc.
        var pages = []
        for (var i = 1; i <= 8; ++i)
            pages.push("file:///pics/p" + i + ".jpg")
        library.folderArtReady(win.npPath, { back: "file:///pics/back.jpg", disc: "file:///pics/disc.jpg", booklet: pages })
        compare(win.faces.length, 12)
        compare(kinds()[0], "front")
        compare(kinds()[1], "back")
        compare(kinds()[10], "disc")
        compare(kinds()[11], "viz")
        compare(win.faceName(win.faces[4]), "Booklet · page 3 / 8")
        compare(win.faceName(win.faces[0]), "Front cover")
        compare(win.faceName(win.faces[10]), "Disc")
        win.pageIndex = 3
        compare(win.lightboxImage, "file:///pics/p2.jpg")
        win.pageIndex = 40
        compare(win.faceIdx, 11)

        // An answer for another folder is dropped.
        library.folderArtReady(two, { back: "file:///pics/other.jpg" })
        compare(win.npBackArt, "file:///pics/back.jpg")
    }

    function test_waitingPicturesKeepTheirPlaces() {
        open()
        openOne()
        library.folderArtReady(win.npPath, { pending: ["back", "p01", "p02"], gid: "rel-1" })
        compare(kinds(), ["front", "back?back", "booklet?p01", "booklet?p02", "viz"])
        compare(win.faceName(win.faces[1]), "Back cover · on its way")
        compare(win.faceName(win.faces[2]), "Booklet · on its way")
        verify(win.pendingHas("p02"))
        library.folderArtReady(win.npPath, { pending: ["back", "p02"], booklet: ["file:///pics/p1.jpg"], gid: "rel-1" })
        compare(kinds(), ["front", "back?back", "booklet0", "booklet?p02", "viz"])
        // The viewer's list has no front without a cover picture, and waiting entries without pictures.
        compare(win.lightboxList.length, 4)
        compare(win.lightboxList[0].label, "Back cover")
        compare(win.lightboxList[0].want, "back")
        compare(win.lightboxList[2].label, "Booklet · on its way")
        verify(win.lightboxList[3].viz)
    }

    // The face turned to is remembered, the visualiser as the front; the same record assigned again
    // asks nothing anew.
    function test_pageIndexStoredAndSameRecordAgain() {
        open()
        openOne()
        library.folderArtReady(win.npPath, { back: "file:///pics/back.jpg" })
        win.pageIndex = 1
        compare(Number(library.uiVar("pageIndex", -1)), 1)
        win.pageIndex = 2
        compare(win.curFace.k, "viz")
        compare(Number(library.uiVar("pageIndex", -1)), 0)
        var copy = Object.assign({}, win.album)
        copy.title = "One (remastered)"
        win.album = copy
        verify(!win.albumArtLoading)
        compare(win.npBackArt, "file:///pics/back.jpg")
        compare(win.albumPathSeen, win.npPath)
        compare(win.albumGone, null)
        // A folder that is no longer a record says so, with what it holds now.
        var gone = Object.assign({}, win.album)
        gone.path = paths.key(helpers.music)
        gone.tracklist = []
        win.album = gone
        verify(win.albumGone !== null)
        compare(win.albumGone.under.length, 2)
    }

    function test_sleeveViewer() {
        open()
        openOne()
        var a = Object.assign({}, win.album)
        a.cover = "file:///pics/front.jpg"
        win.album = a
        library.folderArtReady(win.npPath, { back: "file:///pics/back.jpg", booklet: ["file:///pics/p1.jpg"] })
        compare(win.lightboxList.length, 4)
        win.pageIndex = 1
        win.openLightbox()
        verify(win.lightboxOpen)
        compare(win.lightboxIndex, 1)
        var viewer = find(win.contentItem, "lightbox")
        verify(viewer.visible)
        compare(find(viewer, "viewerCaption").text, "Back cover       2 / 4")
        keyClick(Qt.Key_Right)
        compare(win.lbIdx, 2)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Left)
        compare(win.lbIdx, 0)
        keyClick(Qt.Key_Escape)
        verify(!win.lightboxOpen)
        win.pageIndex = 3
        win.openLightbox()
        compare(win.lightboxIndex, 3)
        verify(win.lightboxIsViz)
        win.lightboxOpen = false
        // Nothing to show, nothing opens.
        win.album = win.defaultRecord()
        library.folderArtReady("", {})
        win.openLightbox()
        compare(win.lightboxList.length, 1) // only the visualiser
    }

    // A tile opens the version the library names; only the last question opens anything, and an
    // answer that comes after the listener went elsewhere opens nothing.
    function test_openRecordAsksWhichVersion() {
        open()
        var first = library.albumByDir(one), second = library.albumByDir(two)
        win.screen = "wall"
        win.openRecord(first)
        win.openRecord(second, true)
        compare(win.screen, "wall")
        tryCompare(win, "screen", "nowplaying", 5000)
        compare(win.album.title, "Two")
        // Asked of the page: it opens its versions once their answer is there, or at once.
        tryVerify(function() { return win.openVersionsNext || find(win.contentItem, "npView").versionsInfo.open })
        wait(50)
        compare(win.album.title, "Two")
        win.screen = "wall"
        win.openRecord(first)
        win.screen = "settings"
        tryVerify(function() { return win.openingRecord === null }, 5000)
        compare(win.album.title, "Two")
        win.openAlbum(first)
        verify(!win.openVersionsNext)
        win.openRecord({ title: "no folder" })
        compare(win.openingRecord, null)
    }

    function test_worksBoxesAndKeys() {
        open()
        win.openWork({ title: "Mass", catno: "BWV 232" }, "Bach")
        compare(win.workPage.composer, "Bach")
        win.openWork({ title: "Other" })
        compare(win.workPage.title, "Mass", "a second work waits until the first page closes")
        win.workPage = null
        win.openWork({ title: "Other" })
        compare(win.workPage.composer, "", "no composer given")
        win.workPage = null
        win.openBox({ title: "no path" })
        compare(win.boxPage, null)
        win.openBox({ path: one, title: "Box" })
        compare(win.boxPage.title, "Box")

        win.playBox([one, helpers.music + "/gone", two], one)
        compare(win.npKey, "box:" + one)
        compare(win.npList.length, 3)
        compare(win.npList[2].albumTitle, "Two")
        compare(win.npAlbum.title, "One")
        verify(win.npAlbum.synthetic)
        compare(engine.calls[0], "play " + one + "/01.flac 0 -1")
        engine.calls = []
        win.playBox([helpers.music + "/gone"], "x")
        compare(engine.calls.length, 0)
        compare(win.npKey, "box:" + one)

        compare(win.albumKey(null), "")
        compare(win.albumKey({ title: "T", artist: "A", synthetic: true }), "T|A")
        compare(win.albumKey(library.albumByDir(one)), library.albumByDir(one).path)
        compare(win.albumDbSize, "about 2.5 GB to download and 6.3 GB on your disk")
        compare(win.timeLeft(90), "  ·  about 2 minutes left")
        compare(win.timeLeft(5400), "  ·  about 1 hour 30 min left")
        compare(win.timeLeft(7080), "  ·  about 2 hours left")
        compare(win.fmt(999), "0:00")
    }

    // The DoP answer replays the same place only for the device and path it concerns.
    function test_dopWantsPcmReplays() {
        open()
        openOne()
        win.playTrack(1)
        engine.position = 5000
        engine.fmtPath = "DoP"
        engine.currentDevice = "hw:CARD=Dac,DEV=0"
        engine.calls = []
        engine.dopWantsPcm("hw:CARD=Other,DEV=0")
        compare(engine.calls.length, 0)
        engine.dopWantsPcm("hw:CARD=Dac,DEV=0")
        compare(engine.calls[0], "play " + one + "/02.flac 0 -1")
        verify(engine.calls.indexOf("seek 5000") > 0)
        engine.calls = []
        engine.fmtPath = ""
        engine.dopWantsPcm("hw:CARD=Dac,DEV=0")
        compare(engine.calls.length, 0)
        engine.fmtPath = ""
        engine.currentDevice = "default"
    }

    function test_tornCornerOnTheFront() {
        open()
        openOne()
        var sleeve = find(win.contentItem, "sleeve")
        compare(find(sleeve, "tear"), null) // a whole record builds no mark
        var a = Object.assign({}, win.album)
        a.notAllHere = true
        win.album = a
        tryVerify(function() { return find(sleeve, "tornLabel") !== null })
        compare(find(sleeve, "tornLabel").text, "NOT ALL HERE")
        a = Object.assign({}, a)
        a.nahClicks = true
        win.album = a
        compare(find(sleeve, "tornLabel").text, "SOUND FLAWS")
        library.folderArtReady(win.npPath, { back: "file:///pics/back.jpg" })
        win.pageIndex = 1
        tryVerify(function() { return find(sleeve, "tear") === null }) // only on the front
        compare(find(sleeve, "faceCaption").text, "Back cover")
    }

    // The report dialog: a failure to send (nothing listens where the test's reports go) shows
    // above the buttons, the preview is fetched at each opening of it, and reopening clears the
    // outcome but keeps what was typed.
    function test_reportDialog() {
        open()
        var loader = null
        for (var i = 0; i < win.data.length; ++i)
            if (win.data[i].objectName === "reportDialogLoader")
                loader = win.data[i]
        verify(loader !== null)
        // Built the first time a report is begun.
        compare(loader.item, null)
        win.openReport()
        var dlg = loader.item
        verify(dlg !== null)
        compare(dlg.objectName, "reportDialog")
        tryVerify(function() { return dlg.opened })
        var what = find(dlg.contentItem, "what")
        verify(what.activeFocus)
        what.text = "the sleeve stayed black"
        // The dialog's taps stay in it: what lies under it (the wall's crates) hears none of them.
        var screenBefore = win.screen
        var under = Qt.createQmlObject("import QtQuick; Rectangle { property int taps: 0; anchors.fill: parent; "
                                       + "color: 'transparent'; TapHandler { onTapped: parent.taps += 1 } }", win.contentItem)
        mouseClick(find(dlg.contentItem, "sendButton"))
        tryVerify(function() { return dlg.problem !== "" }, 20000)
        compare(under.taps, 0)
        compare(win.screen, screenBefore)
        under.destroy()
        verify(find(dlg.contentItem, "problemLine").visible)
        console.info("[test] a line written before the preview")
        mouseClick(find(dlg.contentItem, "seeIt"))
        verify(dlg.showLog)
        verify(find(dlg.contentItem, "logText").text.indexOf("a line written before the preview") >= 0)
        // A phone's outcome is not this dialog's.
        problemReport.sent("ABC-1", "phone-ref")
        compare(dlg.code, "")
        problemReport.sent("XYZ-9", "")
        compare(dlg.code, "XYZ-9")
        verify(find(dlg.contentItem, "thanks").visible)
        compare(find(dlg.contentItem, "thanksText").text, "Sent. Thank you. Your report is XYZ-9. Mention it if you write to us.")
        dlg.close()
        tryVerify(function() { return !dlg.visible })
        win.openReport()
        tryVerify(function() { return dlg.opened })
        compare(dlg.code, "")
        compare(dlg.problem, "")
        verify(!dlg.showLog)
        compare(what.text, "the sleeve stayed black")
        dlg.close()
    }

    function test_updateLine() {
        open()
        win.screen = "settings"
        var loader = find(win.contentItem, "settingsLoader")
        tryVerify(function() { return loader.status === Loader.Ready })
        // On the simple page, where every visit starts, scrolled into sight.
        var line = find(loader.item, "appUpdateLine")
        verify(line !== null)
        loader.item.contentY = Math.max(0, line.mapToItem(loader.item.contentItem, 0, 0).y - 200)
        var sentence = find(line, "updateSentence"), look = find(line, "lookLink")
        verify(!sentence.visible) // never read, never pressed: only the link
        compare(look.text, "Look for a new Velmora version ›")
        // A press while the server is unreachable.
        mouseClick(look)
        compare(mbdl.checks, 1)
        compare(look.text, "Looking…")
        mouseClick(look)
        compare(mbdl.checks, 1) // busy: the press does nothing
        mbdl.active = false; mbdl.checking = false; mbdl.failed = true
        mbdl.changed()
        compare(sentence.text, "Couldn't check just now.")
        // An answer of the last hour reused.
        mbdl.failed = false; mbdl.appKnown = true; mbdl.appSame = true; mbdl.appLatest = "1.0.0"; mbdl.appCheckedAt = "14:05"
        mbdl.changed()
        mouseClick(look)
        mbdl.active = false; mbdl.checking = false
        mbdl.changed()
        compare(sentence.text, "Looked for a new Velmora version at 14:05. This is the newest Velmora. Velmora asks at most once an hour, so it did not ask again.")
        // Old news wins over the comparison.
        mbdl.appNewsDay = "3 March 2025"
        mbdl.changed()
        verify(sentence.text.indexOf("Looked for a new Velmora version at 14:05, but the news is from 3 March 2025.") === 0)
        // A newer version, installed from a package.
        mbdl.appNewer = true; mbdl.appLatest = "1.2.0"; mbdl.appDay = "4 May 2026"; mbdl.appPage = "https://example.org/v"
        mbdl.changed()
        verify(sentence.text.indexOf("Velmora 1.2.0 is out (4 May 2026).") === 0)
        verify(find(line, "packageHint").visible)
        compare(find(line, "pageLink").text, "The Velmora page ›")
        mbdl.appFromPackage = false
        mbdl.changed()
        verify(!find(line, "packageHint").visible)
        compare(find(line, "pageLink").text, "Get it ›")
        mbdl.appNewer = false; mbdl.appKnown = false; mbdl.appSame = false; mbdl.appNewsDay = ""; mbdl.appCheckedAt = ""
        mbdl.appLatest = ""; mbdl.appDay = ""; mbdl.appPage = ""; mbdl.appFromPackage = true
        mbdl.changed()
    }

    // The program's radio, phone and comparison stand in: no Radio button, a record simply ends,
    // and no strip shows.
    function test_standInsShowNothing() {
        open()
        openOne()
        verify(!win.radioAvailable)
        verify(!find(win.contentItem, "radioButton").visible)
        win.playTrack(2 - 1)
        engine.trackFinished()
        compare(win.npKey, win.albumKey(win.album))
        compare(win.radioAskDir, "")
        compare(win.radioNote, "")
        verify(!win.phoneOut)
        verify(!win.phoneRowSounding(win.npPath, 1))
    }

    // A phone's comparison shows its strip on the wall and on other records' pages, never on the
    // compared record's page; Stop ends it.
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
    function test_comparisonStrip() {
        open()
        openOne()
        var compared = win.npPath
        win.screen = "wall"
        comparison.ownerKind = "desktop"
        comparison.phase = "ready"
        comparison.ownerName = "Pixel"
        comparison.picks = [1, 2]
        comparison.song = ""
        comparison.pageDir = compared
        comparison.changed()
        compare(findVisible(win.contentItem, "remoteCmpStrip"), null) // this machine's own: no strip
        comparison.ownerKind = "remote"
        comparison.changed()
        var strip = findVisible(win.contentItem, "remoteCmpStrip")
        verify(strip !== null)
        compare(strip.parent.height, 130)
        compare(find(strip, "stripText").text, "Comparing 2 versions from Pixel")
        comparison.song = "Intro"
        comparison.phase = "preparing"
        comparison.changed()
        compare(find(strip, "stripText").text, "Comparing 2 versions from Pixel · Intro · getting ready…")
        comparison.blindOn = true
        comparison.blindRound = 0
        comparison.blindRounds = 5
        comparison.changed()
        compare(find(strip, "stripText").text, "Blind test from Pixel · round 1 of 5")
        comparison.blindIntro = true
        comparison.changed()
        compare(find(strip, "stripText").text, "Blind test from Pixel")
        win.screen = "nowplaying"
        compare(findVisible(win.contentItem, "remoteCmpStrip"), null) // the compared record's own page
        win.openAlbum(library.albumByDir(two), 0)
        strip = findVisible(win.contentItem, "remoteCmpStrip")
        verify(strip !== null)
        mouseClick(find(strip, "rcsStop"))
        compare(comparison.stops, 1)
        compare(findVisible(win.contentItem, "remoteCmpStrip"), null)
        comparison.blindOn = false
        comparison.blindIntro = false
        comparison.ownerKind = ""
        comparison.changed()
    }

    // The record page is built the first time it shows and kept; what the rest of the window needs
    // of a comparison and of the playing record does not wait for it.
    function test_recordPageBuiltAhead() {
        library.setUiVar("screen", "wall")
        open(50)
        compare(win.screen, "wall")
        tryVerify(function() { return find(win.contentItem, "npView") !== null }, 10000, "built in the background")
        var page = find(win.contentItem, "npView")
        verify(!page.visible)
        win.openAlbum(library.albumByDir(two), 0)
        compare(find(win.contentItem, "npView"), page)
        compare(find(page, "recordTitle").text, "Two")
    }

    function test_recordPageBuiltWhenFirstShown() {
        library.setUiVar("screen", "wall")
        open(0)
        compare(win.screen, "wall")
        compare(find(win.contentItem, "npView"), null)
        // A phone's blind test hides the bar's times before the page was ever shown.
        comparison.phase = "ready"
        comparison.ownerKind = "remote"
        comparison.changed()
        var elapsed = find(win.contentItem, "elapsed")
        verify(elapsed !== null)
        verify(elapsed.visible)
        comparison.blindOn = true
        comparison.changed()
        verify(win.blindTest)
        verify(!elapsed.visible)
        comparison.blindOn = false
        comparison.changed()
        verify(elapsed.visible)
        // The comparison is told whether the record it was asked from still plays that song.
        queue.playAlbum(library.albumByDir(one), 1)
        tryVerify(function() { return !!win.npAlbum && win.npIndex === 1 })
        comparison.pageDir = win.npAlbum.path
        comparison.liveTrack = 1
        comparison.changed()
        verify(comparison.pageStillPlaying)
        comparison.liveTrack = 0
        comparison.changed()
        verify(!comparison.pageStillPlaying)
        compare(find(win.contentItem, "npView"), null)
        // First asked, it shows the record it was opened on; kept, it follows the next one.
        win.openAlbum(library.albumByDir(two), 0)
        var page = find(win.contentItem, "npView")
        verify(page !== null)
        compare(find(page, "recordTitle").text, "Two")
        win.screen = "wall"
        compare(find(win.contentItem, "npView"), page)
        win.openAlbum(library.albumByDir(one), 0)
        compare(find(win.contentItem, "npView"), page)
        compare(find(page, "recordTitle").text, "One")
    }
}
