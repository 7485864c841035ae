// How the music group follows a look: the progress sentence, the watchdog of a silent disk on a
// clock the test turns, the slow-disk buttons, the health check and the lists under them.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1200
    height: 1500

    Component { id: screenComp; MusicScreen {} }

    TestCase {
        name: "MusicProgress"
        when: windowShown
        property var s: null
        property var group: null

        function init() {
            library.reset()
            library.folderKeys = ["@1/Music"]
            library.folders = ["/m/Music"]
            s = createTemporaryObject(screenComp, top)
            s.openMusic(true)
            tryVerify(function() { return s.music() !== null })
            group = s.music()
        }
        function sentence() { return s.find(group, "scanText").text }
        function watch() { return s.find(group, "scanWatch") }
        function ticks(n) {
            for (var i = 0; i < n; ++i)
                watch().tick()
        }
        function look(phase) {
            library.scanPhase = phase
            library.scanning = true
        }
        function stopClock() { watch().clockRuns = false }

        function test_sentence_data() {
            return [
                { tag: "reading", phase: "reading", done: 0, total: 300, read: 0, eta: -1, text: "reading your folders…", bar: true },
                { tag: "reading, first look ever", phase: "reading", done: 0, total: 0, read: 0, eta: -1, text: "reading your folders…", bar: false },
                { tag: "saving", phase: "saving", done: 10, total: 10, read: 0, eta: -1, text: "saving…", bar: true },
                { tag: "albums, no total", phase: "albums", done: 12, total: 0, read: 0, eta: 30, text: "reading your music… (12 found)", bar: false },
                { tag: "covers, no total", phase: "covers", done: 3, total: -1, read: 0, eta: -1, text: "reading your music… (3 found)", bar: false },
                { tag: "albums counting", phase: "albums", done: 120, total: 4300, read: 0, eta: -1, text: "checking your music 120 of 4300", bar: true },
                { tag: "past the remembered total", phase: "albums", done: 5400, total: 4300, read: 0, eta: 100, text: "checking your music · 5400 found", bar: true },
                { tag: "new or changed", phase: "albums", done: 5, total: 50, read: 7, eta: -1, text: "checking your music 5 of 50 · 7 new or changed", bar: true },
                { tag: "a full re-read", phase: "albums", done: 5, total: 50, read: -1, eta: -1, text: "checking your music 5 of 50", bar: true },
                { tag: "sleeves, new counts not told", phase: "covers", done: 5, total: 50, read: 7, eta: -1, text: "sleeves from the files 5 of 50", bar: true },
                { tag: "44 s", phase: "albums", done: 5, total: 50, read: 0, eta: 44, text: "checking your music 5 of 50 · a few seconds left", bar: true },
                { tag: "45 s", phase: "albums", done: 5, total: 50, read: 0, eta: 45, text: "checking your music 5 of 50 · ~1 min left", bar: true },
                { tag: "5399 s", phase: "albums", done: 5, total: 50, read: 0, eta: 5399, text: "checking your music 5 of 50 · ~90 min left", bar: true },
                { tag: "5400 s", phase: "albums", done: 5, total: 50, read: 0, eta: 5400, text: "checking your music 5 of 50 · ~2 h left", bar: true },
                { tag: "0 s", phase: "covers", done: 5, total: 50, read: 0, eta: 0, text: "sleeves from the files 5 of 50 · a few seconds left", bar: true }
            ]
        }
        function test_sentence(data) {
            library.scanDone = data.done
            library.scanTotal = data.total
            library.scanRead = data.read
            library.scanEtaSec = data.eta
            look(data.phase)
            verify(s.find(group, "scanFlow").visible)
            compare(sentence(), data.text)
            compare(s.find(group, "scanBar").visible, data.bar)
        }

        // The band keeps its height whether a look runs or not, and other passes show nothing.
        function test_quietBand() {
            var line = s.find(group, "progressLine")
            compare(line.height, 28)
            var below = s.find(group, "pasteLink")
            var y = below.mapToItem(group, 0, 0).y
            library.scanTotal = 40
            look("albums")
            verify(s.find(group, "scanFlow").visible)
            compare(below.mapToItem(group, 0, 0).y, y)
            library.scanPhase = "owed"
            verify(!s.find(group, "scanFlow").visible)
            verify(!watch().armed)
        }

        function test_fill() {
            library.scanDone = 25
            library.scanTotal = 100
            look("albums")
            tryCompare(s.find(group, "scanFill"), "width", 32.5)
            library.scanDone = 180
            tryCompare(s.find(group, "scanFill"), "width", 130)
        }

        // Twenty ticks without a beat make a stall; the first beat ends it.
        function test_stall() {
            stopClock()
            library.walking = "/m/Music"
            look("reading")
            verify(watch().armed)
            ticks(19)
            verify(!watch().stalled)
            compare(library.calls, [])
            ticks(1)
            verify(watch().stalled)
            compare(library.calls, ["thisRootLooksStuck"])
            compare(sentence(), "«Music» has gone quiet.")
            verify(s.find(group, "slowButtons").visible)
            ticks(5)
            compare(library.calls, ["thisRootLooksStuck"])
            library.scanBeat = 1
            ticks(1)
            verify(!watch().stalled)
            compare(sentence(), "«Music» is answering slowly.")
            // A beat now and then keeps it from stalling again.
            for (var i = 0; i < 3; ++i) {
                ticks(19)
                library.scanBeat += 1
            }
            ticks(1)
            verify(!watch().stalled)
            compare(library.calls, ["thisRootLooksStuck"])
        }

        // A change of phase starts the count again: a long write is not the disk's fault.
        function test_phaseChangeEndsTheStall() {
            stopClock()
            look("albums")
            ticks(20)
            verify(watch().stalled)
            library.scanPhase = "saving"
            verify(!watch().stalled)
            verify(!watch().armed)
            ticks(25)
            verify(!watch().stalled)
            library.scanPhase = "albums"
            ticks(19)
            verify(!watch().stalled)
        }

        function test_slowEndings_data() {
            return [
                { tag: "alone", alone: true, last: false, text: "«Music» is answering slowly." },
                { tag: "the last one", alone: false, last: true, text: "«Music» is answering slowly. The other folders are done." },
                { tag: "an earlier one", alone: false, last: false, text: "«Music» is answering slowly. The rest are still waiting their turn." }
            ]
        }
        function test_slowEndings(data) {
            library.slowRootAlone = data.alone
            library.slowRootLast = data.last
            library.slowRoot = "/m/Music"
            look("albums")
            compare(sentence(), data.text)
        }

        function test_skipAndWait() {
            library.slowRoot = "/m/Music"
            look("albums")
            var buttons = s.find(group, "slowButtons")
            verify(buttons.visible)
            mouseClick(s.find(group, "slow-Skip it for now"))
            compare(library.calls, ["skipSlowRootForNow"])
            verify(!buttons.visible)
            compare(sentence(), "leaving «Music»… a slow disk takes a few seconds to let go.")
            library.leavingRoot = ""
            library.slowRoot = "/m/Music"
            // Clicked where the buttons stand once laid out again, not where they stood while hidden.
            verify(buttons.visible)
            waitForRendering(group)
            mouseClick(s.find(group, "slow-Wait"))
            compare(library.calls, ["skipSlowRootForNow", "dismissSlowRoot"])
            verify(!buttons.visible)
        }

        function test_slowTips() {
            library.slowRoot = "/m/Music"
            look("albums")
            var skip = s.find(group, "slow-Skip it for now")
            compare(skip.tip.text, "Finish without that folder. Its albums stay exactly as they are (nothing is removed) and it is read again the next time you look.")
            compare(s.find(group, "slow-Wait").tip.text, "Keep waiting for it.")
            // The tooltip comes 400 ms into a hover, not before.
            verify(!skip.tip.opened)
            waitForItemPolished(s.find(group, "scanFlow"))
            mouseMove(skip)
            verify(!skip.tip.opened)
            tryVerify(function() { return skip.tip.opened }, 3000)
        }

        function test_folderNames_data() {
            return [
                { tag: "34 characters whole", leaf: "abcdefghijklmnopqrstuvwxyz01234567", shown: "abcdefghijklmnopqrstuvwxyz01234567" },
                { tag: "35 characters cut", leaf: "Music_2024_from_the_old_laptop_FLAC", shown: "Music_2024_from_the_…_laptop_FLAC" },
                { tag: "markup as typed", leaf: "<b>x&amp;y", shown: "<b>x&amp;y" },
                { tag: "a line break as its sign", leaf: "two\nlines", shown: "two\u2424lines" }
            ]
        }
        function test_folderNames(data) {
            library.slowRootAlone = true
            library.slowRoot = "/m/" + data.leaf
            look("reading")
            compare(sentence(), "«" + data.shown + "» is answering slowly.")
            compare(s.find(group, "scanText").textFormat, Text.PlainText)
        }

        function test_healthText_data() {
            return [
                { tag: "idle", running: false, done: 0, total: 0, found: 0, text: "Look for damaged tracks" },
                { tag: "just started", running: true, done: 0, total: 0, found: 0, text: "Listening through 0 of 0, stop" },
                { tag: "found some", running: true, done: 120, total: 1955, found: 2, text: "Listening through 120 of 1955 · 2 not all here, stop" }
            ]
        }
        function test_healthText(data) {
            library.healthDone = data.done
            library.healthTotal = data.total
            library.healthFound = data.found
            library.healthRunning = data.running
            compare(s.find(group, "healthTxt").text, data.text)
        }

        // Music that lives elsewhere is asked about once; then every press starts at once.
        function test_healthOverTheNetwork() {
            library.local = false
            var question = s.find(group, "networkQuestion")
            verify(!question.visible)
            mouseClick(s.find(group, "healthButton"))
            compare(library.calls, [])
            verify(s.view.setCol.healthAsked)
            verify(question.visible)
            mouseClick(s.find(group, "healthButton"))
            compare(library.calls, ["checkMusicHealth"])
            library.healthRunning = true
            verify(!question.visible)
            mouseClick(s.find(group, "healthButton"))
            compare(library.calls, ["checkMusicHealth", "stopMusicHealth"])
            library.healthNote = "Stopped after 3 records. Press again to carry on from here."
            library.healthRunning = false
            verify(question.visible)
            verify(s.find(group, "healthNote").visible)
            mouseClick(s.find(group, "healthButton"))
            compare(library.calls, ["checkMusicHealth", "stopMusicHealth", "checkMusicHealth"])
        }

        function test_healthOnThisComputer() {
            mouseClick(s.find(group, "healthButton"))
            compare(library.calls, ["checkMusicHealth"])
            verify(!s.find(group, "networkQuestion").visible)
        }

        function test_lists() {
            library.notAllHereRecords = [{ dir: "/m/Music/A", file: "01.flac", why: "it stops at 2:10", title: "<b>A</b>" }]
            var nah = s.find(group, "notAllHere")
            verify(nah.visible)
            compare(nah.children[0].text, "1 record is not all here")
            library.notAllHereRecords = [{ dir: "/m/Music/A", file: "01.flac", why: "x", title: "" },
                                         { dir: "/m/Music/B", file: "02.flac", why: "y", title: "B" }]
            compare(nah.children[0].text, "2 records are not all here")

            var arriving = s.find(group, "arrivingBlock")
            verify(!arriving.visible)
            library.arrivingFolders = [{ dir: "/m/Music/New", reason: "growing" }]
            library.arrivingCount = 1
            compare(arriving.children[0].text, "1 folder is still arriving")
            library.arrivingCount = 2
            compare(arriving.children[0].text, "2 folders are still arriving")

            var skipped = s.find(group, "skippedBlock")
            verify(!skipped.visible)
            library.skippedFolders = [{ dir: "/m/Music/x", reason: "holds no music Velmora can read" },
                                      { dir: "/m/Music/y", reason: "holds no music Velmora can read" },
                                      { dir: "/m/Music/z", reason: "could not be read" }]
            library.skippedCount = 3
            var head = s.find(group, "skippedHead")
            compare(head.text, "3 folders were skipped · see why")
            var folded = skipped.height
            mouseClick(head)
            compare(head.text, "3 folders were skipped · hide")
            tryVerify(function() { return skipped.height > folded })
            mouseClick(head)
            compare(head.text, "3 folders were skipped · see why")
            tryCompare(skipped, "height", folded)
            library.skippedCount = 1
            compare(head.text, "1 folder was skipped · see why")
        }
    }
}
