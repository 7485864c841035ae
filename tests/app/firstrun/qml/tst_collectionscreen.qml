// The collection screen's column: the activity sentence, the counters and the walk, the estimate,
// the found line, the phase line and its bar, the album database's block, and the cell size.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"
import "qrc:/VelmoraUi/numbers.js" as Numbers

Item {
    id: page
    width: 1600
    height: 1000

    StandInWindow { id: host; anchors.fill: parent }

    Component {
        id: screenComp
        FirstRun { window: host }
    }

    TestCase {
        name: "CollectionScreen"
        when: windowShown

        property var screen: null
        property double clock: 100000

        function init() {
            library.reset()
            mbdl.reset()
            helpers.setWatch(true)
            setupWatch.text = ""
            page.width = 1600
            page.height = 1000
            library.folders // read, so a failure to reset shows here
            library.addFolder(helpers.makeFolder("music"))
            verify(library.settingUp)
            clock = 100000
            screen = createTemporaryObject(screenComp, host)
            verify(screen !== null)
            screen.nowMs = function() { return clock }
            verify(screen.visible)
        }
        function part(name) { return findChild(screen, name) }
        // The column places its lines before the next frame; positions are read after it.
        function settle() {
            screen.update()
            waitForRendering(screen)
        }
        function text(name) { return part(name).text }
        function set(obj, values) {
            for (var k in values)
                obj[k] = values[k]
        }

        function test_opaqueAndAboveTheWall() {
            compare(screen.color, Pal.ink14)
            compare(screen.color.a, 1)
            compare(part("firstRunColumn").y, 56)
            compare(part("firstRunColumn").width, 820)
            page.width = 800
            compare(part("firstRunColumn").width, 752)
            library.settingUp = false
            verify(!screen.visible)
        }

        function test_activity_data() {
            return [
                { tag: "building wins over a scan", lib: { buildTotal: 6, scanning: true }, text: "Preparing the album database. This happens once." },
                { tag: "a look", lib: { scanning: true }, text: "Reading your folders and working out what each record is." },
                { tag: "between jobs", lib: {}, text: "Getting your music ready." },
            ]
        }
        function test_activity(row) {
            set(library, row.lib)
            compare(text("activityLine"), row.text)
        }

        function test_counters_data() {
            return [
                { tag: "waiting to recognise", lib: { foundFiles: 1284, foundAlbums: 300, foundArtists: 120 }, failed: false,
                  text: "1,284 files · 300 records · 120 artists" },
                { tag: "a failed download shows 0 recognised", lib: { foundFiles: 1284, foundAlbums: 300, foundArtists: 120 }, failed: true,
                  text: "1,284 files · 0 recognised · 300 records · 120 artists" },
                { tag: "the first record recognised", lib: { foundFiles: 12345, foundIdentified: 1, foundAlbums: 1001, foundArtists: 1 }, failed: false,
                  text: "12,345 files · 1 recognised · 1,001 records · 1 artists" },
                { tag: "a look without music", lib: {}, failed: false, text: "0 files · 0 records · 0 artists" },
                { tag: "plural for one", lib: { foundFiles: 1, foundAlbums: 1, foundArtists: 1 }, failed: false,
                  text: "1 files · 1 records · 1 artists" },
            ]
        }
        function test_counters(row) {
            set(library, row.lib)
            mbdl.failed = row.failed
            compare(text("countersLine"), row.text)
            compare(part("countersLine").lineCount, 1)
        }

        function test_countsFollowTheLocale() {
            library.foundFiles = 12345
            compare(text("countersLine"), "12,345 files · 0 records · 0 artists")
            helpers.setLocale("el_GR")
            var greek = createTemporaryObject(screenComp, host)
            var shown = findChild(greek, "countersLine").text
            helpers.setLocale("en_US")
            compare(shown, "12.345 files · 0 records · 0 artists")
        }

        function test_walkBeforeTheFirstFile() {
            library.scanning = true
            library.walking(37, "Jazz/Quartets")
            compare(text("countersLine"), "Looking through your folders: 37 so far")
            compare(text("foundLine"), "Looking in: Jazz/Quartets")
            // The top of a music folder, or the end of its walk: the counters, nothing found yet.
            library.walking(40, "")
            compare(text("countersLine"), "0 files · 0 records · 0 artists")
            compare(text("foundLine"), "")
            library.walking(41, "Rock")
            compare(text("countersLine"), "Looking through your folders: 41 so far")
            // The first file switches both.
            library.foundFiles = 3
            compare(text("countersLine"), "3 files · 0 records · 0 artists")
            compare(text("foundLine"), "")
            library.found("", "Ann", "Evening Pieces", "", "")
            compare(text("foundLine"), "Found: Ann - Evening Pieces")
            // A look that ends without a music file goes back to the counters for good.
            library.foundFiles = 0
            library.walking(50, "Rock/Old")
            library.scanning = false
            compare(screen.walkFolders, 0)
            compare(screen.walkWhere, "")
            compare(text("countersLine"), "0 files · 0 records · 0 artists")
        }

        function test_foundLine() {
            library.found("", "Ann", "First", "", "")
            compare(text("foundLine"), "Found: Ann - First")
            clock += 300
            library.found("", "Bo", "Second", "", "")
            compare(text("foundLine"), "Found: Ann - First", "a name stays 900 ms")
            clock += 600
            library.found("", "", "Evening Pieces", "", "")
            compare(text("foundLine"), "Found: Evening Pieces")
            clock += 900
            library.found("", "Only Artist", "", "", "")
            compare(text("foundLine"), "Found: Only Artist")
            clock += 900
            library.found("", "", "", "", "")
            compare(text("foundLine"), "")
            // The empty name restarted the wait too.
            clock += 899
            library.found("", "Cy", "Late", "", "")
            compare(text("foundLine"), "")
            compare(part("foundLine").elide, Text.ElideRight)
            compare(part("foundLine").parent.height, 22)
        }

        function test_estimate() {
            var line = part("estimateLine")
            verify(!line.visible, "no text yet")
            setupWatch.text = "Working out how long this will take…"
            verify(line.visible)
            compare(line.text, "Working out how long this will take…")
            setupWatch.text = "Everything should be ready in about 20 to 35 minutes"
            compare(line.text, "Everything should be ready in about 20 to 35 minutes")
            mbdl.failed = true
            verify(!line.visible, "the failure speaks instead")
            mbdl.failed = false
            library.prepProblem = "Records cannot be looked up by name on this system. Those with a barcode, a disc id or matching track lengths are still recognised."
            verify(!line.visible)
            verify(part("problemLine").visible)
            compare(part("problemLine").color, Pal.red15)
            library.prepProblem = ""
            verify(line.visible)
            // The watch goes first when the program quits; the placeholder is null too.
            helpers.setWatch(false)
            verify(!line.visible)
            compare(line.text, "")
            helpers.setWatch(true)
            verify(line.visible)
        }

        function test_phaseLine_data() {
            var timing = "  ·  this can take a while, timing it…"
            return [
                { tag: "recognising, no estimate", lib: { scanning: true, scanPhase: "identify", scanDone: 12, scanTotal: 300, scanEtaSec: -1 },
                  text: "Recognising your records  ·  12 of 300" + timing, shown: true, frac: 0.04 },
                { tag: "recognising, 5400 s", lib: { scanning: true, scanPhase: "identify", scanDone: 12, scanTotal: 300, scanEtaSec: 5400 },
                  text: "Recognising your records  ·  12 of 300  ·  about 1 hour 30 min left", shown: true, frac: 0.04 },
                { tag: "en_US grouping", lib: { scanning: true, scanPhase: "identify", scanDone: 1204, scanTotal: 9196, scanEtaSec: -1 },
                  text: "Recognising your records  ·  1,204 of 9,196" + timing, shown: true, frac: 1204 / 9196 },
                { tag: "reading the records", lib: { scanning: true, scanPhase: "albums", scanDone: 40, scanTotal: 300, scanEtaSec: 65 },
                  text: "Reading your records  ·  40 of 300  ·  about a minute left", shown: true, frac: 40 / 300 },
                { tag: "done above total", lib: { scanning: true, scanPhase: "check", scanDone: 320, scanTotal: 300, scanEtaSec: -1 },
                  text: "Checking that every file is whole  ·  300 of 300", shown: true, frac: 320 / 300 },
                { tag: "a phase of the table while scanning is down", lib: { scanning: false, scanPhase: "works", scanDone: 3, scanTotal: 30, scanEtaSec: -1 },
                  text: "Finding the pieces on each record  ·  3 of 30", shown: true, frac: 0.1 },
                { tag: "albums without a total", lib: { scanning: true, scanPhase: "albums", scanDone: 0, scanTotal: 0, scanEtaSec: -1 },
                  text: null, shown: false, frac: -1 },
                { tag: "another phase: bar only", lib: { scanning: true, scanPhase: "covers", scanDone: 5, scanTotal: 20, scanEtaSec: -1 },
                  text: null, shown: false, frac: 0.25 },
                { tag: "refresh", lib: { scanning: true, scanPhase: "refresh", scanDone: 0, scanTotal: 10, scanEtaSec: -1 },
                  text: "Updating shelves and credits  ·  0 of 10", shown: true, frac: 0 },
                { tag: "nothing runs", lib: {}, text: null, shown: false, frac: -1 },
            ]
        }
        function test_phaseLine(row) {
            set(library, row.lib)
            var line = part("phaseLine")
            compare(line.opacity, row.shown ? 1 : 0)
            if (row.text !== null)
                compare(line.text, row.text)
            fuzzyCompare(screen.workFrac, row.frac, 0.0001)
            var bar = part("workBar")
            compare(bar.width, part("firstRunColumn").width * 0.6)
            tryCompare(bar, "opacity", row.frac >= 0 ? 1 : 0, 2000)
            if (row.frac >= 0)
                tryCompare(part("workFill"), "width", bar.width * Math.max(0.01, Math.min(1, row.frac)), 2000)
        }

        function test_buildingLeadsTheBar() {
            set(library, { scanning: true, scanPhase: "check", scanDone: 40, scanTotal: 300, buildDone: 3, buildTotal: 6 })
            compare(text("phaseLine"), "Checking that every file is whole  ·  40 of 300")
            compare(part("phaseLine").opacity, 1)
            compare(screen.workFrac, 0.5)
            compare(text("activityLine"), "Preparing the album database. This happens once.")
            // The line keeps its place while it is transparent.
            settle()
            var y = part("workBar").y
            set(library, { scanPhase: "saving" })
            settle()
            compare(part("phaseLine").opacity, 0)
            compare(part("workBar").y, y)
        }

        function test_timeLeft_data() {
            return [
                { sec: -1, text: "" }, { sec: 0, text: "less than a minute left" }, { sec: 59, text: "less than a minute left" },
                { sec: 60, text: "about a minute left" }, { sec: 89, text: "about a minute left" },
                { sec: 90, text: "about 2 minutes left" }, { sec: 3569, text: "about 59 minutes left" },
                { sec: 3570, text: "about 1 hour left" }, { sec: 3750, text: "about 1 hour 5 min left" },
                { sec: 7080, text: "about 2 hours left" }, { sec: 7260, text: "about 2 hours left" },
                { sec: 7380, text: "about 2 hours 5 min left" }, { sec: 8100, text: "about 2 hours 15 min left" },
                { sec: 10620, text: "about 2 hours 55 min left" }, { sec: 10680, text: "about 3 hours left" },
            ].map(function(r) { r.tag = String(r.sec); return r })
        }
        function test_timeLeft(row) {
            compare(Numbers.timeLeft(row.sec), row.text === "" ? "" : "  ·  " + row.text)
        }

        function test_groupNum() {
            compare(Numbers.groupNum(12345), "12,345")
            compare(Numbers.groupNum(undefined), "0")
            compare(Numbers.groupNum(null), "0")
            compare(Numbers.groupNum(NaN), "0")
            compare(Numbers.groupNum(0), "0")
        }

        function test_albumDbBlock_data() {
            return [
                { tag: "downloading", db: { active: true, phase: "download", stageText: "Getting the album database",
                  bytesHave: 440401920, bytesTotal: 1846835937 },
                  line: "Getting the album database  ·  0.41 of 1.72 GB", frac: 440401920 / 1846835937, creeping: false, key: "download0" },
                { tag: "step 3", db: { active: true, phase: "steps", step: 3, bytesHave: 1, bytesTotal: 2 },
                  line: "Preparing the album database · step 3 of 6", frac: 0, creeping: true, key: "steps3" },
                { tag: "the read-back counts", db: { active: true, phase: "fixed", step: 6, verifying: true,
                  bytesHave: 1073741824, bytesTotal: 6795575296 },
                  line: "Checking the album database  ·  1.00 of 6.33 GB", frac: 1073741824 / 6795575296, creeping: false, key: "fixed6v" },
                { tag: "the quick check creeps", db: { active: true, phase: "fixed", step: 1, verifying: true, bytesTotal: 0 },
                  line: "Checking the album database. This can take a few minutes.", frac: 0, creeping: true, key: "fixed1v" },
                { tag: "a check outside a step", db: { active: true, verifying: true, bytesTotal: 0 },
                  line: "Checking the album database. This can take a few minutes.", frac: -1, creeping: false, key: "0v" },
                { tag: "a stage without a count", db: { active: true, phase: "download", stageText: "Asking what the album database is today" },
                  line: "Asking what the album database is today", frac: -1, creeping: false, key: "download0" },
                { tag: "failed", db: { failed: true, errorText: "Velmora cannot reach the album database. Check the connection and try again. Nothing has been downloaded yet.",
                  phase: "download", bytesHave: 5, bytesTotal: 10 },
                  line: "Velmora cannot reach the album database. Check the connection and try again. Nothing has been downloaded yet.",
                  frac: -1, creeping: false, key: "download0" },
                // Nothing to try again: no catalogue named, or none this build can use.
                { tag: "failed for good", db: { failed: true, errorOffersCheck: false,
                  errorText: "No album database is published for this build of Velmora yet, so records are not identified." },
                  line: "No album database is published for this build of Velmora yet, so records are not identified.",
                  frac: -1, creeping: false, key: "0", tryAgain: false },
                // Below a tenth of a GB the count is in MB, where it moves; the total sets the unit.
                { tag: "a small download", db: { active: true, phase: "download", stageText: "Getting the album database",
                  bytesHave: 3145728, bytesTotal: 52428800 },
                  line: "Getting the album database  ·  3 of 50 MB", frac: 3 / 50, creeping: false, key: "download0" },
                { tag: "a tenth of a GB", db: { active: true, phase: "download", stageText: "Getting the album database",
                  bytesHave: 1048576, bytesTotal: 107374183 },
                  line: "Getting the album database  ·  0.00 of 0.10 GB", frac: 1048576 / 107374183, creeping: false, key: "download0" },
            ]
        }
        function test_albumDbBlock(row) {
            set(mbdl, row.db)
            var prog = part("albumDbProgress")
            compare(prog.line, row.line)
            fuzzyCompare(prog.fraction, row.frac, 0.0001)
            compare(prog.creeping, row.creeping)
            compare(prog.stepKey, row.key)
            compare(prog.align, Text.AlignHCenter)
            compare(prog.failed, !!row.db.failed)
            compare(findChild(prog, "progressTrack").visible, row.frac >= 0)
            tryCompare(part("albumDbBlock"), "opacity", 1, 2000)
            compare(part("tryAgain").visible, !!row.db.failed && row.tryAgain !== false)
        }

        function test_albumDbBlockKeepsItsPlace() {
            set(mbdl, { stageText: "The album database is ready" })
            var block = part("albumDbBlock")
            tryCompare(block, "opacity", 0, 2000)
            settle()
            var y = block.y
            var counters = part("countersLine").y
            set(mbdl, { active: true, phase: "download", stageText: "Getting the album database", bytesHave: 1, bytesTotal: 4 })
            tryCompare(block, "opacity", 1, 2000)
            settle()
            compare(block.y, y)
            compare(part("countersLine").y, counters)
        }

        function test_tryAgain() {
            set(mbdl, { failed: true, errorText: "The disk filled up while unpacking." })
            compare(findChild(part("albumDbProgress"), "progressLine").color, Pal.red15)
            var button = part("tryAgain")
            verify(button.visible)
            compare(button.width, 150)
            compare(button.height, 34)
            compare(button.color.a, 0)
            waitForRendering(screen)
            mouseMove(button, 75, 17)
            tryVerify(function() { return Qt.colorEqual(button.color, host.gold) }, 2000)
            mouseClick(button)
            compare(mbdl.retries, 1)
            mouseClick(button)
            compare(mbdl.retries, 2, "one retry a tap")
            mouseMove(screen, 5, 5)
            tryVerify(function() { return button.color.a === 0 }, 2000)
        }

        function test_cellSize_data() {
            return [
                { tag: "1920 x 1080", w: 1920, h: 1080, failed: false, cell: 87.25 },
                { tag: "920 x 621", w: 920, h: 621, failed: false, cell: 29.875 },
                { tag: "920 x 621, failed", w: 920, h: 621, failed: true, cell: 22.875 },
                { tag: "880 x 560", w: 880, h: 560, failed: false, cell: 22.25 },
                { tag: "880 x 560, failed", w: 880, h: 560, failed: true, cell: 15.25 },
                { tag: "never below 12", w: 880, h: 300, failed: true, cell: 12 },
            ]
        }
        function test_cellSize(row) {
            page.width = row.w
            page.height = row.h
            mbdl.failed = row.failed
            var mosaic = part("mosaic")
            compare(mosaic.cell, row.cell)
            compare(part("mosaicBox").height, 8 * row.cell + 42)
            compare(part("firstRunColumn").y, 56, "the top never moves")
            compare(findChild(mosaic, "cellRepeater").count, 96)
        }

        // The title, the counters and the lines below never move as sleeves land.
        function test_nothingMovesAsSleevesLand() {
            settle()
            var counters = part("countersLine").mapToItem(screen, 0, 0).y
            var found = part("foundLine").mapToItem(screen, 0, 0).y
            var cell = findChild(part("mosaic"), "cellRepeater").itemAt(40)
            cell.show(helpers.sleeves(1)[0])
            screen.placed = 1
            tryVerify(function() { return findChild(cell, "imgB").status === Image.Ready }, 5000)
            settle()
            compare(part("countersLine").mapToItem(screen, 0, 0).y, counters)
            compare(part("foundLine").mapToItem(screen, 0, 0).y, found)
        }
    }
}
