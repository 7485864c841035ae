// The records group: the plan it keeps, the second opinion, the librarian's run row and its
// progress, the genre share, start over, the sleeve lines, the uncertain guesses and the run log.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"
import "../qml"

Item {
    id: top
    width: 1000
    height: 2400

    StandInWindow { id: host }
    QtObject { id: viewStub; property string group: "records" }

    Component {
        id: groupComp
        SettingsRecordsGroup { window: host; view: viewStub; width: 800 }
    }
    Component {
        id: screenComp
        Settings { window: host; anchors.fill: parent }
    }

    TestCase {
        name: "SettingsRecords"
        when: windowShown
        property var box: null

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
            out = out || []
            if (!item)
                return out
            if (item.objectName === name)
                out.push(item)
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i)
                findAll(kids[i], name, out)
            return out
        }
        function shown(name) {
            var it = find(box, name)
            verify(it, name)
            // Seen when it and every parent up to the group are visible.
            for (var p = it; p && p !== box; p = p.parent)
                if (!p.visible)
                    return false
            return true
        }
        // Clicks once the positioners above the item have laid it out.
        function click(item) {
            verify(item)
            for (var p = item.parent; p; p = p.parent) {
                var it = p
                tryVerify(function () { return !isPolishScheduled(it) })
            }
            mouseClick(item)
        }
        // Rows a repeater let go of are deleted a moment later.
        function rowsNow(name, count) {
            tryVerify(function () { return findAll(box, name).length === count })
            return findAll(box, name)
        }
        function build() {
            box = createTemporaryObject(groupComp, top)
            verify(box)
            return box
        }
        function proposal(i) {
            return { dir: "/m/a" + i, artist: "Artist " + i, title: "Title " + i, cover: "",
                     newArtist: "New " + i, newTitle: "Other " + i, newDate: "", why: "tracks match", newCover: "" }
        }
        function setProposals(list) {
            library.proposalList = list
            library.proposalCount = list.length
            library.proposalsChanged()
        }
        function guess(dir, mbid, extra) {
            var g = { dir: dir, folder: dir.split("/").pop(), tagTitle: "Requiem", tagArtist: "Mozart",
                      tagTracks: 12, mbid: mbid, title: "Requiem in D minor", artist: "W. A. Mozart",
                      date: "1991", tracks: 12, hasArt: true }
            for (var k in extra)
                g[k] = extra[k]
            return g
        }

        function init() {
            library.reset()
            sleeves.reset()
        }

        // The plan: asked for once when built, again at the end of a scan or of the sleeve fetch,
        // replaced whole by each answer; the sleeve note reads its sleevesLater.
        function test_plan() {
            build()
            compare(library.planAsks, 1)
            library.scanning = true
            compare(library.planAsks, 1)
            library.scanning = false
            compare(library.planAsks, 2)
            sleeves.coversFetching = true
            sleeves.coverFetchChanged()
            compare(library.planAsks, 2)
            sleeves.coversFetching = false
            sleeves.coverFetchChanged()
            compare(library.planAsks, 3)

            verify(!shown("sleevesNote"), "an empty plan says nothing of sleeves")
            library.organisePlanReady({ albums: 10, sleevesLater: 3 })
            compare(box.plan.albums, 10)
            verify(shown("sleevesNote"))
            sleeves.coversFetching = true
            verify(!shown("sleevesNote"), "while sleeves arrive, the bar says it instead")
            verify(shown("fetchRow"))
            sleeves.coversFetching = false
            library.organisePlanReady({ albums: 10, sleevesLater: 0 })
            compare(box.plan.sleevesLater, 0)
            verify(!shown("sleevesNote"))
            library.organisePlanReady({ albums: 11 })
            compare(box.plan.albums, 11)
            verify(!shown("sleevesNote"), "a plan without the key counts as none")
        }

        // Built through the frame: the records group comes with its plan asked for once, and
        // stays built (its plan kept) while another group shows.
        function test_throughTheFrame() {
            var view = createTemporaryObject(screenComp, top)
            verify(view)
            view.openGroup("records")
            var loader = null
            tryVerify(function () {
                var adv = find(view, "advLoader")
                loader = adv && adv.item ? find(adv.item, "recordsLoader") : null
                return loader && loader.item && loader.status === Loader.Ready
            })
            verify(loader.item.visible)
            compare(library.planAsks, 1)
            library.organisePlanReady({ sleevesLater: 4 })
            view.openGroup("music")
            verify(!loader.item.visible)
            library.scanning = true
            library.scanning = false
            compare(library.planAsks, 2, "the end of a scan is heard whichever group shows")
            view.openGroup("records")
            compare(loader.item.plan.sleevesLater, 4)
        }

        function test_refreshLine() {
            build()
            verify(!shown("refreshLine"))
            library.albumDbRefresh = "Updating shelves and credits · 3 of 1,200 records <b>x</b>"
            verify(shown("refreshLine"))
            var line = find(box, "refreshLine")
            compare(line.text, "Updating shelves and credits · 3 of 1,200 records <b>x</b>")
            compare(line.textFormat, Text.PlainText)
            var panel = find(box, "albumDbPanel")
            verify(panel)
            compare(panel.width, 800)
            compare(panel.refreshShowing, true)
            library.albumDbRefresh = ""
            compare(panel.refreshShowing, false)
        }

        function test_opinionRows_data() {
            return [
                { tag: "one", count: 1, rows: 1 },
                { tag: "201, only the newest 200 listed", count: 201, rows: 200 }
            ]
        }
        function test_opinionRows(data) {
            build()
            verify(!shown("secondOpinion"), "no proposals: no block")
            var list = []
            for (var i = 0; i < data.count; ++i)
                list.push(proposal(i))
            setProposals(list)
            verify(shown("secondOpinion"))
            var text = find(box, "opinionText")
            compare(text.text, "Velmora reads " + data.count + " of your records differently now than when it "
                    + "first looked. Nothing has been changed. These are only suggestions, and each one would "
                    + "swap the sleeve you can see today. Have a look?")
            compare(library.proposalReads, 0, "nothing read before the listener asks")
            rowsNow("proposalRow", 0)
            verify(!shown("keepAll"))

            var toggle = find(box, "opinionToggle")
            compare(toggle.label, "Show me")
            click(toggle)
            compare(library.calls, ["fetchProposalArt", "proposals"], "the sleeves are asked for, then the list read")
            compare(toggle.label, "Hide")
            verify(text.text.endsWith("the sleeve you can see today. "))
            verify(shown("keepAll"))
            var rows = findAll(box, "proposalRow")
            compare(rows.length, data.rows)
            compare(find(rows[0], "nowLine").text, "Artist 0 - Title 0")

            click(toggle)
            rowsNow("proposalRow", 0)
            compare(library.proposalReads, 1, "closing reads nothing")
            library.proposalsChanged()
            compare(library.proposalReads, 1, "a change while closed reads nothing")
        }

        // Each answer reads the whole list again; a refused "keep all" leaves it open and whole.
        function test_opinionAnswers() {
            build()
            setProposals([proposal(1), proposal(2)])
            click(find(box, "opinionToggle"))
            library.calls = []
            var rows = findAll(box, "proposalRow")
            library.proposalList = [proposal(2)]
            click(find(rows[0], "changeIt"))
            compare(library.calls, ["accept /m/a1", "proposals"])
            rows = rowsNow("proposalRow", 1)
            library.calls = []
            click(find(rows[0], "keepOne"))
            compare(library.calls, ["dismiss /m/a2", "proposals"])

            setProposals([proposal(3), proposal(4)])
            rowsNow("proposalRow", 2)
            library.dismissAllAnswer = false
            library.calls = []
            click(find(box, "keepAll"))
            compare(library.calls, ["dismissAll"])
            rowsNow("proposalRow", 2)
            compare(find(box, "secondOpinion").open, true)
            library.dismissAllAnswer = true
            click(find(box, "keepAll"))
            compare(find(box, "secondOpinion").open, false)
            compare(find(box, "secondOpinion").rows.length, 0)
            compare(find(box, "opinionToggle").label, "Show me")
        }

        // The last answer hides the block with the list still open; proposals coming back in the
        // same visit show it open again, filled by the library's signal without a new fetch.
        function test_opinionComesBackOpen() {
            build()
            setProposals([proposal(1)])
            click(find(box, "opinionToggle"))
            library.proposalList = []
            library.proposalCount = 0
            click(find(findAll(box, "proposalRow")[0], "changeIt"))
            verify(!shown("secondOpinion"))
            library.calls = []
            setProposals([proposal(5)])
            verify(shown("secondOpinion"))
            compare(find(box, "opinionToggle").label, "Hide")
            rowsNow("proposalRow", 1)
            compare(library.calls, ["proposals"])
        }

        function test_proposalRow_data() {
            return [
                { tag: "wide sleeve, no date, offered sleeve on its way", cover: wideSleeve, newCover: "", date: "",
                  align: Image.AlignRight, border: 1, dots: true, become: "would become New 0 - Other 0" },
                { tag: "square sleeve, dated, offered sleeve here", cover: squareSleeve, newCover: wideSleeve, date: "1972",
                  align: Image.AlignHCenter, border: 0, dots: false, become: "would become New 0 - Other 0 (1972)" }
            ]
        }
        function test_proposalRow(data) {
            build()
            var p = proposal(0)
            p.cover = data.cover
            p.newCover = data.newCover
            p.newDate = data.date
            setProposals([p])
            click(find(box, "opinionToggle"))
            var row = findAll(box, "proposalRow")[0]
            compare(row.width, 800)
            compare(row.height, 78)
            var now = find(row, "nowSleeve")
            tryCompare(now, "status", Image.Ready)
            compare(now.sourceSize.height, 116)
            compare(now.horizontalAlignment, data.align)
            compare(find(row, "offerFrame").border.width, data.border)
            if (data.newCover !== "") {
                var offer = find(row, "offerSleeve")
                tryCompare(offer, "status", Image.Ready)
                compare(offer.horizontalAlignment, Image.AlignRight)
            }
            compare(find(row, "becomeLine").text, data.become)
            compare(find(row, "whyLine").font.family, host.mono)
        }

        function test_runRow_data() {
            return [
                { tag: "quiet", scanning: false, fetching: false, stopped: false, log: [], stop: false, look: true, cont: false, progress: false },
                { tag: "stopped, all quiet", scanning: false, fetching: false, stopped: true, log: [], stop: false, look: true, cont: true, progress: false },
                { tag: "a look without a log yet", scanning: true, fetching: false, stopped: false, log: [], stop: true, look: false, cont: false, progress: false },
                { tag: "a librarian run", scanning: true, fetching: false, stopped: false, log: ["12 albums"], stop: true, look: false, cont: false, progress: true },
                { tag: "sleeves only", scanning: false, fetching: true, stopped: true, log: ["12 albums"], stop: true, look: false, cont: false, progress: false }
            ]
        }
        function test_runRow(data) {
            build()
            library.scanning = data.scanning
            sleeves.coversFetching = data.fetching
            library.librarianStopped = data.stopped
            library.organiseLog = data.log
            compare(shown("stopForNow"), data.stop)
            compare(shown("lookAgain"), data.look)
            compare(shown("continueNow"), data.cont)
            compare(shown("runProgress"), data.progress)
            // The threshold and start over stand back while the library works.
            compare(shown("genreShare"), !data.scanning)
            compare(shown("startOverBtn"), !data.scanning && !data.fetching)
            var expect = []
            for (var k of ["stopForNow", "lookAgain", "continueNow"]) {
                if (shown(k)) {
                    click(find(box, k))
                    expect.push(k === "continueNow" ? "organiseLibrary" : k)
                }
            }
            compare(library.calls, expect)
        }

        function test_progressText_data() {
            return [
                { tag: "identify 120/747 30 s", p: "identify", d: 120, t: 747, e: 30, text: "identifying 120 of 747 · a few seconds left" },
                { tag: "44 s", p: "identify", d: 120, t: 747, e: 44, text: "identifying 120 of 747 · a few seconds left" },
                { tag: "45 s", p: "identify", d: 120, t: 747, e: 45, text: "identifying 120 of 747 · ~1 min left" },
                { tag: "60 s", p: "identify", d: 120, t: 747, e: 60, text: "identifying 120 of 747 · ~1 min left" },
                { tag: "61 s", p: "identify", d: 120, t: 747, e: 61, text: "identifying 120 of 747 · ~2 min left" },
                { tag: "150 s", p: "identify", d: 120, t: 900, e: 150, text: "identifying 120 of 900 · ~3 min left" },
                { tag: "two hours", p: "identify", d: 120, t: 747, e: 7200, text: "identifying 120 of 747 · ~120 min left" },
                { tag: "0 s left", p: "identify", d: 120, t: 747, e: 0, text: "identifying 120 of 747 · a few seconds left" },
                { tag: "no estimate", p: "identify", d: 120, t: 747, e: -1, text: "identifying 120 of 747" },
                { tag: "done reached total", p: "identify", d: 900, t: 900, e: 30, text: "identifying · 900 found" },
                { tag: "done beyond total", p: "identify", d: 750, t: 747, e: 30, text: "identifying · 750 found" },
                { tag: "reading", p: "reading", d: 3, t: 40, e: 30, text: "reading your folders…" },
                { tag: "saving", p: "saving", d: 3, t: 40, e: 30, text: "saving…" },
                { tag: "owed", p: "owed", d: 0, t: 0, e: -1, text: "seeing what is left to do…" },
                { tag: "waiting", p: "waiting", d: 3, t: 40, e: -1, text: "waiting for the library…" },
                { tag: "organise", p: "organise", d: 3, t: 40, e: 30, text: "putting your shelves in order…" },
                { tag: "identify without a count", p: "identify", d: 0, t: 0, e: -1, text: "working…" },
                { tag: "a negative total", p: "people", d: 2, t: -1, e: -1, text: "working…" },
                { tag: "covers", p: "covers", d: 3, t: 40, e: -1, text: "albums 3 of 40" },
                { tag: "albums", p: "albums", d: 3, t: 40, e: -1, text: "checking your music 3 of 40" },
                { tag: "unnamed phase", p: "constructor", d: 3, t: 10, e: -1, text: "albums 3 of 10" },
                { tag: "check", p: "check", d: 1, t: 2, e: -1, text: "checking every file is whole 1 of 2" },
                { tag: "refresh", p: "refresh", d: 1, t: 2, e: -1, text: "updating shelves and credits 1 of 2" },
                { tag: "works", p: "works", d: 1, t: 2, e: -1, text: "finding the pieces on each record 1 of 2" },
                { tag: "people", p: "people", d: 1, t: 2, e: -1, text: "who plays on what 1 of 2" }
            ]
        }
        function test_progressText(data) {
            build()
            library.organiseLog = ["Working out which records these are"]
            library.scanning = true
            library.scanPhase = data.p
            library.scanTotal = data.t
            library.scanDone = data.d
            library.scanEtaSec = data.e
            verify(shown("runProgress"))
            compare(find(box, "runText").text, data.text)
        }

        // In the group of a narrow window the longest sentence wraps inside the group's width,
        // beside the stop button and the bar, never past the edge.
        function test_progressStaysInTheGroup() {
            build()
            box.width = 430
            library.organiseLog = ["Working out which records these are"]
            library.scanning = true
            library.scanPhase = "works"
            library.scanTotal = 12345
            library.scanDone = 1234
            library.scanEtaSec = 7200
            verify(shown("runProgress"))
            var t = find(box, "runText")
            tryVerify(function () { return !isPolishScheduled(find(box, "runRow")) })
            var right = t.mapToItem(box, t.width, 0).x
            verify(right <= box.width, "the sentence ends at " + right + " in " + box.width)
            verify(t.contentWidth <= t.width + 0.5)
            verify(t.lineCount > 1, "it wraps")
            verify(!t.truncated)
            // The sleeves' line under it, the same.
            library.scanning = false
            sleeves.coversFetching = true
            sleeves.coverFetchTotal = 12345
            sleeves.coverFetchDone = 1234
            var f = find(box, "fetchText")
            verify(shown("fetchRow"))
            tryVerify(function () { return !isPolishScheduled(find(box, "fetchRow")) })
            right = f.mapToItem(box, f.width, 0).x
            verify(right <= box.width, "the sleeves' sentence ends at " + right + " in " + box.width)
            verify(f.contentWidth <= f.width + 0.5)
            verify(f.lineCount > 1)
        }

        // Without a count the sweep moves and no fill is drawn; with one the fill alone, held
        // to the track.
        function test_bar_data() {
            return [
                { tag: "no count", d: 2, t: 0, sweep: true, fill: -1 },
                { tag: "a quarter", d: 25, t: 100, sweep: false, fill: 32.5 },
                { tag: "done beyond total", d: 12, t: 10, sweep: false, fill: 130 }
            ]
        }
        function test_bar(data) {
            build()
            library.organiseLog = ["12 albums"]
            library.scanPhase = "identify"
            library.scanning = true
            library.scanTotal = data.t
            library.scanDone = data.d
            var sweep = find(box, "runSweep")
            compare(sweep.visible, data.sweep)
            var fill = find(box, "runFill")
            compare(fill.visible, !data.sweep)
            if (data.sweep) {
                var seen = sweep.x
                tryVerify(function () { return sweep.x !== seen }, 3000, "the sweep moves")
                library.scanning = false
                var still = sweep.x
                wait(100)
                compare(sweep.x, still, "and stops when the work ends")
            } else {
                tryCompare(fill, "width", data.fill)
            }
        }

        function test_share_data() {
            return [
                { tag: "fresh, three steps down", from: 30, taps: [0, 0, 0], label: 15, writes: 3 },
                { tag: "at 0, down", from: 0, taps: [0], label: 0, writes: 0 },
                { tag: "at 100, up", from: 100, taps: [1], label: 100, writes: 0 },
                { tag: "off the grid at 3, down", from: 3, taps: [0], label: 0, writes: 1 },
                { tag: "off the grid at 3, up", from: 3, taps: [1], label: 8, writes: 1 },
                { tag: "up and down", from: 30, taps: [1, 1, 0], label: 35, writes: 3 }
            ]
        }
        function test_share(data) {
            library.storedShare = data.from
            library.genreMinShare = data.from
            library.writes = 0
            build()
            var text = find(box, "shareText")
            compare(text.text, "A genre counts from " + data.from + "% and up")
            compare(find(box, "shareStep0").label, "−")
            for (var i of data.taps)
                click(find(box, "shareStep" + i))
            compare(text.text, "A genre counts from " + data.label + "% and up")
            compare(library.writes, data.writes)
        }

        function test_startOver() {
            build()
            var btn = find(box, "startOverBtn")
            var timer = btn.resetTimer
            compare(timer.interval, 6000)
            compare(timer.repeat, false)
            compare(btn.label, "Start over, as on a fresh install")
            // 34 px above it: the spacing twice and the gap.
            var above = find(box, "genreShare")
            compare(btn.y - (above.y + above.height), 34)

            click(btn)
            compare(btn.label, "Sure? Tap again. Your own edits and the sleeves stay")
            compare(btn.border.color, host.gold)
            verify(timer.running)
            click(btn)
            compare(library.calls, ["startOver"], "the second tap within the six seconds starts over once")
            compare(btn.label, "Start over, as on a fresh install")
            compare(btn.sure, false)

            // No second tap: the test plays the six seconds' end.
            click(btn)
            verify(timer.running)
            timer.stop()
            timer.triggered()
            compare(btn.sure, false)
            compare(btn.label, "Start over, as on a fresh install")
            click(btn)
            compare(btn.sure, true, "a tap after that only asks again")
            compare(library.calls, ["startOver"])

            // Armed while the library starts working: hidden, and the timer still disarms it.
            library.scanning = true
            verify(!shown("startOverBtn"))
            timer.stop()
            timer.triggered()
            library.scanning = false
            compare(btn.label, "Start over, as on a fresh install")
        }

        function test_fetchRow_data() {
            return [
                { tag: "3 of 12", d: 3, t: 12, w: 25 },
                { tag: "12 of 12", d: 12, t: 12, w: 100 },
                { tag: "nothing counted yet", d: 0, t: 0, w: 0 },
                { tag: "more than counted", d: 13, t: 12, w: 100 }
            ]
        }
        function test_fetchRow(data) {
            build()
            verify(!shown("fetchRow"))
            sleeves.coverFetchTotal = data.t
            sleeves.coverFetchDone = data.d
            sleeves.coversFetching = true
            verify(shown("fetchRow"))
            tryCompare(find(box, "fetchFill"), "width", data.w)
            compare(find(box, "fetchText").text, "fetching sleeves · " + data.d + " of " + data.t
                    + " · they appear in your library as they arrive")
        }

        function test_guessHead_data() {
            return [
                { tag: "none", count: 0, shown: false, text: "" },
                { tag: "one", count: 1, shown: true, text: "1 album has a guess we are not sure of" },
                { tag: "two", count: 2, shown: true, text: "2 albums have a guess we are not sure of" }
            ]
        }
        function test_guessHead(data) {
            build()
            sleeves.uncertainCount = data.count
            compare(shown("unsureBox"), data.shown)
            if (!data.shown)
                return
            var head = find(box, "unsureHead")
            compare(head.text, "▸ " + data.text)
            compare(library.uncertainReads, 0, "nothing read while closed")
            click(head)
            compare(head.text, "▾ " + data.text)
            compare(library.uncertainReads, 1)
            click(head)
            compare(head.text, "▸ " + data.text)
            compare(library.uncertainReads, 1, "closing reads nothing")
        }

        // Answering the last guess empties the list at once; the head keeps its count until the
        // recount, then the block goes with `open` kept.
        function test_answerTheLast() {
            library.uncertainList = [guess("/m/Req", "frontonly", { hasArt: false })]
            sleeves.uncertainCount = 1
            build()
            click(find(box, "unsureHead"))
            var rows = findAll(box, "unsureRow")
            compare(rows.length, 1)
            click(find(rows[0], "thatsIt"))
            compare(library.calls, ["answer /m/Req true"])
            rowsNow("unsureRow", 0)
            verify(shown("unsureBox"))
            compare(find(box, "unsureHead").text, "▾ 1 album has a guess we are not sure of")
            sleeves.uncertainCount = 0
            sleeves.coversPendingChanged()
            verify(!shown("unsureBox"))
            compare(find(box, "unsureBox").open, true)
        }

        function test_guessTexts() {
            library.uncertainList = [
                guess("/m/one", "nofront", { tagTitle: "", tagArtist: "", tagTracks: 1, date: "", tracks: 1, hasArt: false }),
                guess("/m/two", "frontonly", {})
            ]
            sleeves.uncertainCount = 2
            build()
            click(find(box, "unsureHead"))
            var rows = findAll(box, "unsureRow")
            compare(rows.length, 2)
            compare(find(rows[0], "folderLine").text, "one")
            compare(find(rows[0], "yoursLine").text, "yours · - - - · 1 tracks")
            compare(find(rows[0], "guessLine").text, "guess · Requiem in D minor - W. A. Mozart · 1 tracks")
            compare(find(rows[1], "guessLine").text, "guess · Requiem in D minor - W. A. Mozart · 1991 · 12 tracks")
            compare(find(rows[1], "yoursLine").maximumLineCount, 3)
            click(find(rows[1], "notIt"))
            compare(library.calls, ["answer /m/two false"])
            rowsNow("unsureRow", 1)
            compare(library.uncertainReads, 2)
        }

        // The sleeves, from the real picture provider over a stand-in archive: a missing back
        // (the provider answers an empty picture) takes no room; one that arrives shrinks the front.
        function test_guessSleeves() {
            library.uncertainList = [
                guess("/m/a", "withback", {}),
                guess("/m/b", "frontonly", {}),
                guess("/m/c", "nofront", { hasArt: false })
            ]
            sleeves.uncertainCount = 3
            build()
            click(find(box, "unsureHead"))
            var rows = findAll(box, "unsureRow")
            compare(rows.length, 3)

            // Without a front: the note, no busy mark and no hint; its back still shows.
            var c = rows[2]
            verify(find(c, "noPicture").visible)
            compare(find(c, "noPicture").text, "the archive has\nno picture of this")
            verify(!find(c, "frontBusy").visible)
            verify(!find(c, "hintLine").visible)
            compare(find(c, "frontImage").source.toString(), "")
            tryVerify(function () { return c.backOk }, 20000)

            // The back arrives: 175 each side, 360 in all, the row eases to 199.
            var a = rows[0]
            tryVerify(function () { return a.backOk }, 20000)
            compare(a.art, 175)
            compare(a.artW, 360)
            tryCompare(a, "height", 199)
            verify(find(a, "backFrame").visible)
            compare(find(a, "hintLine").text, "click either side to see it larger")
            compare(find(a, "guessTexts").width, 800 - 24 - 360 - 120 - 32)
            click(find(a, "backFrame"))
            compare(a.art, 330)
            tryCompare(a, "height", 354)
            verify(!find(a, "hintLine").visible)
            click(find(a, "frontFrame"))
            compare(a.art, 175)

            // A front and no back: the back's answer comes empty and counts as none.
            var b = rows[1]
            var back = find(b, "backImage")
            tryVerify(function () { return back.status !== Image.Loading && back.status !== Image.Null }, 20000)
            tryCompare(find(b, "frontImage"), "status", Image.Ready, 20000)
            verify(!b.backOk)
            compare(find(b, "backFrame").width, 0)
            compare(b.art, 200)
            compare(b.height, 224)
            verify(!find(b, "frontBusy").visible)
            compare(find(b, "hintLine").text, "click the sleeve to see it larger")
            click(find(b, "frontFrame"))
            compare(b.art, 460)
            tryCompare(b, "height", 484)
        }

        function test_logLines_data() {
            var counting = "120 of 747: 80 recognised, 3 uncertain, 37 not found · 12 people"
            var answer = "Recognised 700 of 747 · 3 uncertain · 44 could not be found · 5"
            var working = "Working out which records these are: 747 of them, against the copy on this machine. Nothing leaves it."
            return [
                { tag: "a count with a colon, not last", log: [counting, answer], i: 0,
                  text: counting, pad: 22, top: 0, size: 13, italic: true, colour: Pal.gold04 },
                { tag: "a count followed by a blank, last", log: [answer, "3 of 40 albums so far"], i: 1,
                  text: "3 of 40 albums so far", pad: 22, top: 0, size: 13, italic: true, colour: host.parchment },
                { tag: "a full stop after the numbers is an answer", log: ["3 of 40. Done", "x"], i: 0,
                  text: "· 3 of 40. Done", pad: 0, top: 0, size: 14, italic: false, colour: Pal.gold20 },
                { tag: "an answer", log: [answer, "x"], i: 0,
                  text: "· " + answer, pad: 0, top: 0, size: 14, italic: false, colour: Pal.gold20 },
                { tag: "Working out, first", log: [working, "x"], i: 0,
                  text: "· " + working, pad: 0, top: 0, size: 14, italic: false, colour: Pal.gold20 },
                { tag: "Working out, later", log: ["747 albums in your library folders", working, "x"], i: 1,
                  text: "· " + working, pad: 0, top: 10, size: 14, italic: false, colour: Pal.gold20 },
                { tag: "a count of albums opens", log: ["x", "747 albums in your library folders"], i: 1,
                  text: "· 747 albums in your library folders", pad: 0, top: 10, size: 14, italic: false, colour: host.parchment },
                { tag: "Fetching and Also open", log: ["x", "Fetching sleeves", "Also <b>kept</b>"], i: 2,
                  text: "· Also <b>kept</b>", pad: 0, top: 10, size: 14, italic: false, colour: host.parchment }
            ]
        }
        function test_logLines(data) {
            build()
            verify(!shown("runLog"), "an empty log shows nothing")
            library.organiseLog = data.log
            verify(shown("runLog"))
            var line = find(box, "logLine" + data.i)
            compare(line.text, data.text)
            compare(line.textFormat, Text.PlainText)
            compare(line.leftPadding, data.pad)
            compare(line.width, 800 - data.pad)
            compare(line.topPadding, data.top)
            compare(line.font.pixelSize, data.size)
            compare(line.font.italic, data.italic)
            compare(Qt.colorEqual(line.color, data.colour), true)
        }
    }
}
