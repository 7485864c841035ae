import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/VelmoraUi"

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
    // For the words alone any answer on the page will do.
    function onPage(path) {
        if (win.npPath !== paths.key(path) || vi().count === 0)
            openRecord(path)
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

    // The worker's answer for two versions of one album: the head, the rows, the tag of the page's
    // own folder; a star written through the library comes back in the next answer.
    function test_realAnswer() {
        openRecord(one)
        var head = find(win.contentItem, "foldVersions")
        compare(find(head, "foldLabel").text, "VERSIONS · 2")
        verify(!list().visible, "the fold starts closed")
        openFold()
        compare(rows().length, 2)
        // One edition each: Edition Full and Four People of the fixture album database.
        // Their blanks before a dot do not break: a heading that wraps never begins a line with "·".
        compare(findAll(list(), "editionHeadingText", []).map(function(t) { return t.text.replace(/\u00a0/g, " ") }),
                ["Birch Records  ·  B-1  ·  1999  ·  CD  ·  United Kingdom", "2005  ·  CD  ·  Europe"])
        verify(findAll(list(), "editionHeadingText", []).every(function(t) { return t.text.indexOf(" ·") < 0 }))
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

    // The words of a row, as the page writes them for any row of any answer.
    function test_rowWords_data() {
        return [
            { tag: "a rate added to the medium word", fn: "formatHead", r: { badge: "44.1kHz" }, out: "CD 44.1kHz" },
            { tag: "a medium that holds the rate stays", fn: "formatHead", r: { badge: "96kHz", medium: "Vinyl 24/96" },
              out: "Vinyl 24/96" },
            { tag: "hi-res with its rate once", fn: "formatHead", r: { badge: "96kHz" }, out: "Hi-res 96kHz" },
            { tag: "a note after the medium", fn: "formatHead", r: { badge: "SACD", note: "Japan" }, out: "SACD · Japan" },
            { tag: "markup stays text", fn: "formatHead", r: { badge: "FLAC", note: "<b>x</b>" }, out: "CD · <b>x</b>" },
            { tag: "small line in full", fn: "formatSmall",
              r: { sound: "Stereo · DSD64", tracks: 9, time: "44:01", part: "CD 1 of 2", boxPart: "CD 3 of a box set",
                   alsoAt: ["/a"] },
              out: "Stereo · DSD64 · 9 tracks · 44:01 · CD 1 of 2 · CD 3 of a box set · also in 1 more place" },
            { tag: "three places elsewhere", fn: "formatSmall", r: { tracks: 2, alsoAt: ["/a", "/b", "/c"] },
              out: "2 tracks · also in 3 more places" },
            { tag: "tracks without a time", fn: "formatSmall", r: { tracks: 4, time: "" }, out: "4 tracks" },
            { tag: "nothing to say", fn: "formatSmall", r: {}, out: "" },
            { tag: "reference hint", fn: "rowDetailsText",
              r: { hint: "A: the other versions in this list are compared with this one" },
              out: "The other versions in this list are compared with this one." },
            { tag: "another sound alone", fn: "rowDetailsText", r: { hint: "same disc, other stream" },
              out: "Another sound on the same disc." },
            { tag: "another sound with a verdict", fn: "rowDetailsText",
              r: { hint: "same disc, other stream. Louder by 2 dB." },
              out: "Another sound on the same disc. Louder by 2 dB." },
            { tag: "the default and its numbers", fn: "rowDetailsText",
              r: { hint: "Same lengths", byDefault: true, defaultWhy: "the best sound",
                   loud: { first: { lufs: -15.66, lra: 7.2, dr: 11, peak: -0.3 }, album: { lufs: -14, peak: 0.04 },
                           unsupported: true } },
              out: "Same lengths\nPlays when you choose the album, the best sound.\n"
                   + "First song:  \u221215.7 LUFS · LRA 7.2 LU · DR 11 · true peak \u22120.3 dBTP\n"
                   + "Whole album:  \u221214.0 LUFS · LRA - LU · DR - · true peak 0.0 dBTP\n"
                   + "Loudness: surround can't be measured yet." },
        ]
    }
    function test_rowWords(data) {
        onPage(one)
        // Three versions, so the default's sentence belongs in the details.
        show(one, answerOf([row("/x/a"), row("/x/b"), row("/x/c")]))
        compare(vi()[data.fn](data.r), data.out)
    }

    function test_numbers_data() {
        return [
            { tag: "-15.66", v: -15.66, out: "\u221215.7" },
            { tag: "0.34", v: 0.34, out: "+0.3" },
            { tag: "0.3", v: 0.3, out: "+0.3" },
            { tag: "-0.04 has no sign", v: -0.04, out: "0.0" },
            { tag: "0.06 rounds up and takes its sign", v: 0.06, out: "+0.1" },
            { tag: "zero", v: 0, out: "0.0" },
        ]
    }
    function test_numbers(data) {
        onPage(one)
        compare(vi().num1(data.v), data.out)
    }

    // Which judgement leads, and the colours of each kind.
    function test_relations_data() {
        var ref = { kind: "ref", label: "Reference" }
        var same = { kind: "same", label: "Same lengths" }
        var cut = { kind: "diff", label: "A different cut", detail: "track 3: 4:01 here, 3:55 in A" }
        var loud = { kind: "warn", label: "Louder master" }
        return [
            { tag: "the reference alone", r: { rel: ref, relLoud: loud }, labels: ["Reference"] },
            { tag: "same lengths: loudness leads", r: { rel: same, relLoud: { kind: "same", label: "Same mastering" } },
              labels: ["Same mastering", "Same lengths"] },
            { tag: "another cut leads", r: { rel: cut, relLoud: loud }, labels: ["A different cut", "Louder master"] },
            { tag: "only the loudness", r: { rel: { kind: "same" }, relLoud: loud }, labels: ["Louder master"] },
            { tag: "neither", r: {}, labels: [] },
        ]
    }
    function test_relations(data) {
        onPage(one)
        compare(vi().relOf(data.r).map(function(e) { return e.label }), data.labels)
    }
    function test_relationColours() {
        onPage(one)
        var v = vi()
        var cases = [["ref", win.gold, win.gold], ["same", Pal.green02, Pal.green05], ["diff", Pal.gold23, Pal.paper05],
                     ["warn", Pal.red12, Pal.red22], ["none", Pal.ink64, win.dim], ["odd", Pal.ink64, win.dim]]
        for (var i = 0; i < cases.length; ++i) {
            verify(Qt.colorEqual(v.relColor(cases[i][0], true), cases[i][1]), cases[i][0] + " mark")
            verify(Qt.colorEqual(v.relColor(cases[i][0], false), cases[i][2]), cases[i][0] + " label")
        }
    }

    // Rows drawn from an answer: relation column, figures, the red peak, italics of first-song numbers.
    function test_rowsDrawTheirFigures() {
        win.width = 1500
        openRecord(one)
        var me = paths.key(one)
        show(one, answerOf([
            row(me, { rel: { kind: "ref", label: "Reference" }, relLoud: { kind: "same", label: "Same mastering" },
                      loud: { album: { lufs: -15.2, lra: 6, dr: 12, peak: 0.0 } }, here: true, byDefault: true }),
            row("/x/mp3", { badge: "MP3", rel: { kind: "same", label: "Same lengths" },
                            relLoud: { kind: "warn", label: "Louder master", detail: "3 dB louder" },
                            loud: { album: { lufs: -9.8, dr: 7, peak: 0.4 } } }),
            row("/x/flac", { rel: { kind: "diff", label: "A different cut" }, loud: { first: { lufs: -12, dr: 9, peak: 0.4 } } }),
            row("/x/hot", { loud: { album: { lufs: -11, peak: 0.04 } } }),
        ]))
        openFold()
        compare(rows().length, 4)
        var ref = rowOf(me), mp3 = rowOf("/x/mp3"), flac = rowOf("/x/flac"), hot = rowOf("/x/hot")
        compare(findAll(ref, "relLabel", []).map(function(t) { return t.text }), ["Reference"])
        compare(findAll(mp3, "relLabel", []).map(function(t) { return t.text }), ["Louder master", "Same lengths"])
        compare(find(mp3, "relDetail").text, "3 dB louder")
        verify(Qt.colorEqual(find(mp3, "relMark").color, Pal.red12))
        verify(find(ref, "tagPlays").visible && find(ref, "tagThisAlbum").visible)
        compare(find(ref, "vDr").text, "12")
        compare(find(ref, "vPeak").text, "0.0")
        verify(!Qt.colorEqual(find(ref, "vPeak").color, Pal.red14), "0.0 dBTP is not red")
        verify(!Qt.colorEqual(find(mp3, "vPeak").color, Pal.red14), "a lossy overshoot is the decoder's")
        verify(Qt.colorEqual(find(flac, "vPeak").color, Pal.red14), "a FLAC over full scale is red")
        compare(find(hot, "vPeak").text, "0.0")
        verify(Qt.colorEqual(find(hot, "vPeak").color, Pal.red14), "the colour follows the value, not its decimal")
        // First-song numbers: italic, a hollow amber circle, and said under the relation.
        var num = find(flac, "rulNum")
        compare(num.text, "\u221212.0")
        verify(num.font.italic)
        verify(find(flac, "relFirstSong").visible)
        verify(!find(mp3, "relFirstSong").visible)
        var dot = find(flac, "rulDot")
        verify(Qt.colorEqual(dot.border.color, Pal.gold23) && dot.color.a === 0)
        verify(Qt.colorEqual(find(mp3, "rulDot").color, win.gold), "a measured album: a filled dot")
        verify(find(ref, "rulDot").color.a === 0, "the reference: a hollow circle")
        compare(find(flac, "rulNum").tip, vi().tips.first)
        compare(find(mp3, "rulDot").tip, vi().tips.album + "\n\n" + vi().tips.lufs)
        // The wide layout: the column head over the columns.
        var head = find(list(), "colHead")
        verify(list().width >= 640 && head.visible)
        compare(find(head, "headLo").text, String(vi().lufsLo))
        compare(find(head, "headHi").text, String(vi().lufsHi))
        var rel = find(ref, "relC")
        compare(find(head, "headRel").x, rel.x)
        compare(find(head, "headDr").x, find(ref, "vDr").x)
    }

    // The common scale of the ruler, with and without measured rows.
    function test_commonScale_data() {
        return [
            { tag: "nothing measured", loud: [null, null], lo: -24, hi: -8, ref: null, dots: 0 },
            { tag: "two measured", loud: [{ album: { lufs: -15.2 } }, { album: { lufs: -9.8 } }], lo: -17, hi: -8,
              ref: -15.2, dots: 2 },
            { tag: "the reference not measured yet", loud: [null, { first: { lufs: -9.8 } }], lo: -11, hi: -8, ref: null,
              dots: 1 },
            { tag: "whole values get their margin", loud: [{ album: { lufs: -14 } }, { album: { lufs: -14 } }], lo: -15,
              hi: -13, ref: -14, dots: 2 },
        ]
    }
    function test_commonScale(data) {
        openRecord(one)
        var rs = [row("/x/ref", { rel: { kind: "ref", label: "Reference" } }), row("/x/b")]
        for (var i = 0; i < 2; ++i)
            if (data.loud[i])
                rs[i].loud = data.loud[i]
        show(one, answerOf(rs))
        openFold()
        compare(vi().lufsLo, data.lo)
        compare(vi().lufsHi, data.hi)
        compare(vi().lufsRef, data.ref)
        var all = rows()
        compare(all.length, 2)
        var dots = 0
        for (var j = 0; j < all.length; ++j) {
            var rul = find(all[j], "rulC")
            compare(findAll(rul, "rulTick", []).length, data.hi - data.lo + 1, "every row draws the same ticks")
            compare(find(rul, "rulRef").visible, data.ref !== null)
            if (find(rul, "rulDot").visible)
                ++dots
            if (!data.loud[j]) {
                compare(find(rul, "rulNum").text, "-")
                compare(find(all[j], "vDr").text, "-")
                compare(find(all[j], "vPeak").text, "-")
            }
        }
        compare(dots, data.dots)
        if (data.ref !== null) {
            // The reference line stands at the same place in every row.
            compare(find(find(all[0], "rulC"), "rulRef").x, find(find(all[1], "rulC"), "rulRef").x)
        }
    }

    // Measuring: the percentage while the fold is open, the answer asked again when it lands.
    function test_loudnessProgress() {
        openRecord(one)
        var me = paths.key(one)
        var answer = answerOf([row(me, { loud: { sound: "" } }), row("/x/b", { loud: { unsupported: true, sound: "mch" } })])
        show(one, answer)
        library.loudnessProgress(me, "", 0.4)
        compare(Object.keys(vi().loudProgress).length, 0, "ignored while the fold is closed")
        openFold()
        library.loudnessProgress(me, "", 0.4)
        tryCompare(find(rowOf(me), "rulNum"), "text", "40%")
        compare(find(rowOf(me), "rulNum").tip, "Being measured now")
        compare(find(rowOf("/x/b"), "rulNum").text, "n/a")
        compare(find(rowOf("/x/b"), "rulNum").tip, "Surround can't be measured yet")
        versionsSpy.clear()
        library.loudnessChanged(me, "")
        compare(vi().loudProgress[me + "|"], undefined)
        tryVerify(function() { return answers(me) > 0 }, 5000, "the numbers are asked for")
        // Closing empties what was in progress.
        vi().open = false
        compare(Object.keys(vi().loudProgress).length, 0)
    }

    // Picks: a fourth drops the first; the compare line counts them; letters follow their order.
    function test_picks() {
        openRecord(one)
        var rs = [row("/x/a"), row("/x/b"), row("/x/c"), row("/x/d"),
                  row("/x/d", { wayKey: "mch", hint: "same disc, other stream. Louder by 1 dB.", sound: "Surround 5.1 · DSD64",
                                tell: "Disc folder", byDefault: true }),
                  row("/x/e", { playable: false })]
        show(one, answerOf(rs))
        openFold()
        var pick = function(dir) { return find(rowOf(dir), "vPick") }
        verify(!find(list(), "actCompare").visible)
        click(pick("/x/a"))
        click(pick("/x/b"))
        compare(find(list(), "actCompare").text, "Compare 2 ›")
        verify(find(list(), "actCompare").visible)
        click(pick("/x/c"))
        click(pick("/x/d"))
        compare(vi().picks, ["/x/b|", "/x/c|", "/x/d|"])
        compare(find(list(), "actCompare").text, "Compare 3 ›")
        compare(find(pick("/x/a"), "glyph").text, "☐")
        compare(find(pick("/x/b"), "glyph").text, "☑")
        compare(pick("/x/b").tip, "In the comparison as A, tap to take it out")
        compare(pick("/x/d").tip, "In the comparison as C, tap to take it out")
        compare(pick("/x/a").tip, "Compare this version (up to three)")
        // Taking out A makes B the new A.
        click(pick("/x/b"))
        compare(pick("/x/c").tip, "In the comparison as A, tap to take it out")
        compare(vi().detOpen, "", "taps on the pick box open no details")
        // No box on a surround sound or on what cannot play yet.
        var subRows = findAll(list(), "vRow", []).filter(function(v) { return v.sub })
        compare(subRows.length, 1)
        verify(!find(subRows[0], "vPick").visible)
        verify(find(subRows[0], "vStar").visible, "a sub-row with its own key keeps its star")
        // A verdict after the sub-row's hint keeps it a sub-row: smaller, indented, its sound as head.
        compare(find(subRows[0], "vPlay").width, 22)
        compare(find(subRows[0], "verC").x, 58)
        compare(find(subRows[0], "vHead").text, "Surround 5.1 · DSD64")
        verify(!find(subRows[0], "vSmall").visible && !find(subRows[0], "vTell").visible)
        verify(!find(subRows[0], "tagPlays").visible && !find(subRows[0], "tagThisAlbum").visible)
        compare(find(rowOf("/x/a"), "vPlay").width, 26)
        verify(!pick("/x/e").visible)
        verify(find(rowOf("/x/e"), "vCantPlay").visible)
        // A new answer for the same record keeps the picks; a pick whose row left still counts.
        show(one, answerOf([row("/x/a"), row("/x/c")]))
        compare(vi().picks, ["/x/c|", "/x/d|"])
        compare(find(list(), "actCompare").text, "Compare 2 ›")
        // Another record clears them.
        openRecord(two)
        compare(vi().picks, [])
    }

    // The fold's life with its page: a second answer replaces the first and keeps the fold open, a
    // tile's request opens it at once when the answer is there, a new page starts closed.
    function test_foldLifecycle() {
        openRecord(one)
        openFold()
        show(one, answerOf([row("/x/a"), row("/x/b"), row("/x/c")]))
        verify(vi().open, "the second answer keeps the fold open")
        compare(rows().length, 3)
        vi().detOpen = "/x/a|"
        // Another folder's choice asks again for this page's own record.
        versionsSpy.clear()
        library.versionsChanged("/x/somewhere/else")
        tryVerify(function() { return answers(paths.key(one)) > 0 }, 5000)
        verify(vi().open)
        compare(vi().detOpen, "/x/a|", "the open details survive an answer for the same record")
        openRecord(two)
        verify(!vi().open, "the next page shows its fold closed")
        compare(vi().detOpen, "")
        win.openVersionsNext = true
        verify(vi().open, "the answer is already here: open at once")
        verify(!win.openVersionsNext)
        // Asked before the answer: it opens when the answer lands.
        vi().ask()
        verify(!vi().open)
        win.openVersionsNext = true
        verify(!vi().open)
        tryVerify(function() { return vi().open }, 5000)
        verify(!win.openVersionsNext)
        // No sign and no head without an answer's kind.
        show(two, { count: 0 })
        verify(!find(win.contentItem, "foldVersions").visible)
        verify(!list().visible)
    }
}
