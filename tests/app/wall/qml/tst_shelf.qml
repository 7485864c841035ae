// The shelf over the real page model: heading and counts, the side-scrolling row with its arrows,
// pages read as the row and the grid scroll, a shelf of one album, the grid's columns and wheel,
// the artist band's caption and capsules, and the composer's works.
import QtQuick
import QtTest
import Velmora 1.0
import "qrc:/VelmoraUi"

Item {
    id: page
    width: 1300
    height: 900

    StandInWall {
        id: wallView
        anchors.fill: parent
        shelfIndexModel: shelves
    }
    ShelfIndexModel { id: shelves; lib: library; byCount: true }
    SignalSpy { id: relatedSpy; target: library; signalName: "relatedReady" }
    SignalSpy { id: worksSpy; target: library; signalName: "composerWorksReady" }

    Component {
        id: shelfComp
        Shelf { wall: wallView }
    }

    TestCase {
        name: "Shelf"
        when: windowShown

        // The width is set once the shelf stands: its own binding to the parent's width would win
        // over a width given at creation.
        function make(props) {
            var width = props.width
            delete props.width
            var s = createTemporaryObject(shelfComp, page, props)
            verify(s !== null)
            if (width !== undefined)
                s.width = width
            return s
        }
        function row(s) { return findChild(s, "shelfRow") }
        function grid(s) { return findChild(s, "shelfGrid") }
        function loadedTitle(view, i) {
            var it = view.itemAtIndex(i)
            return it ? it.title : ""
        }

        function init() {
            wallView.window.calls = []
            wallView.window.artistFilter = ""
            wallView.window.searchQuery = ""
            wallView.window.artistsFrom = "artists"
            wallView.window.openWorksFirst = false
            wallView.window.workPage = null
        }

        function test_headingCounts_data() {
            return [
                { tag: "a genre of 260", props: { genre: "Jazz", count: 260 }, title: "Jazz", count: "260 albums" },
                { tag: "a genre of one", props: { genre: "Solo", count: 1 }, title: "Solo", count: "1 album" },
                { tag: "a genre of none", props: { genre: "Nothing", count: 0 }, title: "Nothing", count: "0 albums" },
                { tag: "recent: no count", props: { recent: true }, title: "Recently added", count: "" },
            ]
        }
        function test_headingCounts(r) {
            var s = make(r.props)
            compare(findChild(s, "shelfTitle").text, r.title)
            var c = findChild(s, "shelfCount")
            compare(c.visible, r.count !== "")
            if (r.count !== "")
                compare(c.text, r.count)
            compare(s.cell, 251)
            compare(s.rowH, 305)
            compare(findChild(s, "body").height, 305)
        }

        function test_severalCountsWhenTheModelHas() {
            var s = make({ several: true })
            compare(findChild(s, "shelfTitle").text, "In several versions")
            // The fixture holds no record in several versions: the model counts 0.
            tryCompare(s, "found", 0, 10000)
            compare(findChild(s, "shelfCount").text, "0 albums")
        }

        function test_rowPagesLoadAsItScrolls() {
            var s = make({ genre: "Jazz", count: 260, width: 1200 })
            var v = row(s)
            verify(s.overflow)
            // The arrow follows the row's laid-out width.
            tryVerify(function() { return findChild(s, "rightArrow").visible }, 5000, "no right arrow")
            verify(!findChild(s, "leftArrow").visible)
            tryVerify(function() { return loadedTitle(v, 0) === "Session 000" }, 10000, "the first page did not arrive")
            // Only the sleeves near the view are built, whatever the shelf holds.
            verify(v.count === 260)
            var built = 0
            for (var i = 0; i < 260; ++i)
                if (v.itemAtIndex(i)) ++built
            verify(built < 20, "built " + built + " sleeves")
            // Far along the row the model reads the pages it needs.
            v.positionViewAtIndex(250, ListView.Beginning)
            tryVerify(function() { return loadedTitle(v, 250) === "Session 250" }, 10000, "page 3 did not arrive")
            v.positionViewAtEnd()
            tryVerify(function() { return loadedTitle(v, 259) === "Session 259" }, 10000)
            verify(!findChild(s, "rightArrow").visible)
            verify(findChild(s, "leftArrow").visible)
            // Back at the start the first page is read again if it was dropped.
            v.positionViewAtBeginning()
            tryVerify(function() { return loadedTitle(v, 0) === "Session 000" }, 10000)
        }

        function test_arrowsPageAndKeepTheirClick() {
            var s = make({ genre: "Jazz", count: 260, width: 1200 })
            var v = row(s)
            tryVerify(function() { return loadedTitle(v, 0) !== "" }, 10000)
            var right = findChild(s, "rightArrow")
            mouseClick(right)
            tryCompare(v, "contentX", 0.85 * v.width, 3000)
            verify(findChild(s, "leftArrow").visible)
            // The arrow lies over a sleeve: that album did not open.
            compare(wallView.window.calls.length, 0)
            // Two quick clicks travel from where the glide has got to.
            var from = v.contentX
            mouseClick(right)
            wait(60)
            mouseClick(right)
            tryVerify(function() { return !v.moving }, 3000)
            wait(Sz.gentle + 100)
            verify(v.contentX < from + 2 * 0.85 * v.width - 1, "two quick clicks went " + (v.contentX - from))
            verify(v.contentX > from + 0.85 * v.width)
            // Near the start a "‹" lands exactly on 0; near the end a "›" exactly on the end.
            v.contentX = 500
            tryCompare(v, "contentX", 500, 3000)
            mouseClick(findChild(s, "leftArrow"))
            tryCompare(v, "contentX", 0, 3000)
            verify(!findChild(s, "leftArrow").visible)
            var end = v.contentWidth - v.width
            v.contentX = end - 300
            tryCompare(v, "contentX", end - 300, 3000)
            mouseClick(right)
            tryCompare(v, "contentX", end, 3000)
            verify(!right.visible)
            compare(wallView.window.calls.length, 0)
        }

        function test_shelfOfOneAlbum() {
            var s = make({ genre: "Solo", count: 1, width: 1200 })
            var v = row(s)
            tryVerify(function() { return loadedTitle(v, 0) === "Only One" }, 10000)
            verify(!s.overflow)
            verify(!findChild(s, "rightArrow").visible)
            verify(!findChild(s, "leftArrow").visible)
            verify(!findChild(s, "hbar").visible)
            mouseDrag(v, 400, 100, -300, 0)
            compare(v.contentX, 0)
            // A click on the one sleeve opens its album.
            mouseClick(v.itemAtIndex(0), 100, 100)
            compare(wallView.window.calls.length, 1)
            compare(wallView.window.calls[0].what, "openAlbumShowing")
            compare(wallView.window.calls[0].album.title, "Only One")
        }

        function test_gridColumnsAndWheel() {
            var s = make({ genre: "Jazz", count: 260, wrap: true, width: 1000, viewportHeight: 800 })
            var g = grid(s)
            compare(g.cols0, 4)
            compare(g.pad, 8)
            compare(g.width, 992)
            compare(g.cellWidth, 248)
            compare(g.cols, 4)
            compare(g.holes, [])
            compare(findChild(s, "body").height, 800 - 56)
            tryVerify(function() { return g.itemAtIndex(0) && g.itemAtIndex(0).title === "Session 000" }, 10000)
            // One notch of the wheel moves the grid 120 px at once.
            var top = g.contentY
            mouseWheel(g, 200, 200, 0, -120)
            compare(g.contentY, top + 120)
            mouseWheel(g, 200, 200, 0, 240)
            compare(g.contentY, g.originY)
            // Deep down the grid the rows come from later pages.
            g.positionViewAtIndex(255, GridView.Beginning)
            tryVerify(function() { return g.itemAtIndex(255) && g.itemAtIndex(255).title === "Session 255" }, 10000)
        }

        function test_bareGridTakesTheViewport() {
            var s = make({ genre: "Jazz", count: 260, wrap: true, bare: true, width: 1000, viewportHeight: 200 })
            verify(!findChild(s, "shelfHeading").visible)
            compare(findChild(s, "body").height, 305) // never less than a row
            s.viewportHeight = 900
            compare(findChild(s, "body").height, 900)
        }

        function test_artistWallCaption() {
            wallView.window.artistFilter = helpers.longArtist
            var s = make({ wrap: true, bare: true, order: "year", bandArtist: helpers.longArtist,
                           width: 1200, viewportHeight: 800 })
            compare(s.bandH, 230)
            compare(s.bandLift, 126)
            compare(s.bandFadeFrom.toFixed(4), "0.3954")
            // No photograph service yet: no band picture, no holes, the caption keeps its room.
            verify(!s.bandShown)
            verify(!findChild(s, "bandClip").visible)
            var g = grid(s)
            compare(g.holes, [])
            tryCompare(s, "found", 1, 10000)
            var name = findChild(g.headerItem, "bandName")
            compare(name.text, helpers.longArtist)
            verify(name.truncated)
            verify(name.width <= g.width)
            compare(findChild(g.headerItem, "bandCaption").height, 230)
            tryVerify(function() { return g.itemAtIndex(0) && g.itemAtIndex(0).title === "Long Credits" }, 10000)
            // On an artist's wall in year order the line under an album of unknown year says so.
            compare(findChild(g.itemAtIndex(0), "underTxt").text, "YEAR UNKNOWN")
            s.order = "title"
            tryVerify(function() { return g.itemAtIndex(0) && g.itemAtIndex(0).title === "Long Credits" }, 10000)
            compare(findChild(g.itemAtIndex(0), "underTxt").text, "")
        }

        function spied(spy, name) {
            for (var i = 0; i < spy.count; ++i)
                if (spy.signalArguments[i][0] === name)
                    return true
            return false
        }

        // An artist's wall asks the library for the related artists and the composer's works, and
        // the library answers with the name asked; without an album database both answers are empty.
        function test_relatedAskedOfTheLibrary() {
            relatedSpy.clear()
            worksSpy.clear()
            wallView.window.artistFilter = "Lonely"
            var s = make({ wrap: true, bare: true, bandArtist: "Lonely", order: "year", width: 1200, viewportHeight: 800 })
            tryVerify(function() { return spied(relatedSpy, "Lonely") && spied(worksSpy, "Lonely") }, 10000)
            compare(s.bandAlso, [])
            compare(s.bandMembers, [])
            compare(s.works, [])
        }

        function test_relatedCapsules() {
            wallView.window.artistFilter = "Ann"
            var s = make({ wrap: true, bare: true, bandArtist: "Ann", order: "year", width: 1200, viewportHeight: 800 })
            var g = grid(s)
            s.takeRelated("Somebody else", { alsoIn: ["X"] })
            compare(s.bandAlso, [])
            s.takeRelated("Ann", { alsoIn: ["Solo"], members: ["Bo", "Cy", "Di", "Ed"] })
            var flow = findChild(g.headerItem, "relFlow")
            verify(flow.visible)
            var caps = []
            for (var i = 0; i < flow.children.length; ++i) {
                var r = flow.children[i]
                for (var j = 0; r.children && j < r.children.length; ++j)
                    if (r.children[j].objectName === "cap")
                        caps.push(r.children[j].modelData)
            }
            compare(caps, ["Solo", "Bo", "+3 more"])
            // A name capsule turns the wall to that artist; the same shelf takes the name.
            var solo = null
            for (i = 0; i < flow.children.length && !solo; ++i)
                for (j = 0; flow.children[i].children && j < flow.children[i].children.length; ++j)
                    if (flow.children[i].children[j].modelData === "Solo")
                        solo = flow.children[i].children[j]
            mouseClick(solo)
            compare(wallView.window.artistFilter, "Solo")
        }

        function test_worksAnswers_data() {
            var two = [{ title: "A", perfs: 2 }, { title: "B", perfs: 1 }]
            var twoOnes = [{ title: "A", perfs: 1 }, { title: "B", perfs: 1 }]
            return [
                { tag: "2 rows, one of 2 performances: taken, albums first", artist: "Ann", rows: two, wanted: false, works: 2, show: false },
                { tag: "2 rows, one of 2 performances, works wanted", artist: "Ann", rows: two, wanted: true, works: 2, show: true },
                { tag: "2 rows of 1 performance beside own albums: ignored", artist: "Ann", rows: twoOnes, wanted: false, works: 0, show: false },
                { tag: "1 row without own albums: shown", artist: "Nobody Here", rows: [{ title: "A" }], wanted: false, works: 1, show: true },
                { tag: "no rows key: nothing", artist: "Ann", rows: undefined, wanted: true, works: 0, show: false },
            ]
        }
        function test_worksAnswers(r) {
            wallView.window.artistFilter = r.artist
            wallView.window.openWorksFirst = r.wanted
            var s = make({ wrap: true, bare: true, bandArtist: r.artist, order: "year", width: 1200, viewportHeight: 800 })
            compare(wallView.window.openWorksFirst, false)
            tryCompare(s, "found", r.artist === "Ann" ? 3 : 0, 10000)
            s.takeWorks(r.artist, r.rows === undefined ? {} : { rows: r.rows })
            compare(s.works.length, r.works)
            compare(s.showWorks, r.show)
            compare(wallView.worksShowing, r.show)
        }

        function test_worksView() {
            wallView.window.artistFilter = "Ann"
            var s = make({ wrap: true, bare: true, bandArtist: "Ann", order: "year", width: 1352, viewportHeight: 800 })
            tryCompare(s, "found", 3, 10000)
            var rows = []
            for (var i = 0; i < 7; ++i)
                rows.push({ title: i === 0 ? "Sonata in C, Op. 12" : "Work " + i, catno: i <= 1 ? "Op. 12" : "",
                            perfs: i === 0 ? 2 : 1, dirs: [helpers.key("ann/a" + (i % 3))] })
            s.takeWorks("Ann", { rows: rows, total: 412, life: ["1801", "1870"] })
            wallView.window.openWorksFirst = false
            s.showWorks = true
            var g = grid(s)
            compare(g.count, 0) // the album tiles give way to the works
            compare(findChild(g.headerItem, "worksSummary").text,
                    "1801\u20131870 \u00b7 composer \u00b7 412 works \u00b7 the 7 most played here")
            var area = findChild(g.headerItem, "worksArea")
            compare(g.cols, 5)
            compare(area.rows, 2)
            compare(area.height, 2 * (305 + 30) + 24)
            var tiles = []
            for (i = 0; i < area.children.length; ++i)
                if (area.children[i].objectName === "workTile")
                    tiles.push(area.children[i])
            compare(tiles.length, 7)
            compare(tiles[5].col, 0)
            compare(tiles[5].row, 1)
            compare(tiles[5].x, 0)
            compare(tiles[4].x, 4 * 251)
            // The catalogue number shows only when the title does not carry it; the chip from 2 performances.
            compare(findChild(tiles[0], "wtCatno").text, "")
            compare(findChild(tiles[1], "wtCatno").text, "Op. 12")
            verify(findChild(tiles[0], "wtChip").visible)
            compare(findChild(tiles[0], "wtChip").text, "2 PERFORMANCES \u203a")
            verify(!findChild(tiles[1], "wtChip").visible)
            // A tap opens the work page with the row and the composer.
            mouseClick(tiles[2], 50, 50)
            compare(wallView.window.calls.length, 1)
            compare(wallView.window.calls[0].what, "openWork")
            compare(wallView.window.calls[0].album.title, "Work 2")
            compare(wallView.window.calls[0].flag, "Ann")
            // While a work page is open the tiles take no tap.
            wallView.window.workPage = { title: "Work 2" }
            mouseClick(tiles[3], 50, 50)
            compare(wallView.window.calls.length, 1)
        }

        function test_worksSummary_data() {
            return [
                { tag: "one work", total: 1, life: [], text: "composer \u00b7 1 work" },
                { tag: "two works", total: 2, life: [], text: "composer \u00b7 2 works" },
                { tag: "open end of life", total: 3, life: ["1950", ""], text: "1950\u2013 \u00b7 composer \u00b7 3 works" },
                { tag: "empty birth", total: 3, life: ["", "1900"], text: "composer \u00b7 3 works" },
            ]
        }
        function test_worksSummary(r) {
            wallView.window.artistFilter = "Ann"
            var s = make({ wrap: true, bare: true, bandArtist: "Ann", order: "year", width: 1200, viewportHeight: 800 })
            var rows = []
            for (var i = 0; i < r.total; ++i)
                rows.push({ title: "W" + i, perfs: 1 })
            s.works = rows
            s.worksTotal = r.total
            s.worksLife = r.life
            compare(findChild(grid(s).headerItem, "worksSummary").text, r.text)
        }
    }
}
