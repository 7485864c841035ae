// The album database's progress line: the bar's place and width, and the creeping bar of the steps
// without a count, its ticks driven by hand.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: page
    width: 800
    height: 400

    StandInWindow { id: host }

    Component {
        id: progComp
        AlbumDbProgress { window: host; width: 500; line: "Preparing the album database · step 3 of 6" }
    }

    TestCase {
        name: "AlbumDbProgress"
        when: windowShown

        function make(props) {
            var p = createTemporaryObject(progComp, page, props || {})
            verify(p !== null)
            return p
        }
        function ticks(p, n) {
            var timer = findChild(p, "creepTimer")
            for (var i = 0; i < n; ++i)
                timer.triggered()
        }

        function test_bar_data() {
            return [
                { tag: "no fraction: the line alone, no room for a bar", fraction: -1, track: false, fill: 0 },
                { tag: "0 shows the 1 % floor", fraction: 0, track: true, fill: 0.01 },
                { tag: "half", fraction: 0.5, track: true, fill: 0.5 },
                { tag: "above 1 is the whole track", fraction: 1.7, track: true, fill: 1 },
            ]
        }
        function test_bar(row) {
            var p = make({ fraction: row.fraction })
            var line = findChild(p, "progressLine")
            var track = findChild(p, "progressTrack")
            compare(track.visible, row.track)
            if (!row.track) {
                compare(p.height, line.height)
                return
            }
            compare(track.width, 300)
            compare(track.height, 3)
            compare(p.height, line.height + 6 + 3)
            tryCompare(findChild(p, "progressFill"), "width", 300 * row.fill, 3000)
            verify(!findChild(p, "progressWave").visible)
            verify(!findChild(p, "creepTimer").running)
        }

        function test_alignment_data() {
            return [
                { tag: "centred", align: Text.AlignHCenter, x: 100 },
                { tag: "left", align: Text.AlignLeft, x: 0 },
                { tag: "right-aligned line, bar stays left", align: Text.AlignRight, x: 0 },
            ]
        }
        function test_alignment(row) {
            var p = make({ fraction: 0.3, align: row.align })
            compare(findChild(p, "progressTrack").x, row.x)
            compare(findChild(p, "progressLine").horizontalAlignment, row.align)
        }

        function test_failedLineIsRed() {
            var p = make({ failed: true })
            compare(findChild(p, "progressLine").color, Pal.red15)
            p.failed = false
            compare(findChild(p, "progressLine").color, host.dim)
        }

        // One six-hundredth of what is left to 97 % each second: 600 ticks are ten minutes.
        function test_creepsTowardsButNeverTo97() {
            var p = make({ fraction: 0, creeping: true })
            verify(findChild(p, "creepTimer").running)
            compare(findChild(p, "creepTimer").interval, 1000)
            verify(findChild(p, "progressWave").visible)
            ticks(p, 1)
            fuzzyCompare(p.shown, 0.0016167, 0.000001)
            ticks(p, 59)
            fuzzyCompare(p.shown, 0.0924, 0.0001)
            ticks(p, 540)
            fuzzyCompare(p.shown, 0.6135, 0.0001)
            ticks(p, 600)
            fuzzyCompare(p.shown, 0.8389, 0.0001)
            compare(p.barFrac, p.shown)
            var last = p.shown
            ticks(p, 10000)
            verify(p.shown > last)
            verify(p.shown < 0.97, "the bar reached " + p.shown)
            tryCompare(findChild(p, "progressFill"), "width", 300 * p.shown, 3000)
        }

        function test_realProgressWinsAndHolds() {
            var p = make({ fraction: 0, creeping: true })
            p.shown = 0.4
            p.fraction = 0.8
            compare(p.barFrac, 0.8)
            ticks(p, 1)
            compare(p.shown, 0.8)
            // The fill does not fall back within the step when the count goes back.
            p.fraction = 0
            compare(p.barFrac, 0.8)
        }

        function test_newStepStartsItsOwnBar() {
            var p = make({ fraction: 0, creeping: true, stepKey: "steps3" })
            ticks(p, 600)
            verify(p.shown > 0.6)
            p.stepKey = "steps4"
            compare(p.shown, 0)
            tryCompare(findChild(p, "progressFill"), "width", 3, 3000) // the 1 % floor
            ticks(p, 1)
            fuzzyCompare(p.shown, 0.0016167, 0.000001)
            // "v" appended for a check inside the step is a new bar too.
            ticks(p, 100)
            p.stepKey = "steps4v"
            compare(p.shown, 0)
        }

        function test_stopsCreepingAndWhileHidden() {
            var p = make({ fraction: 0.2, creeping: true })
            ticks(p, 120)
            var kept = p.shown
            p.visible = false
            verify(!findChild(p, "creepTimer").running)
            compare(p.shown, kept)
            p.visible = true
            verify(findChild(p, "creepTimer").running)
            compare(p.shown, kept)
            p.creeping = false
            compare(p.shown, 0)
            compare(p.barFrac, 0.2)
            verify(!findChild(p, "creepTimer").running)
            verify(!findChild(p, "progressWave").visible)
        }
    }
}
