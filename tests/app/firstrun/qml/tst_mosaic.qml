// The cover mosaic: where sleeves land, how the wall fills from the pool and breathes once full,
// one picture never in two cells, pictures that do not open, and a hidden screen. Sleeves are
// picture files compared by the program's own likeness unless a row fixes its answer.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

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
        name: "Mosaic"
        when: windowShown

        property var screen: null
        property double clock: 1000000

        function init() {
            library.reset()
            mbdl.reset()
            library.addFolder(helpers.makeFolder("music"))
            clock = 1000000
            screen = createTemporaryObject(screenComp, host)
            verify(screen !== null)
            screen.nowMs = function() { return clock }
        }
        function cell(i) { return findChild(screen, "cellRepeater").itemAt(i) }
        function filled() {
            var out = []
            for (var i = 0; i < 96; ++i)
                if (cell(i).filled)
                    out.push(i)
            return out
        }
        function currents() {
            var out = []
            for (var i = 0; i < 96; ++i)
                out.push(cell(i).current)
            return out
        }
        function timer() { return findChild(screen, "mosaicTimer") }
        function centreDistance(i) {
            var dx = i % 12 - 5.5, dy = (Math.floor(i / 12) - 3.5) * 1.5
            return Math.sqrt(dx * dx + dy * dy)
        }
        function frontOf(c) { return c.live === 0 ? findChild(c, "imgA") : findChild(c, "imgB") }
        function distinct(list) {
            var seen = {}
            for (var i = 0; i < list.length; ++i) {
                if (list[i] === "")
                    continue
                if (seen[list[i]])
                    return false
                seen[list[i]] = true
            }
            return true
        }
        // Every picture's likeness is worked out.
        function known(urls) {
            for (var i = 0; i < urls.length; ++i)
                if (library.coverOnWall(urls[i], []) === 2)
                    return false
            return true
        }

        function test_shuffledOrder() {
            compare(screen.order.length, 96)
            var sorted = screen.order.slice().sort(function(a, b) { return a - b })
            for (var i = 0; i < 96; ++i)
                compare(sorted[i], i)
        }

        // A lone sleeve is never far from the middle: the central cells score at most 0.90 + 2.5.
        function test_emptyCellsNearTheMiddle() {
            var central = 0
            for (var k = 0; k < 500; ++k) {
                var i = screen.nextCell()
                verify(centreDistance(i) < 0.90 + 2.5, "cell " + i)
                if (centreDistance(i) < 1)
                    ++central
            }
            verify(central > 100, "the four central cells host most often: " + central)
            compare(screen.slot, 0)
        }

        function test_oneSleeve() {
            var one = helpers.sleeves(1)
            library.pool = one
            library.found(one[0], "Ann", "Only", "", "")
            tryVerify(function() { return screen.placed === 1 }, 20000, "the timer placed it once its likeness was known")
            var f = filled()
            compare(f.length, 1)
            verify(centreDistance(f[0]) < 3.4)
            compare(timer().interval, 700)
            for (var k = 0; k < 20; ++k)
                screen.tick()
            compare(filled(), f, "never repeated in another cell")
            tryVerify(function() { return frontOf(cell(f[0])).status === Image.Ready }, 5000)
            compare(cell(f[0]).current, one[0])
            compare(cell(f[0]).color, Pal.ink19)
        }

        function test_aRecordWithoutASleeveTakesNoCell() {
            var one = helpers.sleeves(1)
            library.pool = one
            library.found("", "Ann", "No Picture", "", "")
            compare(screen.coverCount, 0)
            library.found(one[0], "Bo", "Picture", "", "")
            compare(screen.coverCount, 1)
            tryVerify(function() { return screen.placed === 1 }, 20000)
            for (var k = 0; k < 10; ++k)
                screen.tick()
            compare(filled().length, 1)
        }

        function test_fortySleeves() {
            var forty = helpers.sleeves(40)
            library.pool = forty
            tryVerify(function() { return screen.placed === 40 }, 30000)
            compare(filled().length, 40)
            verify(distinct(currents()), "no sleeve in two cells")
            compare(timer().interval, 700)
            verify(!screen.dry)
            for (var k = 0; k < 20; ++k)
                screen.tick()
            compare(filled().length, 40)
            for (var i = 0; i < 96; ++i) {
                if (!cell(i).filled) {
                    compare(cell(i).color.a, 0)
                    compare(cell(i).current, "")
                }
            }
        }

        function test_fiveHundredSleeves() {
            var all = helpers.sleeves(500)
            verify(all.length === 500)
            // The library keeps the latest 400.
            library.pool = all.slice(100)
            tryVerify(function() { return screen.placed === 96 }, 60000, "the wall filled")
            compare(screen.coverCount, 400)
            verify(distinct(currents()))
            compare(timer().interval, 700)
            tryVerify(function() {
                for (var i = 0; i < 96; ++i)
                    if (frontOf(cell(i)).status !== Image.Ready)
                        return false
                return true
            }, 20000, "every sleeve opened")
            // From here the ticks are the test's, with every pooled sleeve's likeness known.
            timer().running = false
            tryVerify(function() { return known(library.pool) }, 30000)
            // While sleeves keep arriving, only they change cells, in the shuffled order.
            var before = currents()
            var fresh = helpers.sleeves(2)
            var likeness = {}
            likeness[fresh[0]] = 0
            likeness[fresh[1]] = 0
            library.likeness = likeness
            var expect = screen.order[screen.slot % 96]
            library.found(fresh[0], "New", "Arrival", "", "")
            var now = currents()
            for (var i = 0; i < 96; ++i)
                compare(now[i], i === expect ? fresh[0] : before[i])
            compare(screen.coverCount, 401)
            clock += 1400
            before = currents()
            screen.tick()
            compare(currents(), before, "1.4 s after an arrival the wall waits")
            // After 1.5 s without one, a pooled sleeve takes a random cell, one a tick.
            clock += 100
            var changedTicks = 0
            for (var t = 0; t < 10; ++t) {
                before = currents()
                screen.tick()
                now = currents()
                var changed = []
                for (var j = 0; j < 96; ++j)
                    if (now[j] !== before[j])
                        changed.push(j)
                verify(changed.length <= 1)
                if (changed.length === 1) {
                    ++changedTicks
                    verify(before.indexOf(now[changed[0]]) < 0, "a sleeve that was not on the wall")
                }
                verify(distinct(now))
            }
            verify(changedTicks >= 8, "the wall breathes: " + changedTicks)
            compare(filled().length, 96)
            compare(screen.placed, 96)
        }

        // Sixteen discs of a box: one picture under sixteen names takes one cell once its likeness
        // is known, while the timer keeps its fast pace with sixteen sleeves known.
        function test_boxOfSixteen() {
            var box = helpers.boxCopies(16)
            library.pool = box
            for (var i = 0; i < box.length; ++i)
                library.found(box[i], "Box", "CD " + (i + 1), "", "")
            compare(screen.coverCount, 16)
            compare(screen.placed, 0, "no likeness known yet: nothing placed")
            tryVerify(function() { return screen.placed === 1 && known(box) }, 20000)
            for (var k = 0; k < 40; ++k)
                screen.tick()
            compare(filled().length, 1)
            compare(timer().interval, 60)
            // Announced again now that the likeness is known, none takes a second cell.
            for (i = 0; i < box.length; ++i)
                library.found(box[i], "Box", "CD " + (i + 1), "", "")
            compare(filled().length, 1)
        }

        // Folder pictures of the walk come once each and are kept out only by a known likeness.
        function test_walkPicturesOfTheBox() {
            var box = helpers.boxCopies(16)
            for (var i = 0; i < box.length; ++i)
                library.walkSleeve(box[i])
            compare(filled().length, 16)
            compare(screen.placed, 16)
            compare(screen.coverCount, 0, "walk pictures are not counted as sleeves")
        }

        function test_walkFillsTheWallThenStops() {
            var pics = helpers.sleeves(97)
            for (var i = 0; i < 96; ++i)
                library.walkSleeve(pics[i])
            compare(screen.placed, 96)
            var before = currents()
            library.walkSleeve(pics[96])
            compare(currents(), before)
            compare(screen.placed, 96)
        }

        function test_notWorkedOutYet() {
            var pics = helpers.sleeves(2)
            var likeness = {}
            likeness[pics[0]] = 2
            likeness[pics[1]] = 2
            library.likeness = likeness
            library.found(pics[0], "A", "B", "", "")
            compare(screen.placed, 0, "found leaves it for later")
            library.walkSleeve(pics[1])
            compare(screen.placed, 1, "a folder picture is placed")
        }

        function test_sleeveThatDoesNotOpen_data() {
            return [
                { tag: "damaged file", vast: false },
                { tag: "60000 x 60000 PNG, refused before decoding", vast: true },
            ]
        }
        function test_sleeveThatDoesNotOpen(row) {
            helpers.collectLog()
            var bad = row.vast ? helpers.vastSleeve() : helpers.brokenSleeve()
            var good = helpers.sleeves(1)[0]
            var likeness = {}
            likeness[bad] = 0
            likeness[good] = 0
            library.likeness = likeness
            // In an empty cell: the cell is empty again and counts no more.
            library.found(bad, "Bad", "Sleeve", "", "")
            compare(screen.placed, 1)
            var i = filled()[0]
            tryVerify(function() { return screen.placed === 0 }, 10000)
            verify(!cell(i).filled)
            compare(cell(i).current, "")
            compare(cell(i).color.a, 0)
            if (row.vast)
                verify(helpers.logCount("too large for a sleeve") > 0, "refused by the picture cap")
            // In a cell that shows another sleeve: that one stays.
            library.found(good, "Good", "Sleeve", "", "")
            i = filled()[0]
            var c = cell(i)
            tryVerify(function() { return frontOf(c).status === Image.Ready && frontOf(c).opacity === 1 }, 10000)
            c.show(bad)
            compare(c.current, bad)
            tryVerify(function() { return c.current === good }, 10000)
            verify(c.filled)
            compare(screen.placed, 1)
            compare(frontOf(c).url, good)
            compare(frontOf(c).opacity, 1)
            if (row.vast) {
                // The likeness reads it through the same cap: an answer, no hang.
                library.likeness = ({})
                tryVerify(function() { return library.coverOnWall(bad, []) === 0 }, 10000)
            }
        }

        function test_hiddenScreenPlacesNothing() {
            var pics = helpers.sleeves(3)
            var likeness = {}
            for (var i = 0; i < 3; ++i)
                likeness[pics[i]] = 0
            library.likeness = likeness
            library.pool = pics
            library.settingUp = false
            verify(!screen.visible)
            verify(!timer().running)
            library.found(pics[0], "A", "B", "", "")
            library.walkSleeve(pics[1])
            library.walking(3, "Jazz")
            compare(screen.placed, 0)
            compare(screen.coverCount, 0)
            compare(screen.foundLine, "")
            compare(screen.walkFolders, 0)
            // Shown again, it carries on from where it was.
            library.settingUp = true
            verify(timer().running)
            library.found(pics[2], "C", "D", "", "")
            compare(screen.placed, 1)
            tryVerify(function() { return screen.placed === 3 }, 10000)
        }

        function test_dryLibraryTicksSlowly() {
            for (var k = 0; k < 5; ++k)
                screen.tick()
            verify(screen.dry)
            compare(timer().interval, 700)
            compare(filled().length, 0)
        }
    }
}
