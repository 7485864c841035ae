// The album database's block: which screen shows for each state of the download, its lines, its
// one button and what a tap on it asks, the restart that does not start, and the bar that creeps
// through the preparation steps.
import QtQuick
import "qrc:/VelmoraUi/numbers.js" as Numbers
import QtTest
import "qrc:/VelmoraUi"
import "../qml"

Item {
    id: top
    width: 700
    height: 500

    StandInWindow { id: host }

    Component {
        id: panelComp
        AlbumDbPanel { window: host; width: 600 }
    }

    TestCase {
        name: "AlbumDbPanel"
        when: windowShown
        property var panel: null
        // The download's state before its first look, and the service's.
        property var resting: ({})

        function initTestCase() {
            for (var k of ["active", "checking", "failed", "errorText", "errorOffersCheck", "stageText", "bytesHave",
                           "bytesTotal", "phase", "step", "verifying", "resuming", "pausedDownload", "readyToRestart",
                           "lockedElsewhere", "noDatabase", "olderVersion", "olderTextRules", "cannotOpen", "hasOffer",
                           "upToDate", "offerDay", "offerBytes", "localDay", "catalogueNamed"])
                resting[k] = mbdl[k]
        }
        function init() {
            put({})
            panel = createTemporaryObject(panelComp, top)
            verify(panel)
        }

        // Puts the download in the resting state with the given changes; "serving" and
        // "restartAnswer" go to the service.
        function put(state) {
            for (var k in resting)
                mbdl[k] = state.hasOwnProperty(k) ? state[k] : resting[k]
            appService.serving = !!state.serving
            appService.restartAnswer = state.hasOwnProperty("restartAnswer") ? state.restartAnswer : true
            appService.restarts = 0
            mbdl.calls = []
        }
        function find(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            // data holds the timers as well as the child items.
            var kids = item.data || []
            for (var i = 0; i < kids.length; ++i) {
                var f = find(kids[i], name)
                if (f)
                    return f
            }
            return null
        }
        function part(name) { return find(panel, name) }
        function shownText(name) {
            var t = part(name)
            return t.visible ? t.text : null
        }

        readonly property string lockedText: "Another Velmora on this computer is updating the album database. This one will use it as soon as that finishes."
        readonly property string readyText: "The new album database is ready. Close and open Velmora to start using it."
        readonly property string readyServingText: "The new album database is ready. Closing the window keeps Velmora running for your paired devices, so restart it from here to start using the new one."
        readonly property string fixedText: "Preparing the album database. This step can't be paused. Keep Velmora open for a few minutes."
        readonly property string noDbText: "No album database yet. Velmora can play your music, but can't recognise records or fetch pictures without it"
        readonly property string day: "3 November 2025"
        readonly property real gib: 1073741824
        // What a full download and its unpacked file weigh: 2.52 and 6.3 GB.
        readonly property real published: 2700486985
        readonly property real unpacked: 6796340019

        // Each row: the state, then what shows: the screen, the status line (null: hidden), the
        // progress line (null: hidden) with its fraction (-1: no bar) and creeping, the button's
        // label ("" hidden) and whether it can be pressed, and the day, older-rules and resuming lines.
        function test_screens_data() {
            return [
                { tag: "22 over everything",
                  state: { lockedElsewhere: true, readyToRestart: true, active: true, phase: "steps", step: 2, failed: true,
                           errorText: "Stopped.", pausedDownload: true, cannotOpen: "damaged", noDatabase: true, hasOffer: true,
                           localDay: day, olderTextRules: true, resuming: true, serving: true },
                  screen: "22", status: lockedText, progress: null, button: "" },
                { tag: "21 over a failure, not serving",
                  state: { readyToRestart: true, failed: true, errorText: "Stopped.", localDay: day, olderTextRules: true },
                  screen: "21", status: readyText, progress: null, button: "" },
                { tag: "21 while serving",
                  state: { readyToRestart: true, serving: true, localDay: day },
                  screen: "21", status: readyServingText, progress: null, button: "Restart Velmora", usable: true },
                { tag: "7 preparing a step that cannot be paused",
                  state: { active: true, phase: "fixed", step: 1, resuming: true, localDay: day, olderTextRules: true, olderVersion: true },
                  screen: "7", status: fixedText, progress: null, button: "", resuming: true },
                { tag: "7 reading back 1.00 of 6.33 GB",
                  state: { active: true, phase: "fixed", step: 6, verifying: true, bytesHave: gib, bytesTotal: unpacked },
                  screen: "7", status: null, progress: "Checking the album database · 1.0 of 6.3 GB",
                  fraction: gib / unpacked, creeping: false, button: "" },
                { tag: "8 a preparation step",
                  state: { active: true, phase: "steps", step: 2, bytesHave: 5, bytesTotal: 10, resuming: true, olderVersion: true },
                  screen: "8", status: null, progress: "Preparing the album database · step 2 of 6", fraction: 0, creeping: true,
                  button: "Stop", usable: true, resuming: true },
                { tag: "8 the quick check has no count",
                  state: { active: true, phase: "steps", step: 3, verifying: true, bytesHave: 0, bytesTotal: 0 },
                  screen: "8", status: null, progress: "Checking the album database. This can take a few minutes.", fraction: 0,
                  creeping: true, button: "Stop", usable: true },
                { tag: "8 reading back counts",
                  state: { active: true, phase: "steps", step: 6, verifying: true, bytesHave: 3 * gib, bytesTotal: unpacked },
                  screen: "8", status: null, progress: "Checking the album database · 3.0 of 6.3 GB", fraction: 3 * gib / unpacked,
                  creeping: false, button: "Stop", usable: true },
                { tag: "8 does not creep over a failure",
                  state: { active: true, phase: "steps", step: 4, failed: true, errorText: "Step 4 of 6 couldn't finish. Try again." },
                  screen: "8", status: null, progress: "Preparing the album database · step 4 of 6", fraction: 0, creeping: false,
                  button: "Stop", usable: true },
                { tag: "23 getting the right version",
                  state: { active: true, phase: "download", olderVersion: true, stageText: "Getting the album database",
                           bytesHave: gib, bytesTotal: published, resuming: true },
                  screen: "23", status: null,
                  progress: "Your album database is from an older version of Velmora. Getting the right one · 1.00 of 2.52 GB",
                  fraction: gib / published, creeping: false, button: "Stop", usable: true, resuming: false },
                { tag: "6 once unpacking begins, older version or not",
                  state: { active: true, phase: "download", olderVersion: true, stageText: "Unpacking the album database",
                           bytesHave: 3 * gib, bytesTotal: unpacked, resuming: true },
                  screen: "6", status: null, progress: "Unpacking the album database · 3.0 of 6.3 GB", fraction: 3 * gib / unpacked,
                  creeping: false, button: "Stop", usable: true, resuming: true },
                { tag: "6 without a published unpacked size",
                  state: { active: true, phase: "download", stageText: "Unpacking the album database", bytesHave: gib, bytesTotal: -1 },
                  screen: "6", status: null, progress: "Unpacking the album database · 1.0 GB", fraction: -1, creeping: false,
                  button: "Stop", usable: true },
                { tag: "5 downloading",
                  state: { active: true, phase: "download", stageText: "Getting the album database", bytesHave: gib / 2,
                           bytesTotal: published, resuming: true, localDay: day },
                  screen: "5", status: null, progress: "Getting the album database · 0.50 of 2.52 GB · music keeps playing",
                  fraction: gib / 2 / published, creeping: false, button: "Stop", usable: true, resuming: true },
                { tag: "5 counting down to the next try",
                  state: { active: true, phase: "download", stageText: "The connection broke. Trying again in 15 seconds",
                           bytesHave: gib / 2, bytesTotal: published },
                  screen: "5", status: null, progress: "The connection broke. Trying again in 15 seconds · 0.50 of 2.52 GB kept",
                  fraction: gib / 2 / published, creeping: false, button: "Stop", usable: true },
                { tag: "5 before the first report of the program's life",
                  state: { active: true, phase: "download", stageText: "Asking what the album database is today" },
                  screen: "5", status: null, progress: "Getting the album database · 0 MB · music keeps playing", fraction: -1,
                  creeping: false, button: "Stop", usable: true },
                { tag: "3p over a failure",
                  state: { pausedDownload: true, failed: true, errorText: "Stopped.", bytesHave: 1.25 * gib, bytesTotal: published,
                           localDay: day, olderTextRules: true, resuming: true, hasOffer: true },
                  screen: "3p", status: "Download paused · 1.25 of 2.52 GB kept", progress: null, button: "Update", usable: true,
                  day: true },
                { tag: "err offering a new check",
                  state: { failed: true, errorText: "Couldn't check for a newer album database. Try again later.",
                           localDay: day, olderTextRules: true, hasOffer: true },
                  screen: "err", status: "Couldn't check for a newer album database. Try again later.", red: true, progress: null,
                  button: "Check for newer", usable: true, day: true },
                { tag: "err that only a newer program cures",
                  state: { failed: true, errorOffersCheck: false,
                           errorText: "This version of Velmora can't read any album database published today. Update Velmora and it will download the right one." },
                  screen: "err",
                  status: "This version of Velmora can't read any album database published today. Update Velmora and it will download the right one.",
                  red: true, progress: null, button: "" },
                { tag: "err shows a path as typed",
                  state: { failed: true, errorText: "Cannot write to /home/x/<b>db</b>. Is the disk full or read-only?" },
                  screen: "err", status: "Cannot write to /home/x/<b>db</b>. Is the disk full or read-only?", red: true,
                  progress: null, button: "Check for newer", usable: true },
                { tag: "18 before no database",
                  state: { cannotOpen: "file is not a database", noDatabase: true, localDay: day, hasOffer: true },
                  screen: "18", status: "The album database can't be opened: file is not a database. Download it again.",
                  progress: null, button: "Download again", usable: true },
                { tag: "11 with the built-in estimate",
                  state: { noDatabase: true, offerBytes: published, hasOffer: true },
                  screen: "11", status: noDbText + " · about 2.52 GB to download.", progress: null, button: "Download", usable: true },
                { tag: "11 without a size",
                  state: { noDatabase: true, offerBytes: 0 },
                  screen: "11", status: noDbText + ".", progress: null, button: "Download", usable: true },
                { tag: "11 dimmed while a download asks for the catalogue",
                  state: { noDatabase: true, active: true, phase: "" },
                  screen: "11", status: noDbText + " · about 2.52 GB to download.", progress: null, button: "Download", usable: false },
                { tag: "3 a newer one offered",
                  state: { hasOffer: true, upToDate: true, offerDay: "1 December 2026", offerBytes: published, localDay: day,
                           olderTextRules: true, resuming: true },
                  screen: "3", status: "A newer one is available, from 1 December 2026 · 2.52 GB to download.", progress: null,
                  button: "Update", usable: true, day: true, older: true },
                { tag: "4 dimmed while a check runs",
                  state: { upToDate: true, active: true, checking: true, localDay: day },
                  screen: "4", status: "This is the latest one.", progress: null, button: "Check for newer", usable: false, day: true },
                { tag: "4 the latest",
                  state: { upToDate: true, localDay: day, olderTextRules: true },
                  screen: "4", status: "This is the latest one.", progress: null, button: "Check for newer", usable: true,
                  day: true, older: true },
                // Installed by hand in a build that names no catalogue: its date, and no check
                // that could only answer that none is published.
                { tag: "2 with no catalogue named",
                  state: { localDay: day, catalogueNamed: false },
                  screen: "2", status: null, progress: null, button: "", day: true },
                { tag: "err with no catalogue named",
                  state: { failed: true, catalogueNamed: false,
                           errorText: "No album database is published for this build of Velmora yet, so records are not identified." },
                  screen: "err", status: "No album database is published for this build of Velmora yet, so records are not identified.",
                  red: true, progress: null, button: "" },
                { tag: "2 with only the date",
                  state: { localDay: day, olderTextRules: true },
                  screen: "2", status: null, progress: null, button: "Check for newer", usable: true, day: true, older: true },
                { tag: "2 while the host shows its refresh line",
                  state: { localDay: day, refreshShowing: true },
                  screen: "2", status: null, progress: null, button: "Check for newer", usable: true, day: false },
                { tag: "2 without a local day",
                  state: {},
                  screen: "2", status: null, progress: null, button: "Check for newer", usable: true, day: false }
            ]
        }
        function test_screens(data) {
            put(data.state)
            panel.refreshShowing = !!data.state.refreshShowing
            compare(panel.screen, data.screen)
            compare(shownText("albumDbStatus"), data.status)
            if (data.status !== null)
                verify(Qt.colorEqual(part("albumDbStatus").color, data.red ? Pal.red15 : host.dim))
            compare(shownText("albumDbDay"), data.day ? "Your album database is from 3 November 2025." : null)
            compare(part("albumDbOlderRules").visible, !!data.older)
            compare(part("albumDbResuming").visible, !!data.resuming)
            var prog = part("albumDbProgress")
            compare(prog.visible, data.progress !== null)
            if (data.progress !== null) {
                compare(prog.line, data.progress)
                fuzzyCompare(prog.fraction, data.fraction, 1e-9)
                compare(find(prog, "progressTrack").visible, data.fraction >= 0)
                compare(prog.creeping, data.creeping)
            }
            var btn = part("albumDbButton")
            compare(btn.visible, data.button !== "")
            if (data.button !== "") {
                compare(btn.label, data.button)
                compare(btn.usable, data.usable)
                compare(btn.opacity, data.usable ? 1 : 0.4)
            }
        }

        // The lines stand in the panel's order: the preparing sentence above "Resuming the
        // update…", which stands directly above the progress line.
        function test_resumingLinePlace() {
            put({ active: true, phase: "fixed", step: 1, resuming: true })
            var status = part("albumDbStatus"), resuming = part("albumDbResuming")
            verify(resuming.visible && status.visible)
            // The column places its rows at the next polish.
            tryVerify(function() { return resuming.y > 0 && resuming.y === status.y + status.height + 8 })
            put({ active: true, phase: "download", stageText: "Getting the album database", bytesHave: 0, bytesTotal: published, resuming: true })
            var prog = part("albumDbProgress")
            verify(!status.visible)
            tryVerify(function() { return prog.y > 0 && prog.y === resuming.y + resuming.height + 8 })
        }

        // A tap asks the download for exactly the one thing its label says.
        function test_buttonCalls_data() {
            return [
                { tag: "Check for newer", state: { upToDate: true }, call: "checkForNewer" },
                { tag: "Check for newer after a failure", state: { failed: true, errorText: "Stopped." }, call: "checkForNewer" },
                { tag: "Update an offer", state: { hasOffer: true, offerDay: "1 December 2026" }, call: "update" },
                { tag: "Update a paused download", state: { pausedDownload: true, bytesHave: gib, bytesTotal: published }, call: "update" },
                { tag: "Download", state: { noDatabase: true }, call: "retry" },
                { tag: "Download again", state: { cannotOpen: "file is not a database" }, call: "downloadAgain" },
                { tag: "Stop a download", state: { active: true, phase: "download", bytesHave: 0, bytesTotal: published }, call: "cancel" },
                { tag: "Stop a preparation step", state: { active: true, phase: "steps", step: 3 }, call: "cancel" }
            ]
        }
        function test_buttonCalls(data) {
            put(data.state)
            var btn = part("albumDbButton")
            mouseClick(btn)
            compare(mbdl.calls, [data.call])
            compare(appService.restarts, 0)
        }

        // A dimmed button ignores taps and never lights up under the pointer.
        function test_dimmedButtonIgnoresTaps_data() {
            return [
                { tag: "a check running", state: { upToDate: true, active: true, checking: true } },
                { tag: "a download asking for the catalogue", state: { hasOffer: true, active: true, phase: "" } },
                { tag: "a check running after a failure", state: { failed: true, errorText: "Stopped.", checking: true } }
            ]
        }
        function test_dimmedButtonIgnoresTaps(data) {
            put(data.state)
            var btn = part("albumDbButton")
            verify(btn.visible)
            mouseMove(btn)
            verify(Qt.colorEqual(btn.color, "transparent"))
            mouseClick(btn)
            compare(mbdl.calls, [])
        }

        function test_usableButtonLightsUnderThePointer() {
            put({ upToDate: true })
            var btn = part("albumDbButton")
            mouseMove(btn)
            tryVerify(function() { return Qt.colorEqual(btn.color, host.gold) })
            verify(Qt.colorEqual(btn.border.color, host.gold))
            verify(Qt.colorEqual(part("albumDbButtonLabel").color, Pal.ink17))
            mouseMove(top, 0, top.height - 1)
            tryVerify(function() { return Qt.colorEqual(btn.color, "transparent") })
            verify(Qt.colorEqual(part("albumDbButtonLabel").color, host.dim))
        }

        // A restart that does not start says so above the ready sentence and keeps the button;
        // a later tap whose restart starts clears it.
        function test_restartRefused() {
            put({ readyToRestart: true, serving: true, restartAnswer: false })
            var btn = part("albumDbButton")
            compare(btn.label, "Restart Velmora")
            mouseClick(btn)
            compare(appService.restarts, 1)
            verify(panel.restartFailed)
            compare(panel.screen, "21")
            compare(shownText("albumDbStatus"),
                    "Velmora couldn't restart itself. Use Quit Velmora in Settings, then open it again.\n" + readyServingText)
            verify(btn.visible && btn.usable)
            compare(mbdl.calls, [])

            // Tapped again and refused again: still said.
            mouseClick(btn)
            compare(appService.restarts, 2)
            verify(panel.restartFailed)

            // The devices gone meanwhile: no button, and the sentence for a program that only closes.
            appService.serving = false
            verify(!btn.visible)
            compare(shownText("albumDbStatus"), "Velmora couldn't restart itself. Close it and open it again.\n" + readyText)

            appService.serving = true
            appService.restartAnswer = true
            mouseClick(btn)
            compare(appService.restarts, 3)
            verify(!panel.restartFailed)
            compare(shownText("albumDbStatus"), readyServingText)
        }

        // Through the preparation the bar creeps, one bar per step and per check inside a step,
        // and the read-back's count takes over from the creep.
        function test_creepingThroughTheSteps() {
            put({ active: true, phase: "steps", step: 2 })
            var prog = part("albumDbProgress")
            var tick = find(prog, "creepTimer")
            verify(prog.creeping)
            verify(tick.running)
            compare(prog.stepKey, "steps2")
            for (var i = 0; i < 60; ++i)
                tick.triggered()
            fuzzyCompare(prog.shown, 0.0924, 0.0005)

            mbdl.verifying = true
            mbdl.bytesTotal = 0
            compare(prog.stepKey, "steps2v")
            compare(prog.shown, 0)
            compare(prog.line, "Checking the album database. This can take a few minutes.")
            tick.triggered()
            verify(prog.shown > 0)
            mbdl.verifying = false
            compare(prog.stepKey, "steps2")
            compare(prog.shown, 0)

            for (i = 0; i < 30; ++i)
                tick.triggered()
            mbdl.step = 3
            compare(prog.stepKey, "steps3")
            compare(prog.shown, 0)
            compare(prog.line, "Preparing the album database · step 3 of 6")

            // The read-back counts: no creep, the bar is have / total.
            mbdl.verifying = true
            mbdl.bytesHave = 2 * gib
            mbdl.bytesTotal = 4 * gib
            verify(!prog.creeping)
            verify(!tick.running)
            compare(prog.fraction, 0.5)
            compare(prog.barFrac, 0.5)

            // Into the step that cannot be paused: the bar stays only while reading back.
            mbdl.phase = "fixed"
            mbdl.step = 6
            compare(panel.screen, "7")
            verify(prog.visible)
            verify(!part("albumDbButton").visible)
            mbdl.verifying = false
            verify(!prog.visible)
            compare(shownText("albumDbStatus"), fixedText)
        }

        // The countdown renews its sentence each second and the line follows it.
        function test_countdownFollowsTheStage() {
            put({ active: true, phase: "download", stageText: "The connection broke. Trying again in 60 seconds",
                  bytesHave: 1.5 * gib, bytesTotal: published })
            var prog = part("albumDbProgress")
            for (var s of [60, 59, 2, 1]) {
                mbdl.stageText = "The connection broke. Trying again in " + s + " seconds"
                compare(prog.line, "The connection broke. Trying again in " + s + " seconds · 1.50 of 2.52 GB kept")
            }
            mbdl.stageText = "Getting the album database, carrying on from where it stopped"
            compare(prog.line, "Getting the album database · 1.50 of 2.52 GB · music keeps playing")
        }

        // Two decimals for downloaded and kept amounts, one for unpacking and checking, the nearer
        // value with a tie going up, in gigabytes of 2^30 bytes.
        function test_sizes_data() {
            return [
                { tag: "0", b: 0, two: "0.00", one: "0.0" },
                { tag: "the built-in estimate", b: 2700486985, two: "2.52", one: "2.5" },
                { tag: "a tie at two decimals goes up", b: 1.125 * 1073741824, two: "1.13", one: "1.1" },
                { tag: "a tie at one decimal goes up", b: 0.25 * 1073741824, two: "0.25", one: "0.3" },
                { tag: "just under a tie", b: 1.125 * 1073741824 - 1, two: "1.12", one: "1.1" },
                { tag: "one byte under 1 GB", b: 1073741823, two: "1.00", one: "1.0" },
                { tag: "decimal 1 GB is not 1 GB", b: 1000000000, two: "0.93", one: "0.9" }
            ]
        }
        function test_sizes(data) {
            compare(Numbers.gib(data.b, 2), data.two)
            compare(Numbers.gib(data.b, 1), data.one)
        }

        // The words every screen uses for an amount and for "have of total": GB, or whole MB below
        // a tenth of a GB, one unit for both halves, the total's.
        function test_amountWords_data() {
            var gib = 1073741824, mib = 1048576
            return [
                { tag: "nothing", have: 0, total: -1, size: "0 MB", amounts: "0 MB" },
                { tag: "a few bytes", have: 3000, total: -1, size: "0.1 MB", amounts: "0.1 MB" },
                { tag: "under 10 MB", have: 2.5 * mib, total: -1, size: "2.5 MB", amounts: "2.5 MB" },
                { tag: "37 MB", have: 37 * mib, total: -1, size: "37 MB", amounts: "37 MB" },
                { tag: "a tenth of a GB", have: 0.1 * gib, total: -1, size: "0.10 GB", amounts: "0.10 GB" },
                { tag: "a small download under way", have: 3 * mib, total: 50 * mib, size: "3.0 MB", amounts: "3 of 50 MB" },
                { tag: "a large download just begun", have: 3 * mib, total: 2 * gib, size: "3.0 MB", amounts: "0.00 of 2.00 GB" },
                { tag: "a total not known yet", have: 2 * gib, total: -1, size: "2.00 GB", amounts: "2.00 GB" },
                { tag: "a file under 10 MB", have: 50000, total: 300000, size: "0.1 MB", amounts: "0.0 of 0.3 MB" },
                { tag: "an empty total", have: 0, total: 0, size: "0 MB", amounts: "0.0 of 0.0 MB" }
            ]
        }
        function test_amountWords(data) {
            compare(Numbers.sizeText(data.have, 2), data.size)
            compare(Numbers.amountsText(data.have, data.total, 2), data.amounts)
        }
    }
}
