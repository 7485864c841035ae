import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest

// The comparison panel of the record page through the window the program builds, over the library
// tst_window.qml filled, its two records made one family of versions; the comparison session is the
// test's stand-in ("comparison"), announcing its changes a turn later as the session does.
TestCase {
    id: tc
    name: "WindowCompare"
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

    // What a start hands the session: the ticked versions in tick order, the song heard here and
    // from where, the desktop as the owner; then the page glides to the panel once it shows.
    function test_startHandsTheTicksToTheSession_data() {
        return [
            { tag: "the album plays its second track from its own queue", play: 1, pos: 70000,
              track: 1, at: 70000, live: 1, song: "Second" },
            { tag: "a playlist plays the album's second track", playlist: true, track: 0, at: 0, live: -1, song: "First" },
            { tag: "the other version plays", other: true, track: 0, at: 0, live: -1, song: "First" }
        ]
    }
    function test_startHandsTheTicksToTheSession(data) {
        if (data.other) {
            openRecord(two)
            win.playTrack(0)
            engine.position = 5000
            openFamily()
        } else if (data.playlist) {
            queue.playFrom(win.album.tracklist, 1, "pl:test")
            engine.position = 5000
            verify(win.npIndex === 1 && win.npKey === "pl:test")
        } else if (data.play >= 0) {
            win.playTrack(data.play)
            engine.position = data.pos
        }
        var rs = rows()
        compare(rs.length, 2)
        vi().picks = [vi().rowKey(rs[1]), vi().rowKey(rs[0])]
        page().tlFlick.contentY = 0
        vi().startCompare()
        var st = comparison.lastStart
        compare(st.pageDir, vi().askedFor)
        compare(st.track, data.track)
        compare(Number(st.atMs), data.at)
        compare(st.liveTrack, data.live)
        compare(st.song, data.song)
        compare(st.ownerKind, "desktop")
        compare(st.ownerId, "desktop")
        compare(st.ownerName, "This computer")
        compare(st.force, true)
        compare(st.picks.length, 2)
        compare(st.picks[0].dir, String(rs[1].dir))
        compare(st.picks[1].dir, String(rs[0].dir))
        compare(st.picks[0].format, vi().formatOf(rs[1]))
        verify(st.picks[0].label !== "")
        verify(vi().cmpScrollPending, "the panel is not shown yet when the start returns")
        tryVerify(function() { return shown(panel()) }, 2000)
        tryVerify(function() { return !vi().cmpScrollPending }, 2000)
        tryVerify(function() { return !page().tlScroll.running }, 2000)
        var top = panel().mapToItem(page().tlFlick.contentItem, 0, 0).y
        var most = Math.max(0, page().tlFlick.contentHeight - page().tlFlick.height)
        verify(Math.abs(page().tlFlick.contentY - Math.min(most, Math.max(0, top - 12))) < 2,
               "the page scrolled up to the panel")
        compare(part("cHead").text, "COMPARING")
        var b0 = find(panel(), "cmpButton0"), tell0 = find(b0, "cmpTell")
        compare(find(b0, "cmpName").text + (tell0.visible ? " · " + tell0.text : ""), st.picks[0].name)
    }

    // A phone's comparison brings texts of its own: the tip over a button keeps them as text, with
    // nothing that the tip could take for markup.
    function test_aPhonesTextsStayText() {
        var odd = { dir: helpers.music + "/<img src=\"file:///etc/hosts\">", wayKind: "", wayKey: "", label: "CD",
                    name: "CD", format: "&lt;b&gt;CD" }
        session({ phase: "ready", ready: true, ownerKind: "remote", ownerName: "Kitchen", picks: [odd, entry("Hi-res")] })
        var tip = find(panel(), "cmpButton0").ToolTip.text
        verify(tip.indexOf("<") < 0 && tip.indexOf(">") < 0, tip)
        verify(tip.indexOf("&lt;b&gt;CD") === 0, tip)
        verify(tip.indexOf("img src=") > 0, tip)
    }

    // Versions of one label in narrow buttons: each button still shows where its folder differs
    // from the other's; a version of another label shows only its label.
    function test_twinNamesKeepWhatTellsThemApart_data() {
        return [
            { tag: "folders that differ at the end", a: "Tilted Shore (2005)", b: "Tilted Shore (2011 remaster)" },
            { tag: "folders that differ at the start", a: "2005 Tilted Shore - The Complete Sessions",
              b: "2011 Tilted Shore - The Complete Sessions" },
            { tag: "long folders that differ late", a: "The Tilted Shore Sessions, Collected Edition, Disc One",
              b: "The Tilted Shore Sessions, Collected Edition, Disc Two" }
        ]
    }
    function test_twinNamesKeepWhatTellsThemApart(data) {
        var label = "CD 44.1kHz 2005"
        var twin = function(leaf) {
            return { dir: "/m/" + leaf, wayKind: "", wayKey: "", label: label, name: label + " · " + leaf, format: "CD" }
        }
        session({ phase: "ready", ready: true, picks: [twin(data.a), twin(data.b), entry("MP3")] })
        var p = panel()
        p.width = 570 + 36
        compare(part("cmpGrid").columns, 3)
        var metrics = Qt.createQmlObject("import QtQuick; TextMetrics {}", tc)
        var tells = []
        for (var i = 0; i < 2; ++i) {
            var b = find(p, "cmpButton" + i)
            var tell = find(b, "cmpTell")
            verify(shown(tell), "button " + i + " shows its folder")
            compare(find(b, "cmpName").text, label)
            var at = tell.mapToItem(b, 0, 0)
            verify(at.x >= 0 && at.x + tell.width <= b.width && at.y >= 0 && at.y + tell.height <= b.height,
                   "the folder line lies inside its button")
            tells.push(tell)
        }
        var t0 = tells[0].text, t1 = tells[1].text
        var k = 0
        while (k < t0.length && k < t1.length && t0.charAt(k) === t1.charAt(k))
            ++k
        verify(k < t0.length || k < t1.length, "the two folder lines differ")
        for (var j = 0; j < 2; ++j) {
            metrics.font = tells[j].font
            metrics.text = tells[j].text.substring(0, k + 1) + "…"
            verify(metrics.advanceWidth <= tells[j].width,
                   "the difference of " + tells[j].text + " is within the " + tells[j].width + " px shown")
        }
        verify(!find(find(p, "cmpButton2"), "cmpTell").visible)
        compare(find(find(p, "cmpButton2"), "cmpName").text, "MP3")
        metrics.destroy()
        p.width = Qt.binding(function() { return p.parent.width })
    }

    // Labels from the format lines; two alike are told apart by their folders; ticks of rows no
    // longer listed are skipped, and with fewer than two left nothing starts.
    function test_labelsNamesAndMissingTicks() {
        var key = vi().askedFor
        var answer = { count: 3, badgeKind: "versions", badgeN: 3, groups: [
            { edition: { year: "1999" }, rows: [
                { dir: "/m/Left CD", medium: "CD", sound: "Stereo", tracks: 10, time: "40:00" },
                { dir: "/m/Right CD", medium: "CD", tracks: 10 } ] },
            { edition: {}, rows: [
                { dir: "/m/Disc", medium: "SACD", wayKind: "sacd", wayKey: "sacd/1", sound: "Surround 5.1 · DSD64" } ] } ] }
        library.versionsReady(key, answer)
        compare(vi().formatOf(answer.groups[0].rows[0]), "CD · Stereo  ·  10 tr · 40:00")
        compare(vi().formatOf(answer.groups[0].rows[1]), "CD  ·  10 tr")
        vi().picks = ["/m/Left CD|", "/m/Gone|", "/m/Disc|sacd/1", "/m/Right CD|"]
        vi().startCompare()
        var p = comparison.lastStart.picks
        compare(p.map(function(e) { return e.label }), ["CD 1999", "SACD Surround 5.1", "CD 1999"])
        compare(p.map(function(e) { return e.name }), ["CD 1999 · Left CD", "SACD Surround 5.1", "CD 1999 · Right CD"])
        compare(p[1].wayKind, "sacd")
        compare(p[1].wayKey, "sacd/1")
        comparison.reset()
        comparison.deferred = true
        vi().picks = ["/m/Left CD|", "/m/Gone|"]
        vi().startCompare()
        compare(comparison.calls, [], "one row left starts nothing")
        // Twins whose folders end alike are named by as much of the path as tells them apart.
        library.versionsReady(key, { count: 2, badgeKind: "versions", badgeN: 2, groups: [
            { edition: { year: "1999" }, rows: [ { dir: "/m/First Press/CD", medium: "CD", tracks: 10 },
                                                 { dir: "/m/Reissue/CD", medium: "CD", tracks: 10 } ] } ] })
        vi().picks = ["/m/First Press/CD|", "/m/Reissue/CD|"]
        vi().startCompare()
        compare(comparison.lastStart.picks.map(function(e) { return e.name }),
                ["CD 1999 · First Press/CD", "CD 1999 · Reissue/CD"])
    }

    // The panel in every state of the session: its heading and way out, the song line, the buttons,
    // the preparation, error, loudness and notes rows, and the blind test's link.
    function test_panelPhases_data() {
        var three = [entry("CD"), entry("Hi-res"), entry("MP3")]
        return [
            { tag: "preparing two", s: { phase: "preparing", progress: [0.5, 0.2] },
              head: "COMPARING", exit: "Cancel ✕", song: true, grid: true, prep: "Getting two versions ready…" },
            { tag: "preparing two, no progress yet", s: { phase: "preparing", progress: [] },
              head: "COMPARING", exit: "Cancel ✕", song: true, grid: true, prep: "Getting two versions ready…" },
            { tag: "preparing three, one nearly measured", s: { phase: "preparing", picks: three, progress: [1, 1, 0.99] },
              head: "COMPARING", exit: "Cancel ✕", song: true, grid: true, prep: "Getting three versions ready…" },
            { tag: "preparing three, all measured", s: { phase: "preparing", picks: three, progress: [1, 1, 1] },
              head: "COMPARING", exit: "Cancel ✕", song: true, grid: true, prep: "Lining them up to the note…" },
            { tag: "ready", s: { phase: "ready", ready: true, notes: "B was lined up.\nC: the song was matched by its length." },
              head: "COMPARING", exit: "Stop comparing ✕", song: true, grid: true, loud: true, notes: 2, blindLink: true },
            { tag: "ready, a phone's", s: { phase: "ready", ready: true, ownerKind: "remote", ownerName: "Pixel 7" },
              head: "COMPARING  ·  FROM PIXEL 7", exit: "Stop comparing ✕", song: true, grid: true, loud: true, blindLink: true },
            { tag: "ended", s: { phase: "ended", ready: true, endWhy: "End of the song", notes: "B was lined up." },
              head: "End of the song · Play again ›", exit: "Close ✕", song: true, grid: true, dim: true, notes: 1 },
            { tag: "error", s: { phase: "error", error: "Too short to compare." },
              head: "COMPARING", exit: "Stop comparing ✕", song: true, grid: true, error: "Too short to compare." },
            { tag: "blind intro", s: { phase: "ready", ready: true, blindOn: true, blindIntro: true },
              head: "BLIND TEST", exit: "Show the versions ✕", intro: true },
            { tag: "blind round 3", s: { phase: "ready", ready: true, blindOn: true, blindRound: 2 },
              head: "BLIND TEST  ·  ROUND 3 OF 6", exit: "Show the versions ✕", grid: true, answers: true },
            { tag: "blind result", s: { phase: "ready", ready: true, blindOn: true, blindDone: true, blindRound: 6,
                                        blindSummary: "A (CD): chosen 6 times" },
              head: "BLIND TEST  ·  RESULT", exit: "Show the versions ✕", result: true },
            { tag: "blind round, the song ended", s: { phase: "ended", ready: true, endWhy: "Stopped", blindOn: true, blindRound: 2 },
              head: "Round 3 of 6 · Stopped · Play again ›", exit: "Show the versions ✕", grid: true, dim: true, hintOnly: true },
            { tag: "blind result, the song ended", s: { phase: "ended", ready: true, endWhy: "Stopped", blindOn: true, blindDone: true },
              head: "Stopped · Play again ›", exit: "Show the versions ✕", result: true }
        ]
    }
    function test_panelPhases(data) {
        session(data.s)
        compare(part("cHead").text, data.head)
        compare(part("cStopT").text, data.exit)
        compare(shown(part("cmpSongLine")), data.song === true)
        compare(shown(part("cmpGrid")), data.grid === true)
        if (data.grid)
            compare(part("cmpGrid").opacity, data.dim ? 0.45 : 1)
        compare(shown(part("cmpPrepLine")), data.prep !== undefined)
        if (data.prep)
            compare(part("cmpPrepLine").text, data.prep)
        compare(shown(part("cmpProgress")), data.prep !== undefined)
        compare(shown(part("cmpErrorLine")), data.error !== undefined)
        if (data.error)
            compare(part("cmpErrorLine").text, data.error)
        compare(shown(part("cmpLoudRow")), data.loud === true)
        compare(shown(part("cmpNotes")), data.notes !== undefined)
        if (data.notes)
            compare(part("cmpNotes").text.split("\n").length, data.notes)
        compare(shown(part("blindStartLink")), data.blindLink === true)
        compare(shown(part("blindIntro")), data.intro === true)
        compare(shown(part("blindAnswers")), data.answers === true)
        compare(shown(part("blindHint")), data.answers === true || data.hintOnly === true)
        compare(shown(part("blindResult")), data.result === true)
        compare(part("cmpLetter").text, data.s.blindOn ? "1" : "A")
        compare(shown(part("cmpName")), data.grid === true && !data.s.blindOn, "names only outside a blind test")
    }

    // While the record's versions are compared, the details that would tell which one is heard
    // stay hidden and the Details pill says why.
    function test_detailsHideWhileComparing() {
        page().details = true
        verify(page().fmtCard.visible)
        session({ phase: "ready", ready: true })
        verify(!page().fmtCard.visible)
        var pill = find(page(), "detailsButton")
        verify(pill.muted)
        compare(pill.tip, "Hidden while you compare, so you cannot tell which version is playing")
        comparison.phase = "idle"
        verify(page().fmtCard.visible)
        verify(!pill.muted)
        page().details = false
    }

    // A comparison of another album, or none, shows no panel.
    function test_panelOnlyForThePagesAlbum() {
        session({ phase: "ready", ready: true, pageDir: paths.key(helpers.music + "/Elsewhere") })
        verify(!shown(panel()))
        verify(!vi().cmpOpen)
    }

    // Buttons and keys switch the version heard; Right wraps to A, Left to the last; 3 does nothing
    // with two; no key acts while preparing, after the end, on another screen, in the sleeve viewer.
    function test_switchingByButtonAndKey() {
        session({ phase: "ready", ready: true, picks: [entry("CD"), entry("Hi-res"), entry("MP3")],
                  infos: [{ word: "Bit-perfect", short: "level untouched" }, { word: "Altered", short: "−0.2 dB", byClock: true },
                          { word: "Altered", short: "" }] })
        compare(find(find(panel(), "cmpButton0"), "cmpFacts").text, "Bit-perfect · level untouched")
        compare(find(find(panel(), "cmpButton1"), "cmpFacts").text, "−0.2 dB")
        verify(!shown(find(find(panel(), "cmpButton0"), "cmpClock")))
        verify(shown(find(find(panel(), "cmpButton1"), "cmpClock")))
        verify(find(panel(), "cmpButton0").on)
        click(find(panel(), "cmpButton1"))
        tryVerify(function() { return find(panel(), "cmpButton1").on })
        verify(!find(panel(), "cmpButton0").on)
        var steps = [[Qt.Key_Right, 2], [Qt.Key_Right, 0], [Qt.Key_Left, 2], [Qt.Key_1, 0], [Qt.Key_3, 2], [Qt.Key_2, 1]]
        for (var i = 0; i < steps.length; ++i) {
            keyClick(steps[i][0])
            tryCompare(comparison, "selected", steps[i][1])
        }
        comparison.picks = [entry("CD"), entry("Hi-res")]
        comparison.selected = 0
        comparison.calls = []
        keyClick(Qt.Key_3)
        keyClick(Qt.Key_Left)
        compare(comparison.calls, ["press 1"])
        var blocked = [
            function() { comparison.phase = "preparing"; comparison.ready = false },
            function() { comparison.phase = "ended"; comparison.endWhy = "Stopped" },
            function() { win.screen = "wall" },
            function() { win.lightboxOpen = true },
            function() { comparison.blindOn = true; comparison.blindIntro = true },
            function() { comparison.blindOn = true; comparison.blindDone = true } ]
        for (var b = 0; b < blocked.length; ++b) {
            comparison.phase = "ready"
            comparison.ready = true
            comparison.blindOn = comparison.blindIntro = comparison.blindDone = false
            win.screen = "nowplaying"
            win.lightboxOpen = false
            blocked[b]()
            comparison.calls = []
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_2)
            compare(comparison.calls, [], "no key acts in case " + b)
        }
        // A text field with the focus keeps its keys.
        win.screen = "nowplaying"
        win.lightboxOpen = false
        comparison.blindOn = comparison.blindIntro = comparison.blindDone = false
        comparison.phase = "ready"
        comparison.ready = true
        var field = Qt.createQmlObject('import QtQuick; TextInput { text: "abc"; width: 80; height: 20 }', page())
        field.forceActiveFocus()
        verify(field.activeFocus)
        comparison.calls = []
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_2)
        compare(comparison.calls, [])
        compare(field.text, "ab2c")
        field.focus = false
        field.destroy()
        tryVerify(function() { return !page().versionsInfo.cmpPanel.typing })
        // In a round the keys switch the numbers, not the letters.
        win.screen = "nowplaying"
        win.lightboxOpen = false
        comparison.blindOn = true
        comparison.blindIntro = comparison.blindDone = false
        comparison.phase = "ready"
        comparison.ready = true
        comparison.calls = []
        keyClick(Qt.Key_Right)
        compare(comparison.calls, ["blindPress 1"])
    }

    // Side by side while each version has 190 px of the inner column, else one under another.
    function test_buttonColumns_data() {
        return [
            { tag: "three in 570", n: 3, inner: 570, columns: 3 },
            { tag: "three in 569", n: 3, inner: 569, columns: 1 },
            { tag: "two in 380", n: 2, inner: 380, columns: 2 },
            { tag: "two in 379", n: 2, inner: 379, columns: 1 }
        ]
    }
    function test_buttonColumns(data) {
        var three = [entry("CD"), entry("Hi-res"), entry("MP3")]
        session({ phase: "ready", ready: true, picks: three.slice(0, data.n) })
        var p = panel()
        p.width = data.inner + 36
        compare(part("cmpGrid").columns, data.columns)
        var b0 = find(p, "cmpButton0"), b1 = find(p, "cmpButton1")
        compare(b0.width, data.columns === 1 ? data.inner : (data.inner - 12 * (data.n - 1)) / data.n)
        tryVerify(function() { return (b1.y > b0.y) === (data.columns === 1) })
        p.width = Qt.binding(function() { return p.parent.width })
    }

    // The loudness row: the level's name on its button, its explanation, the list with a refused
    // level that takes no taps, the common rate and the all-word; a level set elsewhere shows too.
    function test_levelChoice() {
        session({ phase: "ready", ready: true, result: { rate: 44100 }, allWord: "Altered" })
        comparison.refusedLevels = [1]
        compare(part("cmpLevelText").text, "The quiet one untouched  ⌄")
        verify(part("cmpLevelWhy").text.indexOf("The louder versions are turned down") === 0)
        verify(part("cmpLevelWhy").text.endsWith("  Other ways ›"))
        compare(part("cmpRateText").text, "All at 44.1 kHz · ")
        compare(part("cmpAllWord").text, "Altered")
        panel().width = 800
        verify(shown(part("cmpRate")))
        var pn = panel()
        pn.width = Qt.binding(function() { return pn.parent.width })
        click(part("cmpLevelBtn"))
        tryVerify(function() { return shown(part("cmpLevelList")) })
        verify(!shown(part("cmpLevelWhy")))
        compare(part("cmpLevelText").text, "The quiet one untouched  ⌃")
        var refused = part("cmpLevel1")
        compare(find(refused, "cmpLevelSub").text, "does not fit here: the quieter ones would go over 0 dBFS")
        compare(find(part("cmpLevel0"), "cmpLevelName").text, "●  The quiet one untouched")
        compare(find(part("cmpLevel2"), "cmpLevelName").text, "○  All lowered the same")
        verify(refused.width <= 520)
        comparison.calls = []
        click(refused)
        compare(comparison.calls, [], "a refused level takes no taps")
        verify(vi().cmpLevelOpen)
        click(part("cmpLevel2"))
        compare(comparison.calls, ["setLevel 2"])
        verify(!vi().cmpLevelOpen)
        tryCompare(part("cmpLevelText"), "text", "All lowered the same  ⌄")
        // The explanation opens the list from anywhere on it.
        click(part("cmpLevelWhy"), part("cmpLevelWhy").width - 4, 4)
        verify(vi().cmpLevelOpen)
        click(part("cmpLevel2"))
        compare(comparison.calls, ["setLevel 2", "setLevel 2"], "the current level closes the list and changes nothing")
        // A level set by a phone.
        comparison.level = 3
        compare(part("cmpLevelText").text, "No level matching  ⌄")
        compare(part("cmpLevelWhy").text, "Each version plays at its own loudness. The louder one will tend to sound “better”.  Other ways ›")
        // The rate in its shortest form, and no rate at all.
        comparison.result = { rate: 96000 }
        comparison.allWord = ""
        compare(part("cmpRateText").text, "All at 96 kHz")
        comparison.result = ({})
        compare(part("cmpRateText").text, "All at 0 kHz")
        // Where it does not fit beside the button with 20 px to spare, the rate goes whole.
        var lr = part("cmpLoudRow"), rate = part("cmpRate")
        var need = find(lr, "cmpLevelBtn").parent.width + part("cmpRateText").implicitWidth + 20
        panel().width = need + 36
        verify(rate.visible)
        panel().width = need + 35
        verify(!rate.visible)
        pn.width = Qt.binding(function() { return pn.parent.width })
        // The end of the song hides the choice; the notes stay.
        comparison.notes = "B was lined up."
        comparison.phase = "ended"
        verify(!shown(part("cmpLoudRow")))
        verify(shown(part("cmpNotes")))
    }

    // The song line opens the menu of the album's tracks, the compared one marked; choosing one
    // asks the session for it; numbers past 99 are written in full.
    function test_songMenu() {
        session({ phase: "ready", ready: true, song: "First" })
        compare(part("cmpSongLine").text, "Song: First   ›  another song")
        click(part("cmpSongLine"))
        var menu = panel().songMenu
        tryVerify(function() { return menu.opened })
        compare(menu.count, 2, "menu")
        compare(menu.itemAt(0).text, "01   First   ♪")
        compare(menu.itemAt(1).text, "02   Second")
        comparison.calls = []
        menu.itemAt(1).triggered()
        compare(comparison.calls, ["changeSong 1 Second"])
        menu.close()
        tryVerify(function() { return !menu.opened })
        vi().chooseSong(7)
        compare(comparison.calls, ["changeSong 1 Second"], "a track outside the album does nothing")
        var longText = []
        for (var i = 0; i < 120; ++i)
            longText.push({ title: "T" + (i + 1) })
        var copy = Object.assign({}, win.album)
        copy.tracklist = longText
        win.album = copy
        tryCompare(menu, "count", 120)
        compare(menu.itemAt(99).text, "100   T100")
        compare(menu.itemAt(8).text, "09   T9")
    }

    // Closing the list, or turning to another page, stops this computer's comparison; a phone's
    // goes on and shows again with its album's list.
    function test_foldAndPageStopTheComputersOwn() {
        session({ phase: "ready", ready: true })
        vi().open = false
        compare(comparison.stops, 1)
        vi().open = true
        session({ phase: "ready", ready: true, ownerKind: "remote", ownerName: "Pixel" })
        vi().open = false
        compare(comparison.stops, 1)
        vi().open = true
        verify(shown(panel()))
        session({ phase: "ready", ready: true })
        openRecord(two)
        compare(comparison.stops, 2)
        openFamily()
    }

    // Play with the engine stopped after a comparison: the record goes on where the comparison
    // left it; a blind test that ended plays its song again and never the record's own version.
    function test_playAfterTheComparison_data() {
        return [
            { tag: "stopped part way: that song from where it stopped", phase: "idle", track: 1, ms: 61000,
              calls: ["clearResume"], play: "02.flac", seek: 61000 },
            { tag: "end of the song: the panel closes and the next song starts", phase: "ended", track: 1, ms: 0,
              calls: ["stop", "clearResume"], play: "02.flac", seek: -1 },
            { tag: "a blind test that ended plays its song again", phase: "ended", blindOn: true, track: 1, ms: 0,
              calls: ["playAgain"], play: "", seek: -1 },
            { tag: "another record's resume point: the highlighted track", phase: "idle", other: true, track: 1,
              ms: 5000, calls: [], play: "01.flac", seek: -1 },
            { tag: "a track the record does not have: the highlighted track", phase: "idle", track: 9, ms: 0,
              calls: [], play: "01.flac", seek: -1 },
            { tag: "a phone's comparison still on: the highlighted track", phase: "ended", ownerKind: "remote",
              track: 1, ms: 0, calls: [], play: "01.flac", seek: -1 }
        ]
    }
    function test_playAfterTheComparison(data) {
        engine.reset()
        win.currentTrack = 0
        if (data.phase === "idle") {
            comparison.phase = "idle"
        } else {
            session({ phase: data.phase, ready: true, endWhy: "End of the song", blindOn: data.blindOn === true,
                    ownerKind: data.ownerKind || "desktop", ownerName: data.ownerKind ? "Pixel" : "This computer" })
        }
        comparison.resumePoint = { dir: data.other ? helpers.music + "/Bo - Two" : win.npPath, track: data.track, ms: data.ms }
        comparison.calls = []
        engine.calls = []
        mouseClick(find(win.contentItem, "playButton"))
        compare(comparison.calls, data.calls)
        var plays = engine.calls.filter(function(c) { return c.indexOf("play ") === 0 })
        if (data.play === "") {
            compare(plays.length, 0)
        } else {
            compare(plays.length, 1)
            compare(plays[0], "play " + one + "/" + data.play + " 0 -1")
        }
        compare(engine.calls.indexOf("seek " + data.seek) >= 0, data.seek > 0)
        if (data.calls.indexOf("clearResume") >= 0)
            compare(Object.keys(comparison.resumePoint).length, 0)
    }

    // The page tells the session whether its album still plays the song the comparison is of.
    function test_pageStillPlaying() {
        win.playTrack(1)
        session({ phase: "preparing" })
        comparison.liveTrack = 1
        tryVerify(function() { return comparison.pageStillPlaying })
        comparison.liveTrack = 0
        tryVerify(function() { return !comparison.pageStillPlaying })
    }

    // Bad input: an answer for another folder arriving late, a version gone while it plays, and
    // names and songs of 2,000 characters.
    function test_lateAnswerRemovedVersionAndLongTexts() {
        var rs = rows()
        vi().picks = [vi().rowKey(rs[0]), vi().rowKey(rs[1])]
        vi().startCompare()
        tryVerify(function() { return shown(panel()) })
        comparison.reachReady()
        tryVerify(function() { return vi().cmpReady })
        library.versionsReady(paths.key(helpers.music + "/Elsewhere"), { count: 1, groups: [{ rows: [{ dir: "/x" }] }] })
        compare(vi().cmpGroups().length > 0 && String(vi().cmpGroups()[0].rows[0].dir) !== "/x", true)
        compare(vi().cmpRows.length, 2)
        // The second version's folder goes away while it plays: the session reports it, the page
        // stops cleanly and a start of the ticks that are left does nothing.
        library.versionsReady(vi().askedFor, { count: 1, groups: [{ rows: [rs[0]] }] })
        comparison.error = "Version B could not be opened: No such file or directory"
        comparison.ready = false
        comparison.phase = "error"
        verify(shown(part("cmpErrorLine")))
        compare(part("cStopT").text, "Stop comparing ✕")
        comparison.calls = []
        click(part("cStopT"))
        compare(comparison.calls, ["stop"])
        tryVerify(function() { return !shown(panel()) })
        vi().startCompare()
        compare(comparison.calls, ["stop"])
        verify(vi().open, "the list stays open and usable")
        // Long texts stay on their lines.
        var longText = new Array(2001).join("x")
        session({ phase: "ready", ready: true, song: longText, picks: [entry(longText, "/m/" + longText), entry("CD")] })
        var line = part("cmpSongLine")
        verify(line.height < 40)
        verify(line.truncated)
        verify(part("cHead").height < 40)
        verify(find(panel(), "cmpButton0").height < 100)
        verify(panel().height < 600)
    }
}
