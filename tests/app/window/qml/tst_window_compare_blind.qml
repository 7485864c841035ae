import QtQuick
import QtQuick.Window
import QtTest

// The blind test in the record page's comparison panel, the screen kept from telling, and the
// transport bar's strip for a phone's comparison, through the window the program builds; the
// comparison session is the test's stand-in ("comparison").
TestCase {
    id: tc
    name: "WindowCompareBlind"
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
    function page() { return find(win.contentItem, "npView") }
    function vi() { return page().versionsInfo }
    function panel() { return find(win.contentItem, "cmpPanel") }
    function part(name) { return find(panel(), name) }
    // Shown on screen: the item and every item above it.
    function shown(item) {
        for (var p = item; p; p = p.parent)
            if (!p.visible)
                return false
        return item !== null
    }
    function answered(key) {
        for (var i = 0; i < versionsSpy.count; ++i)
            if (versionsSpy.signalArguments[i][0] === key)
                return true
        return false
    }
    function openRecord(path) {
        var key = paths.key(path)
        var fresh = win.npPath !== key
        versionsSpy.clear()
        win.openAlbum(library.albumByDir(path), 0)
        tryVerify(function() { return !win.pressesHeld }, 2000)
        if (fresh) {
            tryVerify(function() { return answered(key) }, 5000, "the worker answered for the record")
            wait(250)
        }
    }
    // The record's versions as the details worker answers them, the list open.
    function openFamily() {
        openRecord(one)
        // Asked again: a test before may have left an answer of its own.
        versionsSpy.clear()
        library.versionsLater(vi().askedFor)
        tryVerify(function() { return answered(vi().askedFor) }, 5000, "the family's versions")
        tryVerify(function() { return vi().cmpGroups().length > 0 }, 5000)
        vi().open = true
    }
    // The page scrolled so that the item is in view, for a click to land on it.
    function reveal(item) {
        var f = page().tlFlick
        page().tlScroll.stop()
        var y = item.mapToItem(f.contentItem, 0, 0).y
        if (y >= f.contentY && y + item.height <= f.contentY + f.height)
            return
        f.contentY = Math.max(0, Math.min(f.contentHeight - f.height, y - 20))
        wait(300)
    }
    // A press on a page still gliding only stops the glide: wait until it stands.
    function click(item, x, y) {
        // Laid out first: a column that has just grown still has its items where they were.
        win.update(); waitForRendering(win.contentItem)
        var f = page().tlFlick
        tryVerify(function() { return !f.moving && !page().tlScroll.running }, 3000)
        reveal(item)
        tryVerify(function() { return !f.moving }, 3000)
        if (x === undefined)
            mouseClick(item)
        else
            mouseClick(item, x, y)
    }
    function rows() {
        var out = []
        vi().cmpGroups().forEach(function(g) { out = out.concat(g.rows || []) })
        return out
    }
    function entry(label, dir) {
        return { dir: dir || helpers.music + "/" + label, wayKind: "", wayKey: "", label: label, name: label,
                 format: label + " · Stereo" }
    }
    // The session in a state of the page's comparison.
    function session(s) {
        comparison.pageDir = s.pageDir !== undefined ? s.pageDir : vi().askedFor
        comparison.ownerKind = s.ownerKind || "desktop"
        comparison.ownerName = s.ownerName || "This computer"
        comparison.picks = s.picks || [entry("CD"), entry("Hi-res")]
        comparison.progress = s.progress !== undefined ? s.progress : [0, 0, 0]
        comparison.ready = s.ready === true
        comparison.endWhy = s.endWhy || ""
        comparison.error = s.error || ""
        comparison.notes = s.notes || ""
        comparison.song = s.song !== undefined ? s.song : "First"
        comparison.infos = s.infos || []
        comparison.selected = s.selected || 0
        comparison.blindOn = s.blindOn === true
        comparison.blindIntro = s.blindIntro === true
        comparison.blindDone = s.blindDone === true
        comparison.blindRound = s.blindRound || 0
        comparison.blindRounds = s.blindRounds || 6
        comparison.blindSel = s.blindSel || 0
        comparison.blindSummary = s.blindSummary || ""
        comparison.result = s.result || ({})
        comparison.allWord = s.allWord || ""
        comparison.phase = s.phase
        tryVerify(function() { return shown(panel()) === (s.pageDir === undefined) }, 2000)
    }

    function initTestCase() {
        verify(library.albumByDir(one).title === "One", "the window tests left their library")
        verify(helpers.makeFamily([one, two]), "One and Two are versions of one record")
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.width = 1200
        win.height = 900
        win.visible = true
        win.update(); waitForRendering(win.contentItem)
    }
    function cleanupTestCase() {
        comparison.reset()
        helpers.forget([one, two])
        if (win) {
            win.destroy()
            win = null
        }
    }
    function init() {
        comparison.reset()
        comparison.deferred = true
        openFamily()
        vi().picks = []
    }
    function cleanup() {
        comparison.reset()
        engine.reset()
        win.screen = "nowplaying"
        win.width = 1200
        win.height = 900
    }

    function ready(s) {
        s.phase = s.phase || "ready"
        s.ready = true
        session(s)
    }
    function header() { return part("cHead").text }

    // From the link to the result and back: the introduction, rounds with the names hidden and
    // the numbers shuffled behind them, the answers, the result's words, more rounds, the names again.
    function test_blindCourse() {
        ready({ infos: [{ word: "Altered", short: "" }, { word: "Altered", short: "", byClock: true }] })
        vi().cmpLevelOpen = true
        vi().cmpShowRows = true
        click(part("blindStartLink"))
        compare(comparison.calls, ["blindStart"])
        verify(!vi().cmpLevelOpen && !vi().cmpShowRows, "the names' list and the loudness list close")
        tryCompare(part("cHead"), "text", "BLIND TEST")
        verify(shown(part("blindIntro")))
        verify(part("blindExplain").text.indexOf("the versions become 1 and 2, shuffled") > 0)
        verify(shown(part("blindClock")), "one version was lined up by the clock")
        verify(!shown(part("cmpGrid")))
        verify(!shown(part("cmpSongLine")))
        verify(!shown(part("blindAnswers")))
        comparison.calls = []
        keyClick(Qt.Key_2)
        keyClick(Qt.Key_Right)
        compare(comparison.calls, [], "no number key in the introduction")
        click(part("blindBegin"))
        tryCompare(part("cHead"), "text", "BLIND TEST  ·  ROUND 1 OF 6")
        compare(find(part("cmpButton0"), "cmpLetter").text, "1")
        compare(find(part("cmpButton1"), "cmpLetter").text, "2")
        verify(!shown(find(part("cmpButton0"), "cmpName")), "no name in a round")
        var thisOne = part("blindThis")
        compare(thisOne.text, "This one  (1)")
        click(part("cmpButton1"))
        tryCompare(thisOne, "text", "This one  (2)")
        verify(part("cmpButton1").on)
        click(thisOne)
        tryCompare(part("cHead"), "text", "BLIND TEST  ·  ROUND 2 OF 6")
        compare(thisOne.text, "This one  (1)")
        for (var r = 1; r < 6; ++r) {
            click(part("blindSame"))
            tryCompare(comparison, "blindRound", r + 1)
        }
        compare(comparison.calls.filter(function(c) { return c.indexOf("blindAnswer") === 0 }),
                ["blindAnswer 0 this", "blindAnswer 1 same", "blindAnswer 2 same", "blindAnswer 3 same",
                 "blindAnswer 4 same", "blindAnswer 5 same"])
        comparison.blindSummary = "A (CD): chosen 0 times\nB (Hi-res): chosen 1 time\nNo difference: 5 rounds\n\nNo version stood out."
        tryCompare(part("cHead"), "text", "BLIND TEST  ·  RESULT")
        compare(part("blindResult").text, comparison.blindSummary)
        verify(!shown(part("cmpGrid")))
        verify(shown(part("blindMore")))
        click(part("blindMore"))
        tryCompare(part("cHead"), "text", "BLIND TEST  ·  ROUND 7 OF 12")
        verify(!shown(part("blindResult")))
        comparison.blindRounds = 30
        comparison.blindDone = true
        verify(!shown(part("blindMore")), "30 rounds are the most")
        verify(shown(part("blindShow")))
        comparison.selected = 1
        click(part("blindShow"))
        tryCompare(part("cHead"), "text", "COMPARING")
        compare(find(part("cmpButton1"), "cmpLetter").text, "B")
        verify(part("cmpButton1").on, "the version that played last is marked")
        verify(shown(find(part("cmpButton1"), "cmpName")))
    }

    // The introduction ends with its Start: at 1200 x 860 it comes into view above the transport
    // bar by itself, from wherever the page stood when the link was pressed.
    function test_startComesIntoView() {
        win.height = 860
        ready({ infos: [{ word: "Altered", short: "" }, { word: "Altered", short: "", byClock: true }] })
        var f = page().tlFlick
        click(part("blindStartLink"))
        tryCompare(part("cHead"), "text", "BLIND TEST")
        var begin = part("blindBegin")
        tryVerify(function() {
            var y = begin.mapToItem(f, 0, 0).y
            return !page().tlScroll.running && y >= 0 && y + begin.height <= f.height
        }, 3000, "Start stands in the page's view")
        var bar = find(page(), "npTransport")
        verify(begin.mapToItem(win.contentItem, 0, begin.height).y <= bar.mapToItem(win.contentItem, 0, 0).y,
               "and above the transport bar")
        // The panel's heading stays in view too, where both fit.
        verify(part("cHead").mapToItem(f, 0, 0).y >= 0)
    }

    // Three versions read "1, 2 and 3"; none lined up by the clock, no warning.
    function test_introWording() {
        ready({ picks: [entry("CD"), entry("Hi-res"), entry("MP3")], blindOn: true, blindIntro: true })
        verify(part("blindExplain").text.indexOf("the versions become 1, 2 and 3, shuffled") > 0)
        verify(!shown(part("blindClock")))
        compare(part("blindSongLine").text, "Song: First   ›  another song")
    }

    // The song ends in a round: no answers, the hint stays, and the heading plays it again.
    function test_endedInARound() {
        ready({ phase: "ended", endWhy: "End of the song", blindOn: true, blindRound: 1 })
        compare(header(), "Round 2 of 6 · End of the song · Play again ›")
        // In the narrowest window the way to play again is still read to its end.
        win.width = 880
        win.update(); waitForRendering(win.contentItem)
        verify(!part("cHead").truncated, "the heading is whole in " + part("cHead").width + " px")
        var head = part("cHead").mapToItem(panel(), 0, 0)
        verify(head.y >= 0 && head.y + part("cHead").height <= panel().height, "the heading stays inside the panel")
        win.width = 1200
        verify(!shown(part("blindAnswers")))
        verify(shown(part("blindHint")))
        compare(part("cmpGrid").opacity, 0.45)
        comparison.calls = []
        click(part("cHead"))
        compare(comparison.calls, ["playAgain"])
        tryCompare(part("cHead"), "text", "BLIND TEST  ·  ROUND 2 OF 6")
        verify(shown(part("blindAnswers")))
    }

    // A song chosen in the introduction: the same song keeps the introduction; another one leaves
    // the test, prepares the new song and brings the introduction back once it is ready.
    function test_songChangeFromTheIntroduction() {
        ready({ blindOn: true, blindIntro: true })
        comparison.calls = []
        vi().chooseSong(0)
        compare(comparison.calls, ["blindStop", "changeSong 0 First", "blindStart"])
        verify(!vi().blindAgain)
        tryVerify(function() { return vi().blindIntro })
        comparison.calls = []
        vi().chooseSong(1)
        compare(comparison.calls, ["blindStop", "changeSong 1 Second"])
        verify(vi().blindAgain)
        tryVerify(function() { return vi().cmpPrep })
        compare(header(), "COMPARING")
        comparison.reachReady()
        tryVerify(function() { return vi().blindIntro })
        compare(comparison.calls, ["blindStop", "changeSong 1 Second", "blindStart"])
        verify(!vi().blindAgain)
        // Stopped before the new song is ready: the next comparison starts without a blind test.
        comparison.calls = []
        vi().chooseSong(0)
        verify(vi().blindAgain)
        vi().stopCompare()
        tryVerify(function() { return !vi().blindAgain })
        session({ phase: "preparing" })
        comparison.reachReady()
        tryVerify(function() { return vi().cmpReady })
        compare(comparison.calls.indexOf("blindStart"), -1)
    }

    // While a blind test is on, the window hides what would tell: the computer's own only on the
    // record page, a phone's everywhere; a phone's test closes the list with the names.
    function test_theScreenTellsNothing() {
        ready({})
        vi().cmpShowRows = true
        comparison.blindOn = true
        comparison.blindIntro = true
        verify(!vi().cmpShowRows)
        verify(win.blindTest)
        var elapsed = find(page(), "elapsed")
        verify(!elapsed.visible)
        // The bar's format line names what plays: only the comparison's own line may show.
        var fmt = find(page(), "formatText")
        engine.playing = true
        engine.formatInfo = "FLAC · 96 kHz · 24-bit · Bit-Perfect · hw:0,0"
        engine.fmtPath = "Bit-perfect"
        compare(fmt.text, "")
        engine.formatInfo = "Comparing 2 versions · 96 kHz · levels matched · hw:0,0"
        engine.fmtPath = "Comparison"
        compare(fmt.text, "Comparing 2 versions")
        // Nor does the bar name the track its play button plays.
        var now = find(page(), "nowLine")
        compare(now.text, "")
        verify(!now.visible)
        engine.formatInfo = "FLAC · 96 kHz · 24-bit · Bit-Perfect · hw:0,0"
        engine.fmtPath = "Bit-perfect"
        win.screen = "wall"
        verify(!win.blindTest)
        comparison.ownerKind = "remote"
        verify(win.blindTest)
        comparison.blindOn = false
        verify(!win.blindTest)
        win.screen = "nowplaying"
        verify(elapsed.visible)
        verify(fmt.text.indexOf("FLAC") === 0, "the line is back once the test is over")
        verify(now.text !== "", "and the track is named again")
    }

    // A developer start of the blind test, once, when the comparison is first ready.
    function test_blindFirst() {
        win.devBlindFirst = true
        session({ phase: "preparing", infos: [{ word: "Altered" }, { word: "Altered", byClock: true }] })
        comparison.calls = []
        comparison.reachReady()
        compare(comparison.calls, ["blindStart"])
        verify(!win.devBlindFirst)
        // The test began in the turn the versions became ready: the clock's warning still knows.
        tryVerify(function() { return shown(part("blindIntro")) })
        verify(shown(part("blindClock")))
        comparison.reachReady()
        compare(comparison.calls, ["blindStart"])
    }

    // The transport bar's strip for a phone's comparison, on the wall and on other pages.
    function test_phoneStrip_data() {
        return [
            { tag: "ready with a song", s: { phase: "ready", song: "First" }, text: "Comparing 2 versions from Pixel · First" },
            { tag: "preparing three, no song", s: { phase: "preparing", song: "", n: 3 },
              text: "Comparing 3 versions from Pixel · getting ready…" },
            { tag: "ended", s: { phase: "ended", song: "First", endWhy: "End of the song" },
              text: "Comparing 2 versions from Pixel · First · End of the song" },
            { tag: "error", s: { phase: "error", song: "First" }, text: "Comparing 2 versions from Pixel · First · could not start" },
            { tag: "blind round", s: { phase: "ready", blindOn: true, blindRound: 2, blindRounds: 12 },
              text: "Blind test from Pixel · round 3 of 12" },
            { tag: "blind result", s: { phase: "ready", blindOn: true, blindDone: true }, text: "Blind test from Pixel · result" },
            { tag: "this computer's own", s: { phase: "ready", ownerKind: "desktop" }, text: null }
        ]
    }
    function test_phoneStrip(data) {
        var three = [entry("CD"), entry("Hi-res"), entry("MP3")]
        comparison.deferred = false
        comparison.pageDir = vi().askedFor
        comparison.ownerKind = data.s.ownerKind || "remote"
        comparison.ownerName = "Pixel"
        comparison.picks = three.slice(0, data.s.n || 2)
        comparison.song = data.s.song || ""
        comparison.endWhy = data.s.endWhy || ""
        comparison.blindOn = data.s.blindOn === true
        comparison.blindDone = data.s.blindDone === true
        comparison.blindRound = data.s.blindRound || 0
        comparison.blindRounds = data.s.blindRounds || 6
        comparison.phase = data.s.phase
        win.screen = "wall"
        var strip = null
        tryVerify(function() {
            var all = []
            var look = function(it) {
                if (!it) return
                if (it.objectName === "remoteCmpStrip" && shown(it)) all.push(it)
                for (var i = 0; i < (it.children || []).length; ++i) look(it.children[i])
            }
            look(win.contentItem)
            strip = all.length > 0 ? all[0] : null
            return (strip !== null) === (data.text !== null)
        }, 2000)
        if (data.text === null)
            return
        compare(find(strip, "stripText").text, data.text)
        compare(strip.parent.height, 130, "the bar makes room for the strip")
        // A long name is cut before the stop word, which stays whole.
        comparison.ownerName = new Array(2001).join("n")
        var t = find(strip, "stripText"), stop = find(strip, "rcsStop")
        verify(t.truncated)
        verify(t.x + t.width <= stop.x)
        verify(stop.x + stop.width <= strip.width - 24 + 0.5)
    }
}
