import QtQuick
import QtQuick.Window
import QtTest

// The record page's sleeve and its faces, the arrows and dots that turn them, and the head column's
// cards that belong to them: the not-all-here card and the choices of a disc, over the library
// tst_window.qml filled.
TestCase {
    id: tc
    name: "WindowSleeve"
    when: windowShown

    property var win: null
    SignalSpy { id: versionsSpy; target: library; signalName: "versionsReady" }
    SignalSpy { id: editionSpy; target: library; signalName: "editionReady" }
    readonly property string one: helpers.music + "/Ann - One"
    readonly property string two: helpers.music + "/Bo - Two"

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
    function page() {
        return find(win.contentItem, "npView")
    }
    function sleeve() {
        return find(win.contentItem, "sleeve")
    }
    function openRecord(path) {
        win.openAlbum(library.albumByDir(path), 0)
        compare(win.screen, "nowplaying")
        tryVerify(function() { return !win.albumArtLoading }, 5000, "the folder's pictures were answered")
    }
    // The record shown, with some keys changed, as a fresh map.
    function reassign(keys) {
        var a = Object.assign({}, win.album)
        for (var k in keys)
            a[k] = keys[k]
        win.album = a
    }

    // The page's own files, made apart from the page for a column of a given size.
    readonly property Component standalone: Qt.createComponent("qrc:/VelmoraUi/RecordSleeve.qml")
    readonly property Component typeSleeve: Qt.createComponent("qrc:/VelmoraUi/TypeSleeve.qml")
    readonly property Component pillButton: Qt.createComponent("qrc:/VelmoraUi/PillButton.qml")

    // A click once the page's columns have laid out what changed; an item still to move would
    // take the press and another the release.
    function click(item, x, y) {
        win.update(); waitForRendering(win.contentItem)
        if (x === undefined)
            mouseClick(item)
        else
            mouseClick(item, x, y)
    }
    // A mark written as the file check writes it, and its tick come through to the page.
    function mark(path, file, why, files, whys) {
        var tick = library.markTick
        verify(helpers.markNotAllHere(path, file, why, files, whys))
        tryVerify(function() { return library.markTick > tick }, 5000, "the mark's tick")
    }
    function unmark(path) {
        var tick = library.markTick
        helpers.unmarkNotAllHere(path)
        tryVerify(function() { return library.markTick > tick }, 5000, "the lifted mark's tick")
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
        helpers.unmarkNotAllHere(one)
        if (win) {
            win.destroy()
            win = null
        }
    }
    function cleanup() {
        engine.reset()
        win.lightboxOpen = false
    }

    // The card's size and place in its column: full size 410, never below 160, centred across the
    // column, 20 px above the middle but never onto the back link.
    function test_sleeveSize_data() {
        return [
            { tag: "552 x 700", w: 552, h: 700, side: 410, x: 71, y: 125 },
            { tag: "300 x 700", w: 300, h: 700, side: 256, x: 22, y: 202 },
            { tag: "600 x 300, the minimum", w: 600, h: 300, side: 160, x: 220, y: 72 },
            { tag: "376 x 560", w: 376, h: 560, side: 332, x: 22, y: 94 },
            { tag: "460.5 x 600.3, fractions", w: 460.5, h: 600.3, side: 410, x: 25, y: 75 },
        ]
    }
    function test_sleeveSize(data) {
        var s = createTemporaryObject(standalone, win.contentItem, { window: win, width: data.w, height: data.h })
        verify(s !== null)
        compare(s.coverBox.width, data.side)
        compare(s.coverBox.height, data.side)
        compare(s.coverBox.x, data.x)
        compare(s.coverBox.y, data.y)
    }

    // The letters of the sleeve without a picture shrink with the card and stop at a line count.
    function test_typeSleeveLetters_data() {
        return [
            { tag: "410 with the expand button", side: 410, bottom: 58, size: 38, lines: 6 },
            { tag: "410 without it", side: 410, bottom: 28, size: 38, lines: 7 },
            { tag: "300", side: 300, bottom: 58, size: 26, lines: 6 },
            { tag: "200", side: 200, bottom: 58, size: 16, lines: 5 },
            { tag: "160", side: 160, bottom: 58, size: 13, lines: 4 },
            { tag: "160 without the button", side: 160, bottom: 28, size: 13, lines: 6 },
            { tag: "a tiny card keeps two lines", side: 60, bottom: 58, size: 13, lines: 2 },
        ]
    }
    function test_typeSleeveLetters(data) {
        var t = createTemporaryObject(typeSleeve, win.contentItem,
                                      { window: win, width: data.side, height: data.side, textBottom: data.bottom })
        compare(t.titleSize, data.size)
        compare(t.titleLines, data.lines)
        compare(find(t, "sleeveTitle").font.pixelSize, data.size)
        compare(find(t, "sleeveTitle").maximumLineCount, data.lines)
    }

    // The page's own sleeve: the left column of the page, the typographic sleeve for a record
    // without a picture, its letters clear of the expand button, a title of 2,000 characters and
    // names in four scripts kept on the card as plain text.
    function test_pageSleeveAndLongNames() {
        openRecord(one)
        var s = sleeve()
        compare(s.width, Math.round(page().width * 0.46))
        verify(s.coverBox.width >= 160 && s.coverBox.width <= 410)
        var type = find(s, "npSleeve")
        verify(type.visible)
        verify(!find(s, "npFront").visible)
        verify(find(s, "expandButton").visible)
        compare(type.textBottom, 58)
        compare(find(s, "sleeveArtist").text, "ANN")
        compare(find(s, "sleeveTitle").text, "One")

        var longTitle = ""
        while (longTitle.length < 2000)
            longTitle += "Variations <b>on</b> a theme "
        longTitle = longTitle.slice(0, 2000)
        reassign({ title: longTitle, artist: "Αλέξανδρος · Дмитрий · 王菲 · عمرو دياب" })
        win.update(); waitForRendering(win.contentItem)
        var title = find(s, "sleeveTitle")
        verify(title.truncated, "the long title ends in an ellipsis")
        verify(title.lineCount <= type.titleLines)
        verify(title.y + title.height <= type.height, "the title stays on the card")
        compare(find(s, "sleeveArtist").text, "ΑΛΈΞΑΝΔΡΟΣ · ДМИТРИЙ · 王菲 · عمرو دياب")
        compare(find(s, "sleeveArtist").lineCount, 1)
        // The head wraps the title inside its column and shows the markup as typed.
        var head = find(win.contentItem, "recordTitle")
        compare(head.text, longTitle)
        verify(head.contentWidth <= head.width + 1)
        verify(head.lineCount > 3)
        // What is drawn of it is cut with an ellipsis at four lines, the edit clipped to the same
        // height, so the record's buttons stay on the page above the transport bar.
        var headShown = find(win.contentItem, "recordTitleShown")
        verify(headShown.truncated)
        verify(headShown.lineCount <= 4)
        compare(head.height, headShown.height)
        var buttons = find(win.contentItem, "npButtons")
        verify(buttons.mapToItem(win.contentItem, 0, buttons.height).y
               <= find(page(), "npTransport").mapToItem(win.contentItem, 0, 0).y, "the buttons stay above the bar")
        var link = find(win.contentItem, "npArtistLink")
        compare(link.text, "Αλέξανδρος · Дмитрий · 王菲 · عمرو دياب")
        verify(link.width <= find(win.contentItem, "recordHead").width - 80)
        // A name of 500 letters without a blank breaks inside the column as well.
        reassign({ title: "W".repeat(500) })
        win.update(); waitForRendering(win.contentItem)
        verify(headShown.truncated)
        verify(headShown.contentWidth <= headShown.width + 1, "the unbroken title stays in its column")
        verify(head.contentWidth <= head.width + 1)
        openRecord(two)
        compare(find(s, "sleeveTitle").text, "Two")
    }

    // A loaded picture wider than one and a half times its height shows its right-hand square; a
    // picture that does not load gives the typographic sleeve; a cassette sleeve has no shadow,
    // no gloss and no card behind it.
    function test_frontPicture_data() {
        return [
            { tag: "1600 x 1000 is wide", w: 1600, h: 1000, align: Image.AlignRight },
            { tag: "1500 x 1000, exactly 1.5, is wide", w: 1500, h: 1000, align: Image.AlignRight },
            { tag: "1400 x 1000 is centred", w: 1400, h: 1000, align: Image.AlignHCenter },
            { tag: "a square is centred", w: 600, h: 600, align: Image.AlignHCenter },
        ]
    }
    function test_frontPicture(data) {
        openRecord(one)
        var s = sleeve()
        var url = helpers.makePicture("front-" + data.w + "x" + data.h + ".png", data.w, data.h)
        verify(url !== "")
        reassign({ cover: url })
        var front = find(s, "npFront")
        tryCompare(front, "status", Image.Ready, 5000)
        verify(front.visible)
        verify(!find(s, "npSleeve").visible)
        compare(front.horizontalAlignment, data.align)
        compare(String(find(s, "cover").color), "#00000000")
        verify(find(s, "groundShadow").visible)
        verify(find(s, "gloss").visible)
    }
    function test_frontPictureFailsOrBare() {
        openRecord(one)
        var s = sleeve()
        reassign({ cover: "file:///no/such/picture.jpg", base: "#203040" })
        var front = find(s, "npFront")
        tryCompare(front, "status", Image.Error, 5000)
        verify(!front.visible)
        verify(find(s, "npSleeve").visible, "a picture that fails never leaves a blank square")
        compare(String(find(s, "cover").color), "#203040")

        var url = helpers.makePicture("cassette-mix.png", 400, 400)
        reassign({ cover: url })
        tryCompare(front, "status", Image.Ready, 5000)
        verify(s.cover.bare)
        verify(!find(s, "groundShadow").visible)
        verify(!find(s, "gloss").visible)
        compare(String(find(s, "cover").color), "#00000000")
    }

    // A tap on the card opens the viewer at the face shown, except on the visualiser, where the tap
    // is the visualiser's and the expand button opens it instead. With the which-album sheet open
    // the column takes nothing.
    function test_tapsOnTheCard() {
        openRecord(one)
        var s = sleeve()
        compare(win.curFace.k, "front")
        click(s.cover)
        verify(win.lightboxOpen)
        win.lightboxOpen = false
        win.pageIndex = win.faces.length - 1
        compare(win.curFace.k, "viz")
        click(s.cover)
        verify(!win.lightboxOpen, "a tap on the visualiser opens no viewer")
        click(find(s, "expandButton"))
        verify(win.lightboxOpen)
        verify(win.lightboxIsViz)
        win.lightboxOpen = false
        win.pageIndex = 0

        s.sheetOpen = true
        click(s.cover)
        click(find(s, "expandButton"))
        click(find(s, "faceNext"))
        verify(!win.lightboxOpen)
        compare(win.faceIdx, 0)
        s.sheetOpen = false
    }

    // The other faces: each its own picture, a booklet page by its number, the waiting line over a
    // face still on its way, the torn corner on the front alone.
    function test_facesAndTheWaitingLine() {
        openRecord(one)
        var s = sleeve()
        library.folderArtReady(win.npPath, { back: "file:///pics/back.jpg", booklet: ["file:///pics/p1.jpg"],
                                             pending: ["p02"], gid: "rel-9" })
        compare(win.faces.map(function(f) { return f.k }), ["front", "back", "booklet", "booklet", "viz"])
        win.pageIndex = 1
        verify(find(s, "backFace").visible)
        verify(!find(s, "frontFace").visible)
        win.pageIndex = 2
        verify(find(s, "bookletFace").visible)
        compare(String(find(s, "bookletPage").source), "file:///pics/p1.jpg")
        verify(!find(s, "waitingLine").visible)
        win.pageIndex = 3
        compare(String(find(s, "bookletPage").source), "", "a page not fetched has an empty source")
        verify(find(s, "waitingLine").visible)
        compare(find(s, "waitingLine").text, "on its way…")
        compare(find(s, "faceCaption").text, "Booklet · on its way")
        win.pageIndex = 0
        verify(!find(s, "waitingLine").visible)
    }

    // The arrows step from the face shown and wrap; a dot per face up to twelve, a counter from
    // thirteen; a waiting face's dot is dimmed and its click asks for the missing pictures.
    function test_faceNavigation() {
        openRecord(one)
        var s = sleeve()
        library.folderArtReady(win.npPath, { back: "file:///pics/back.jpg" })
        compare(win.faces.map(function(f) { return f.k }), ["front", "back", "viz"])
        click(find(s, "facePrev"))
        compare(win.curFace.k, "viz")
        click(find(s, "faceNext"))
        compare(win.curFace.k, "front")
        click(find(s, "faceNext"))
        compare(win.curFace.k, "back")
        // An index left past the end by an earlier record steps from the face shown.
        win.pageIndex = 40
        compare(win.faceIdx, 2)
        click(find(s, "faceNext"))
        compare(win.curFace.k, "front")

        var pages = []
        for (var i = 1; i <= 9; ++i)
            pages.push("file:///pics/p" + i + ".jpg")
        library.folderArtReady(win.npPath, { back: "file:///pics/back.jpg", booklet: pages })
        compare(win.faces.length, 12)
        verify(find(s, "faceDots").visible)
        verify(find(s, "faceDot-11") !== null)
        verify(!find(s, "faceCounter").visible)
        pages.push("file:///pics/p10.jpg")
        library.folderArtReady(win.npPath, { back: "file:///pics/back.jpg", booklet: pages })
        compare(win.faces.length, 13)
        verify(!find(s, "faceDots").visible)
        verify(find(s, "faceCounter").visible)
        compare(find(s, "faceCounter").text, "1 / 13")
        click(find(s, "faceNext"))
        click(find(s, "faceNext"))
        compare(find(s, "faceCounter").text, "3 / 13")

        // Waiting faces: the dot looks, and the request for every missing picture at once.
        win.pageIndex = 0
        library.folderArtReady(win.npPath, { pending: ["back", "p01"], gid: "rel-1" })
        waitForRendering(s) // the dots of the longer list are gone
        var before = helpers.countArtFetches()
        var dot = find(s, "faceDot-1")
        compare(dot.opacity, 0.35)
        compare(dot.border.width, 1)
        compare(String(dot.color), "#5a5040")
        compare(find(s, "faceDot-0").opacity, 1)
        compare(find(s, "faceDot-0").border.width, 0)
        compare(String(find(s, "faceDot-0").color), String(win.gold))
        // 3 px outside the dot is still the dot.
        click(dot, -3, 4)
        compare(win.faceIdx, 1)
        compare(String(dot.color), String(win.gold))
        compare(dot.opacity, 0.35)
        verify(helpers.countArtFetches() > before)
        var again = helpers.countArtFetches()
        click(dot, 4, 4)
        compare(helpers.countArtFetches(), again + 1, "the current waiting face's dot still asks")
        // No release to ask: the dot only moves.
        library.folderArtReady(win.npPath, { pending: ["back"] })
        win.pageIndex = 0
        waitForRendering(s)
        again = helpers.countArtFetches()
        click(find(s, "faceDot-1"), 4, 4)
        compare(win.faceIdx, 1)
        compare(helpers.countArtFetches(), again)
        win.pageIndex = 0
    }

    // The not-all-here card over the library's own marks: the check's words as a sentence about the
    // song, the others named after it, the torn corner's word, the rows the tracklist marks, and the
    // card gone when the mark is lifted while the record is shown.
    function test_notAllHereFromTheLibrary() {
        openRecord(one)
        var card = find(win.contentItem, "nahCard")
        var body = find(card, "nahExplanation")
        var head = find(card, "nahHeadline")
        verify(!card.visible)
        compare(card.height, 0)
        verify(!page().isNahTrack(one + "/01.flac"))

        mark(one, "01.flac", "it promises 453 and holds 222", ["01.flac"], ({}))
        tryVerify(function() { return card.visible }, 5000, "a mark that lands shows the card")
        compare(head.text, "This record is not all here")
        compare(body.text, "\u201cFirst\u201d stops at 3:42.")
        compare(find(sleeve(), "tornLabel").text, "NOT ALL HERE")
        verify(page().isNahTrack(one + "/01.flac"))
        verify(!page().isNahTrack(one + "/02.flac"))
        verify(page().isNahTrack("01.flac"), "a path without a folder is taken whole")
        verify(card.height > 26)

        mark(one, "01.flac", "it promises 453 and holds 0", ["01.flac", "02.flac"], { "02.flac": "clicks at 0:41, 2:05" })
        tryCompare(body, "text", "\u201cFirst\u201d holds no music. \u201cSecond\u201d plays to the end, with flaws in the sound at 0:41, 2:05.")
        compare(head.text, "This record is not all here")

        mark(one, "02.flac", "clicks at 1:02", ["02.flac"], ({}))
        tryCompare(head, "text", "This record has a few damaged moments")
        compare(body.text, "\u201cSecond\u201d plays to the end, with a flaw in the sound at 1:02.")
        compare(find(sleeve(), "tornLabel").text, "SOUND FLAWS")

        // Seven marked files of one record, the others' words not saying where.
        var rows = [], files = []
        for (var i = 1; i <= 7; ++i) {
            rows.push({ title: "T" + i, path: paths.key(one) + "/0" + i + ".flac", time: "1:00" })
            files.push("0" + i + ".flac")
        }
        mark(one, "01.flac", "it promises 453 and holds 222", files, ({}))
        reassign({ tracklist: rows })
        tryCompare(body, "text", "\u201cT1\u201d stops at 3:42. \u201cT2\u201d, \u201cT3\u201d and 4 more have problems too.")
        // A cue sheet: every row of the one marked file is marked.
        var cue = []
        for (var k = 0; k < 5; ++k)
            cue.push({ title: "Part " + k, path: paths.key(one) + "/01.flac", time: "2:00" })
        reassign({ tracklist: cue })
        for (k = 0; k < 5; ++k)
            verify(page().isNahTrack(cue[k].path))
        // A track list with no lengths whose rows do not hold the marked file: the general words.
        mark(one, "01.flac", "the file is not there", ["01.flac", "02.flac"], ({}))
        reassign({ tracklist: [{ title: "Elsewhere", path: paths.key(one) + "/elsewhere.flac" }] })
        compare(body.text, "One of its files does not hold all the music it promises.")

        unmark(one)
        tryVerify(function() { return !card.visible }, 5000, "a lifted mark takes the card away")
        verify(!page().isNahTrack(one + "/01.flac"))
        compare(find(sleeve(), "tornLabel"), null)
        openRecord(two)
    }

    // "Skip to the next record" is the transport's own step on through the queue.
    function test_notAllHereSkips() {
        openRecord(one)
        mark(one, "01.flac", "there is no music in it", ["01.flac"], ({}))
        var card = find(win.contentItem, "nahCard")
        tryVerify(function() { return card.visible }, 5000)
        compare(find(card, "nahExplanation").text, "\u201cFirst\u201d holds no music.")
        win.playTrack(0)
        compare(win.npIndex, 0)
        click(find(card, "nah-skip"))
        tryCompare(win, "npIndex", 1)
        unmark(one)
        tryVerify(function() { return !card.visible }, 5000)
    }

    // An SACD with two areas named for the output in use, the area chosen through the window.
    function test_sacdAreas_data() {
        return [
            { tag: "six channels on a two-channel output", ch: 6, upTo: 2, label: "5.1 → downmix" },
            { tag: "six channels on a six-channel output", ch: 6, upTo: 6, label: "5.1" },
            { tag: "five channels", ch: 5, upTo: 6, label: "5.0" },
            { tag: "four channels", ch: 4, upTo: 2, label: "4ch → downmix" },
        ]
    }
    function test_sacdAreas(data) {
        engine.channelsUpTo = 2
        win.album = { title: "Disc", artist: "X", path: "/sacd", tracklist: [
            { sacd: true, mchChannels: data.ch, hasStereo: true, iso: "/sacd/a.iso", track: 0, title: "One" }] }
        var row = find(win.contentItem, "areaRow")
        verify(row.visible)
        engine.channelsUpTo = data.upTo
        engine.deviceChanged()
        compare(find(row, "area0").text, "Stereo")
        compare(find(row, "area1").text, data.label)
        click(find(row, "area1"))
        compare(win.npActiveArea, 1)
        verify(find(row, "area1").lit)
        verify(!find(row, "area0").lit)
        click(find(row, "area0"))
        compare(win.npActiveArea, 0)
        verify(find(row, "area0").lit)
        engine.channelsUpTo = 2
    }
    function test_sacdWithoutTwoAreas_data() {
        return [
            { tag: "stereo only", row: { sacd: true, mchChannels: 0, hasStereo: true } },
            { tag: "multichannel only", row: { sacd: true, mchChannels: 6, hasStereo: false } },
            { tag: "two channels", row: { sacd: true, mchChannels: 2, hasStereo: true } },
            { tag: "a Blu-ray", row: { bluray: true, bdDisc: "/bd", mchChannels: 6, hasStereo: true } },
        ]
    }
    function test_sacdWithoutTwoAreas(data) {
        win.album = { title: "Disc", artist: "X", path: "/sacd2", tracklist: [data.row] }
        verify(!find(win.contentItem, "areaRow").visible)
    }

    // A Blu-ray with two records: the disc's own record lit, the lit chip does nothing, the other
    // one asks the library and the engine again; an answer to an older question never lands.
    function test_blurayRecords() {
        engine.discRecords = [{ record: 0, tracks: 12, label: "61:20" }, { record: 3, tracks: 2, label: "9:40" }]
        engine.discWays = []
        win.album = { title: "Bd", artist: "X", path: "/bd", tracklist: [{ bluray: true, bdDisc: "/bd", record: 0, track: 0 }] }
        var records = find(win.contentItem, "bdRecords")
        tryVerify(function() { return records.visible })
        verify(find(records, "bdRecord-0").lit)
        verify(!find(records, "bdRecord-3").lit)
        var ticket = records.ticket
        click(find(records, "bdRecord-0"))
        compare(records.ticket, ticket, "the record already shown asks nothing")
        click(find(records, "bdRecord-3"))
        compare(records.ticket, ticket + 1)
        compare(win.album.path, "/bd", "without an album row the page keeps its record")
        tryVerify(function() { return records.visible })
        // A record of one disc hides the row; an old answer for the first disc is dropped.
        engine.discRecords = [{ record: 0, tracks: 5, label: "20:00" }]
        var old = records.ticket
        win.album = { title: "Bd2", artist: "X", path: "/bd2", tracklist: [{ bluray: true, bdDisc: "/bd2", record: 0, track: 0 }] }
        engine.blurayRecordsReady(old, [{ record: 0, tracks: 1, label: "1:00" }, { record: 1, tracks: 1, label: "1:00" }])
        verify(!records.visible)
        tryVerify(function() { return records.list.length === 1 })
        verify(!records.visible)
        engine.discRecords = []
    }

    // A DVD-Audio with two ways: the engine's best lit until one is chosen; a choice while its
    // track sounds reopens it at the same place, paused if it was paused, and the next track is
    // armed again; with another disc playing only the choice is stored.
    function test_dvdAudioWays() {
        engine.discWays = [
            { index: 0, label: "Stereo · MLP", detail: "96 kHz · 24-bit", note: "lossless", best: false },
            { index: 1, label: "5.1 · MLP", detail: "48 kHz · 24-bit", note: "lossless", best: true }]
        engine.discWayChosen = -1
        var tracks = [{ dvda: true, iso: "/dvd/a.iso", track: 0, title: "A", time: "4:00" },
                      { dvda: true, iso: "/dvd/a.iso", track: 1, title: "B", time: "4:00" }]
        win.album = { title: "Dvd", artist: "X", path: "/dvd", tracklist: tracks }
        var ways = find(win.contentItem, "dvdaWays")
        tryVerify(function() { return ways.visible })
        verify(find(ways, "way-1").on)
        verify(!find(ways, "way-0").on)

        win.playTrack(0)
        compare(win.npList[win.npIndex].iso, "/dvd/a.iso")
        engine.playing = false
        engine.paused = true
        engine.position = 120000
        engine.playingChanged()
        engine.calls = []
        click(find(ways, "way-0"))
        compare(engine.calls.slice(0, 4), ["setDvdAudioChoice /dvd/a.iso 0", "playDvdAudio /dvd/a.iso 0", "seek 120000", "pause"])
        verify(find(ways, "way-0").on)
        verify(!find(ways, "way-1").on)

        // Stopped: the choice is stored and nothing reopens.
        engine.playing = false
        engine.paused = false
        engine.playingChanged()
        engine.calls = []
        click(find(ways, "way-1"))
        compare(engine.calls, ["setDvdAudioChoice /dvd/a.iso 1"])

        // Another disc's answer after the page moved on is dropped, and the old ways vanish at once.
        var before = ways.ticket
        engine.discWays = [{ index: 0, label: "Only", best: true }]
        win.album = { title: "Other", artist: "X", path: "/dvd2", tracklist: [{ dvda: true, iso: "/dvd2/b.iso", track: 0 }] }
        verify(!ways.visible)
        engine.waysReady(before, [{ index: 7 }, { index: 8 }], 7)
        wait(50)
        verify(!ways.visible)
        compare(ways.ways.length, 1)
        engine.discWays = []
    }

    // A Blu-ray record's ways: the times of the way picked replace the tracklist's at once when
    // they count as many, and the track that sounds reopens in the new way where it was.
    function test_blurayWays() {
        engine.discRecords = []
        engine.discWays = [
            { index: 0, label: "Stereo · LPCM", detail: "48 kHz", note: "lossless", best: true },
            { index: 2, label: "5.1 · Dolby TrueHD with a very long name", detail: "48 kHz", note: "lossless", best: false }]
        engine.discWayChosen = -1
        var tracks = [{ bluray: true, bdDisc: "/bdw", record: 1, track: 0, title: "A", time: "3:00", playlist: 800 },
                      { bluray: true, bdDisc: "/bdw", record: 1, track: 1, title: "B", time: "4:00", playlist: 800 }]
        win.album = { title: "Bd", artist: "X", path: "/bdw", tracklist: tracks }
        var ways = find(win.contentItem, "dvdaWays")
        tryVerify(function() { return ways.visible })
        compare(ways.bdRecord, 1)
        verify(find(ways, "way-0").on)

        win.playTrack(1)
        engine.playing = true
        engine.paused = false
        engine.position = 130000
        engine.playingChanged()
        engine.discTimes = [{ time: "3:10", playlist: 801 }, { time: "4:20", playlist: 801 }]
        engine.calls = []
        click(find(ways, "way-2"))
        compare(engine.calls.slice(0, 3), ["setBlurayChoice /bdw 1 2", "playBluray /bdw 1 1", "seek 130000"])
        verify(engine.calls.indexOf("pause") < 0, "playing stays playing")
        compare(win.album.tracklist[0].time, "3:10")
        compare(win.album.tracklist[1].time, "4:20")
        compare(win.album.tracklist[1].playlist, 801)
        verify(find(ways, "way-2").on)

        // Times of another count are not used; the choice is still stored.
        engine.playing = false
        engine.playingChanged()
        engine.discTimes = [{ time: "9:99", playlist: 1 }]
        engine.calls = []
        click(find(ways, "way-0"))
        compare(engine.calls, ["setBlurayChoice /bdw 1 0"])
        compare(win.album.tracklist[0].time, "3:10")
        engine.discTimes = []
        engine.discWays = []
    }

    // Three hundred tracks, every file marked, and the card still names three songs at most; the
    // rows are marked by name from one question.
    function test_notAllHereThreeHundredTracks() {
        openRecord(one)
        var rows = [], files = []
        for (var i = 1; i <= 300; ++i) {
            var f = "t" + ("00" + i).slice(-3) + ".flac"
            rows.push({ title: "T" + i, path: paths.key(one) + "/" + f, time: "" })
            files.push(f)
        }
        mark(one, "t001.flac", "it promises 453 and holds 222", files, ({}))
        reassign({ tracklist: rows })
        var card = find(win.contentItem, "nahCard")
        tryVerify(function() { return card.visible }, 5000)
        compare(find(card, "nahExplanation").text,
                "\u201cT1\u201d stops at 3:42. \u201cT2\u201d, \u201cT3\u201d and 297 more have problems too.")
        compare(page().nahFiles.length, 300)
        verify(page().isNahTrack(rows[299].path))
        verify(!page().isNahTrack(paths.key(one) + "/t301.flac"))
        // Marked files come in the order of their names, as the library keeps them.
        var names = page().nahFiles.slice(0, 3)
        compare(names, ["t001.flac", "t002.flac", "t003.flac"])
        unmark(one)
        tryVerify(function() { return !card.visible }, 5000)
        openRecord(two)
    }

    // What a record's files say arrives for the newest question only: an answer for the record
    // left behind never shows under the next.
    function test_fileFactsOfTheRecordLeftBehind() {
        engine.fileFacts = { rate: "96 kHz", enc: "24-bit", chan: "Stereo" }
        openRecord(two)
        openRecord(one)
        var card = find(win.contentItem, "fmtCard")
        tryCompare(find(card, "fmtRate"), "text", "96 kHz")
        var old = card.factsTicket
        engine.fileFacts = { rate: "44.1 kHz", enc: "16-bit", chan: "Mono" }
        win.openAlbum(library.albumByDir(two), 0)
        compare(card.factsTicket, old + 1)
        compare(find(card, "fmtRate").text, "-", "the old record's facts go at once")
        engine.fileFactsReady(old, { rate: "192 kHz", enc: "late", chan: "late" })
        tryCompare(find(card, "fmtRate"), "text", "44.1 kHz")
        engine.fileFactsReady(old, { rate: "192 kHz", enc: "late", chan: "late" })
        wait(20)
        compare(find(card, "fmtRate").text, "44.1 kHz")
        compare(find(card, "fmtEncoding").text, "16-bit")
        // The same record again asks nothing.
        reassign({ title: "Two (again)" })
        compare(card.factsTicket, old + 1)
        engine.fileFacts = ({})
    }

    // Every CD of a record spread over several: the pill counts them, a box of different albums
    // and a record without a folder have none; it plays the CDs as one queue keyed by the page.
    function test_playAllCds() {
        openRecord(two)
        versionsSpy.clear()
        openRecord(one)
        var key = paths.key(one)
        // The worker's own answers for the record come first, the fast one and the full one: the
        // test's answer goes in once they have been quiet for a while.
        tryVerify(function() { return versionsSpy.count > 0 }, 5000)
        for (var n = -1; n !== versionsSpy.count; ) {
            n = versionsSpy.count
            wait(400)
        }
        var pill = find(win.contentItem, "playAllCds")
        library.versionsReady(key, { discDirs: [key, paths.key(two), key + "/cd3"] })
        verify(pill.visible)
        compare(find(pill, "pillLabel").text, "Play all 3 CDs")
        compare(pill.tip, "Every CD of this album, in order")
        library.versionsReady(key, { discDirs: [key, paths.key(two)], box: { discs: 2 } })
        verify(!pill.visible)
        library.versionsReady(key, { discDirs: [key] })
        verify(!pill.visible)
        library.versionsReady(key, { discDirs: [key, paths.key(two)] })
        verify(pill.visible)
        engine.calls = []
        click(pill)
        compare(win.npKey, "box:" + key)
        compare(win.npList.length, 3)
        openRecord(two)
    }

    // The head: the shelves over the title, and the names mark that switches a record's track
    // names between the disc's own and the album database's, the window's record re-read each time.
    function test_shelvesAndTheNamesMark() {
        // Two: the edition tests choose and undo One's identity, and the librarian's names for it
        // may still be on their way.
        openRecord(one)
        openRecord(two)
        var own = win.album.tracklist[0].title
        verify(helpers.suggestName(two, 0, "Erste", own, "mb-off"))
        openRecord(one)
        openRecord(two)
        var shelves = find(win.contentItem, "shelvesLine")
        // The shelves the library files the record on (other window tests refile it meanwhile).
        var filed = library.shelvesShown(win.npPath, win.npGenre)
        verify(filed.length > 0)
        compare(shelves.text, filed.join("  ·  ").toUpperCase())
        verify(shelves.visible)
        var mark = find(win.contentItem, "namesMark")
        verify(mark.visible)
        compare(mark.state_, 2)
        compare(mark.tip.text,
                "Track names as the disc gives them. Click to show the names from the album database.")
        compare(win.album.tracklist[0].title, own)

        win.playTrack(0)
        var before = win.album
        click(mark)
        compare(mark.state_, 1)
        verify(win.album !== before, "a fresh record map")
        compare(win.album.tracklist[0].title, "Erste")
        compare(win.album.title, "Two")
        compare(mark.tip.text,
                "Track names from the album database. The disc gives none. Click to show what the disc says.")
        click(mark)
        compare(mark.state_, 2)
        compare(win.album.tracklist[0].title, own)
        helpers.forgetSuggestions(two)
        openRecord(one)
        openRecord(two)
        verify(!mark.visible)
    }

    // The page's pill: a round button that names itself in its tooltip, the word and the tip
    // otherwise; a muted pill is greyed, ignores taps and says why.
    function test_pillButton_data() {
        return [
            { tag: "round with a tip", glyph: "radio", label: "Radio", tip: "A station", iconOnly: true,
              round: true, tipText: "Radio\nA station" },
            { tag: "round without a tip", glyph: "info", label: "Details", tip: "", iconOnly: true,
              round: true, tipText: "Details" },
            { tag: "icon-only without a glyph keeps its word", glyph: "", label: "Play all 3 CDs", tip: "Every CD",
              iconOnly: true, round: false, tipText: "Every CD" },
            { tag: "a word", glyph: "", label: "Details ›", tip: "", iconOnly: false, round: false, tipText: "" },
        ]
    }
    function test_pillButton(data) {
        var pill = createTemporaryObject(pillButton, win.contentItem,
                                         { window: win, glyph: data.glyph, label: data.label, tip: data.tip,
                                           iconOnly: data.iconOnly, x: 400, y: 400, z: 1000 })
        verify(pill !== null)
        compare(pill.tipText, data.tipText)
        compare(pill.height, 34)
        if (data.round)
            compare(pill.width, 34)
        else
            verify(pill.width > 34)
        compare(find(pill, "pillLabel").visible, !data.round)
        var taps = 0
        pill.clicked.connect(function() { ++taps })
        click(pill)
        compare(taps, 1)
        pill.muted = true
        compare(pill.opacity, 0.4)
        click(pill)
        compare(taps, 1, "a muted pill takes no tap")
    }

    // The details card's door for a sure identification that is wrong: shown only for a sure one
    // the listener has not chosen, and it opens the which-album sheet for the page's folder.
    function test_notThisAlbum() {
        var key = paths.key(one)
        var fresh = win.npPath !== key
        editionSpy.clear()
        openRecord(one)
        // The worker's own answer for the page lands first, not over the ones sent below (on a
        // busy machine it came after them and took the door away before the tap).
        if (fresh)
            tryVerify(function() {
                for (var i = 0; i < editionSpy.count; ++i)
                    if (editionSpy.signalArguments[i][0] === key)
                        return true
                return false
            }, 5000, "the worker answered for the record")
        var card = find(win.contentItem, "fmtCard")
        var link = find(card, "notThisAlbum")
        var asked = []
        card.whichSheet = { openFor: function(dir) { asked.push(dir) } }
        click(find(win.contentItem, "detailsButton"))
        library.editionReady(key, { gid: "g", state: "sure", chosen: "", label: "L" })
        verify(link.visible)
        click(link)
        compare(asked, [key])
        library.editionReady(key, { gid: "g", state: "sure", chosen: "g", label: "L" })
        verify(!link.visible, "gone once the listener chose")
        library.editionReady(key, { gid: "g", state: "maybe", chosen: "" })
        verify(!link.visible, "a doubtful one has its door in the edition line")
        card.whichSheet = null
        library.editionReady(key, { gid: "g", state: "sure", chosen: "" })
        verify(!link.visible, "no sheet, no door")
        openRecord(two)
    }
}
