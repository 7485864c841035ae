import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/VelmoraUi/notallhere.js" as Nah

// The record page asks the library's details worker about the record it shows and shows what comes
// back: the edition line, the versions' sign and the people, over the library tst_window.qml filled,
// its records identified as releases of the fixture album database.
TestCase {
    id: tc
    name: "WindowDetails"
    when: windowShown

    property var win: null
    SignalSpy { id: creditsSpy; target: library; signalName: "creditsReady" }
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
    function people() {
        return findAll(find(win.contentItem, "creditsFlow"), "person", []).map(function(p) {
            return find(p, "personName").text + " · " + find(p, "personRole").text
        })
    }
    function openRecord(path) {
        win.openAlbum(library.albumByDir(path), 0)
        compare(win.screen, "nowplaying")
    }

    function initTestCase() {
        helpers.installRunLog()
        verify(library.albumByDir(one).title === "One", "the window tests left their library")
        verify(helpers.identify(one, helpers.peopleRelease(7140)), "One is identified as an edition")
        verify(helpers.identify(two, helpers.peopleRelease(7130)), "Two is identified as a release with people")
        verify(helpers.makeFamily([one, two]), "One and Two are versions of one album")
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

    // The edition line as read: its blanks before a dot do not break, and read as blanks.
    function shown(t) {
        return t.replace(/\u00a0/g, " ")
    }

    function test_pageShowsTheAnswers() {
        openRecord(two)
        var line = find(win.contentItem, "editionLine")
        var sign = find(win.contentItem, "versionsSign")
        tryVerify(function() { return people().length === 4 }, 5000, "the people of Four People")
        // Players before the crew, the photographed first among each.
        compare(people(), ["Bo Reed · guitar", "Di Voss · guitar", "Cy Tamm · mastering", "Ana Quill · producer"])
        verify(find(win.contentItem, "credits").visible)
        tryCompare(sign, "text", "2 VERSIONS ↓", 5000)
        verify(sign.visible)
        // The sign is drawn, gold, not only there: the window shows the chip's colour at its left edge.
        win.update(); waitForRendering(win.contentItem)
        var at = sign.parent.mapToItem(win.contentItem, 3, sign.parent.height / 2)
        var edge = grabImage(win.contentItem).pixel(Math.round(at.x), Math.round(at.y))
        verify(edge.r > 0.6 && edge.g > 0.45, "the versions chip is painted gold: " + edge)
        // Four People: a year, a format and a country, no label or number.
        tryVerify(function() { return shown(line.text) === "2005  ·  CD  ·  Europe" }, 5000, shown(line.text))

        creditsSpy.clear()
        openRecord(one)
        tryVerify(function() { return shown(line.text) === "Birch Records  ·  B-1  ·  1999  ·  CD  ·  United Kingdom" }, 5000,
                  shown(line.text))
        tryCompare(sign, "text", "2 VERSIONS ↓", 5000)
        // Edition Full credits nobody and names no artist of its own: the people of Two are gone.
        tryVerify(function() { return creditsSpy.count > 0 }, 5000)
        compare(creditsSpy.signalArguments[creditsSpy.count - 1][0], paths.key(one))
        compare(people(), [])
        verify(!find(win.contentItem, "credits").visible)
    }

    // A record not identified shows nothing; an answer for the record left behind never shows.
    function test_staleAnswersAreDropped() {
        openRecord(two)
        var pg = page()
        tryVerify(function() { return pg.credits.people.length === 4 }, 5000)
        helpers.forget([one])
        openRecord(one)
        compare(pg.credits.people, [], "the people before never stand under the next record")
        compare(pg.editionInfo.line, "")
        // What the worker says of Two after the page moved on is not shown under One.
        library.creditsReady(paths.key(two), [{ name: "Late Person", role: "drums" }])
        library.editionReady(paths.key(two), { gid: "x", state: "sure", label: "Late Label", year: "1990" })
        library.versionsReady(paths.key(two), { badgeKind: "cds", badgeN: 3 })
        wait(200)
        compare(people(), [])
        compare(find(win.contentItem, "editionLine").text, "")
        compare(find(win.contentItem, "versionsSign").text, "")
        verify(!find(win.contentItem, "versionsSign").visible)
        helpers.identify(one, helpers.peopleRelease(7140))
        helpers.makeFamily([one, two])
    }

    // The page's words for an edition answer, the same for every record.
    function test_editionWords_data() {
        return [
            { tag: "five parts", info: { gid: "g", label: "L", catno: "C1", year: "1999", format: "CD", country: "GB" },
              badge: "44.1kHz", line: "L  ·  C1  ·  1999  ·  CD  ·  GB" },
            { tag: "the badge's word without a format", info: { gid: "g", year: "2001", country: "DE" },
              badge: "44.1kHz", line: "2001  ·  CD  ·  DE" },
            { tag: "nothing but the format", info: { gid: "g", format: "Vinyl" }, badge: "",
              line: "Vinyl  ·  edition not listed" },
            { tag: "nothing at all", info: { gid: "g" }, badge: "", line: "edition not listed" },
            { tag: "many editions", info: { gid: "g", label: "L", year: "1999", format: "Hybrid SACD", editions: 14 },
              badge: "SACD", line: "Hybrid SACD" },
            { tag: "a Blu-ray shown as a CD edition", info: { gid: "g", label: "L", format: "CD", ourMedium: "Blu-ray",
              formatUnknown: true }, badge: "Blu-ray", line: "Blu-ray" },
            { tag: "a vinyl rip", info: { gid: "g", label: "L", format: "CD", ourMedium: "Vinyl",
              ourWord: "Vinyl 24/96", formatElsewhere: true }, badge: "96kHz", line: "Vinyl 24/96" },
            { tag: "not identified", info: { state: "maybe", guessTitle: "T" }, badge: "CD", line: "" },
        ]
    }
    function test_editionWords(data) {
        var info = page().editionInfo
        compare(info.lineOf(data.info, data.badge), data.line)
    }
    function test_mediumWord_data() {
        return [
            { tag: "96kHz", badge: "96kHz", word: "Hi-res 96kHz" }, { tag: "88.2kHz", badge: "88.2kHz", word: "Hi-res 88.2kHz" },
            { tag: "48kHz", badge: "48kHz", word: "CD" }, { tag: "44.1kHz", badge: "44.1kHz", word: "CD" },
            { tag: "DSD64", badge: "DSD64", word: "DSD64" }, { tag: "FLAC", badge: "FLAC", word: "CD" },
            { tag: "MP3", badge: "MP3", word: "MP3" }, { tag: "empty", badge: "", word: "" },
            { tag: "DVD", badge: "DVD-A", word: "DVD-Audio" }, { tag: "SACD", badge: "SACD", word: "SACD" },
        ]
    }
    function test_mediumWord(data) {
        compare(page().editionInfo.mediumWord(data.badge), data.word)
    }
    function test_cardTexts() {
        var info = page().editionInfo
        compare(info.detailOf({ gid: "g", label: "L", status: "Promotion", layers: 2 }, ""), "L · Promotion · 2 layers")
        compare(info.detailOf({ gid: "g", label: "L", layers: 1 }, "CD"), "L · CD")
    }

    // The details: what the files say while the record is not playing, what the engine says while
    // it sounds here, the edition it was identified as, and closed again on the next record.
    function test_detailsAndTheFormatCard() {
        engine.fileFacts = { rate: "44.1 kHz", enc: "16-bit", chan: "Mono" }
        win.width = 1200
        win.height = 900
        openRecord(two)
        openRecord(one)
        var pg = page()
        var card = find(win.contentItem, "fmtCard")
        var button = find(win.contentItem, "detailsButton")
        verify(!card.visible)
        compare(find(button, "pillLabel").text, "Details ›")
        mouseClick(button)
        verify(pg.details)
        verify(card.visible)
        compare(find(button, "pillLabel").text, "Details ⌃")
        tryCompare(find(card, "fmtRate"), "text", "44.1 kHz")
        compare(find(card, "fmtEncoding").text, "16-bit")
        compare(find(card, "fmtChannels").text, "Mono")
        compare(find(card, "fmtSignal").text, "Not playing")
        tryCompare(find(card, "fmtEdition"), "text", "Birch Records · B-1 · 1999 · CD · United Kingdom · first pressing")
        verify(find(card, "fmtEdition").visible)
        compare(find(win.contentItem, "outChip").badge, "")

        // Sounding here, untouched: the engine's words and the badge on the output.
        win.playTrack(0)
        engine.formatInfo = "FLAC · 16-bit · 44.1 kHz"
        engine.fmtRate = "44.1 kHz"
        engine.fmtEnc = "16-bit"
        engine.fmtChan = "Stereo"
        engine.statusLevel = 0
        engine.playing = true
        engine.statusChanged()
        engine.playingChanged()
        tryCompare(find(card, "fmtSignal"), "text", "Bit-perfect")
        compare(find(card, "fmtEncoding").text, "FLAC · 16-bit")
        compare(find(card, "fmtChannels").text, "Stereo")
        compare(find(win.contentItem, "outChip").badge, "Bit-perfect")
        // A lossy file on a clean path: nothing is claimed.
        engine.fmtLossy = true
        engine.statusChanged()
        compare(find(card, "fmtSignal").text, "Nothing on the way changed the sound")
        compare(find(win.contentItem, "outChip").badge, "")
        engine.fmtLossy = false
        engine.statusLevel = 1
        engine.fmtPath = "DoP"
        engine.statusChanged()
        compare(find(card, "fmtSignal").text, "Shared · DoP")
        engine.reset()

        // Another record keeps the card open; another screen closes it.
        openRecord(two)
        verify(pg.details)
        verify(card.visible)
        win.screen = "wall"
        win.screen = "nowplaying"
        verify(!pg.details)
        verify(!card.visible)
        engine.fileFacts = ({})
    }

    function test_compactButtons() {
        win.width = 1200
        win.height = 900
        openRecord(one)
        var pg = page()
        var button = find(win.contentItem, "detailsButton")
        tryVerify(function() { return !pg.compact })
        verify(button.width > 34)
        win.width = 880
        tryVerify(function() { return pg.compact })
        compare(button.width, 34)
        compare(find(win.contentItem, "addButton").width, 34)
        win.width = 1200
        tryVerify(function() { return !pg.compact })
    }

    // The head: the title's menu on the right button, the artist that opens the artist's wall, and
    // no names mark for a record without names from the album database.
    function test_recordHead() {
        openRecord(one)
        var menu = find(win.contentItem, "recordHead").titleMenu
        var title = find(win.contentItem, "recordTitle")
        compare(title.text, "One")
        verify(title.readOnly)
        mouseClick(title, 5, 5, Qt.RightButton)
        tryVerify(function() { return menu.opened })
        var labels = []
        for (var i = 0; i < menu.count; ++i)
            if (menu.itemAt(i).visible)
                labels.push(menu.itemAt(i).text + (menu.itemAt(i).enabled ? "" : " (off)"))
        compare(labels, ["Copy title", "Copy artist - title", "Copy path", "Open folder", "This is a mixtape"])
        menu.close()
        verify(!find(win.contentItem, "namesMark").visible)

        var link = find(win.contentItem, "npArtistLink")
        verify(link.linkable)
        win.trail = [{ path: "x", title: "x" }]
        mouseClick(link, 3, link.height / 2)
        compare(win.screen, "wall")
        compare(win.artistFilter, "Ann")
        compare(win.artistFromPlaying, "Ann")
        compare(win.libraryTab, "albums")
        compare(win.trail, [])

        // An album without a folder: no link and the menu's folder entries off.
        win.album = { title: "Loose", artist: "Someone" }
        win.screen = "nowplaying"
        verify(!link.linkable)
        mouseClick(title, 5, 5, Qt.RightButton)
        tryVerify(function() { return menu.opened })
        compare(menu.itemAt(2).enabled, false)
        compare(menu.itemAt(3).enabled, false)
        compare(menu.itemAt(4).enabled, false)
        verify(!menu.itemAt(5).visible)
        menu.close()
        mouseClick(link, 3, link.height / 2)
        compare(win.screen, "nowplaying")
    }

    // The not-all-here card's words for the check's findings.
    function clock(s) { return Math.floor(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + (s % 60) }
    function test_notAllHereWords_data() {
        function o(t, w) { return { title: t, why: w || "" } }
        return [
            { tag: "stops early", track: "Song", why: "it promises 453 and holds 222", others: [],
              text: "\u201cSong\u201d stops at 3:42." },
            { tag: "holds nothing", track: "Song", why: "it promises 300 and holds 0", others: [],
              text: "\u201cSong\u201d holds no music." },
            { tag: "one flaw", track: "Song", why: "clicks at 1:02", others: [],
              text: "\u201cSong\u201d plays to the end, with a flaw in the sound at 1:02." },
            { tag: "several flaws", track: "Song", why: "clicks at 1:02, 2:10", others: [],
              text: "\u201cSong\u201d plays to the end, with flaws in the sound at 1:02, 2:10." },
            { tag: "an unknown phrase, no track", track: "", why: "odd", others: [],
              text: "One of its files does not hold all the music it promises." },
            { tag: "no music", track: "", why: "there is no music in it", others: [],
              text: "One of its files holds no music." },
            { tag: "five others without phrases", track: "Song", why: "odd",
              others: [o("A"), o("B"), o("C"), o("D"), o("E")],
              text: "\u201cSong\u201d does not hold all the music it promises. \u201cA\u201d, \u201cB\u201d and 3 more have problems too." },
            { tag: "one other", track: "Song", why: "odd", others: [o("A")],
              text: "\u201cSong\u201d does not hold all the music it promises. \u201cA\u201d has a problem too." },
            { tag: "others with sentences", track: "Song", why: "odd",
              others: [o("A", "there is no music in it"), o("B", "clicks at 0:05")],
              text: "\u201cSong\u201d does not hold all the music it promises. \u201cA\u201d holds no music. \u201cB\u201d plays to the end, with a flaw in the sound at 0:05." },
            { tag: "sentences and more beyond room", track: "Song", why: "odd",
              others: [o("A", "there is no music in it"), o("B", "there is no music in it"), o("C")],
              text: "\u201cSong\u201d does not hold all the music it promises. \u201cA\u201d holds no music. \u201cB\u201d holds no music. 1 more track has a problem too." },
        ]
    }
    function test_notAllHereWords(data) {
        compare(Nah.explanation(data.track, data.why, data.others, clock), data.text)
    }

    // What a disc offers: the SACD's areas named for the output, a Blu-ray's records, a DVD-Audio's
    // ways with the engine's best lit until one is chosen; an answer to an older question is dropped.
    function test_discChoices() {
        var row = find(win.contentItem, "areaRow")
        var records = find(win.contentItem, "bdRecords")
        var ways = find(win.contentItem, "dvdaWays")
        win.album = { title: "Disc", artist: "X", path: "/iso", tracklist: [
            { sacd: true, mchChannels: 6, hasStereo: true, iso: "/iso/a.iso", track: 0, title: "One" }] }
        verify(row.visible)
        compare(find(row, "area1").text, "5.1 → downmix")
        engine.channelsUpTo = 6
        engine.deviceChanged()
        compare(find(row, "area1").text, "5.1")
        compare(find(row, "area0").text, "Stereo")
        engine.channelsUpTo = 2
        win.album = { title: "Disc", artist: "X", path: "/iso", tracklist: [
            { sacd: true, mchChannels: 6, hasStereo: false, iso: "/iso/a.iso", track: 0 }] }
        verify(!row.visible)

        engine.discWays = [
            { index: 0, label: "Stereo · MLP", detail: "96 kHz · 24-bit", note: "lossless", best: false },
            { index: 1, label: "5.1 · MLP", detail: "48 kHz · 24-bit", note: "lossless", best: true }]
        engine.discWayChosen = -1
        win.album = { title: "Dvd", artist: "X", path: "/dvd", tracklist: [{ dvda: true, iso: "/dvd/a.iso", track: 0 }] }
        tryVerify(function() { return ways.visible })
        verify(find(ways, "way-1").on)
        verify(!find(ways, "way-0").on)
        engine.calls = []
        mouseClick(find(ways, "way-0"))
        compare(engine.calls, ["setDvdAudioChoice /dvd/a.iso 0"])
        verify(find(ways, "way-0").on)
        verify(!find(ways, "way-1").on)
        // A second disc asked before the first answered: only the newest answer fills the list.
        var before = ways.ticket
        engine.discWays = [{ index: 0, label: "Only", best: true }]
        win.album = { title: "Other", artist: "X", path: "/dvd2", tracklist: [{ dvda: true, iso: "/dvd2/b.iso", track: 0 }] }
        engine.waysReady(before, [{ index: 7 }, { index: 8 }], 7)
        wait(50)
        verify(!ways.visible)
        compare(ways.ways.length, 1)

        engine.discRecords = [{ record: 0, tracks: 12, label: "61:20" }, { record: 3, tracks: 2, label: "9:40" }]
        engine.discWays = []
        win.album = { title: "Bd", artist: "X", path: "/bd", tracklist: [{ bluray: true, bdDisc: "/bd", record: 0, track: 0 }] }
        tryVerify(function() { return records.visible })
        compare(find(records, "bdRecord-0").lit, true)
        compare(find(records, "bdRecord-3").lit, false)
        engine.discRecords = []
        engine.discWays = []
    }

    // What the listener said of a record's identity, and the way back into its versions.
    function test_whichDoorAndNotAVersion() {
        openRecord(two)
        openRecord(one)
        var door = find(win.contentItem, "whichDoor")
        var text = find(win.contentItem, "whichText")
        var undo = find(win.contentItem, "whichUndo")
        var key = paths.key(one)
        tryVerify(function() { return page().editionInfo.state_ === "sure" })
        verify(!door.visible)
        library.editionReady(key, { state: "maybe", chosen: "", guessTitle: "Night Lanterns", guessArtist: "Mira Okafor", guessYear: "2004" })
        verify(door.visible)
        compare(text.text, "Not sure which album this is  ·  best guess: Night Lanterns - Mira Okafor · 2004")
        verify(!undo.visible)
        library.editionReady(key, { state: "maybe", chosen: "" })
        compare(text.text, "Not sure which album this is")
        library.editionReady(key, { state: "none", chosen: "-" })
        compare(text.text, "You left this album unknown")
        verify(undo.visible)
        library.editionReady(key, { state: "none", chosen: "" })
        compare(text.text, "This album couldn't be identified")

        var back = find(win.contentItem, "notAVersionLine")
        verify(!back.visible)
        library.versionsReady(key, { apart: true })
        verify(back.visible)
        compare(back.text, "You took this out of the versions of the album · Put it back ›")
        library.versionsReady(key, { badgeKind: "cds", badgeN: 3, box: { discs: 5, cds: [{ n: 2, here: true }, { n: 4 }] } })
        verify(!back.visible)
        compare(find(win.contentItem, "versionsSign").text, "3 CDS ↓")
        compare(find(win.contentItem, "boxSign").text, "CD 2 OF 5 ↓")
        openRecord(two)
        openRecord(one)
    }
}
