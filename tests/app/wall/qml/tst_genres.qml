// The Genres tab over the real genre models: which shelves get a crate and which a word, the
// columns, the crate's stack (a sleeve that does not decode gives way), its colours and counts,
// and where a tap on a crate or a word takes the window.
import QtQuick
import QtTest
import Velmora 1.0
import "qrc:/VelmoraUi"

Item {
    id: page
    width: 1100
    height: 900

    ShelfIndexModel { id: genreIndex; lib: library; byCount: true }
    ShelfIndexModel { id: genreTiles; lib: library; byCount: true; minCount: library.genreCrateMin; source: genreIndex; leadRecent: true; leadSeveral: true }
    ShelfIndexModel { id: genreSmall; lib: library; byCount: true; maxCount: library.genreCrateMin - 1; source: genreIndex }

    StandInWall {
        id: wallView
        anchors.fill: parent
        genreIndexModel: genreIndex
        genreTilesModel: genreTiles
        genreSmallModel: genreSmall
        Item {
            id: mainArea
            anchors.fill: parent
            GenresGrid { id: grid; wall: wallView }
        }
    }

    TestCase {
        name: "Genres"
        when: windowShown

        function crate(genre) {
            for (var i = 0; i < grid.count; ++i) {
                var it = grid.itemAtIndex(i)
                if (it && it.genre === genre)
                    return it
            }
            return null
        }
        function words() {
            var out = []
            var flow = findChild(grid.footerItem, "smallShelves")
            function walk(o) {
                for (var i = 0; i < o.children.length; ++i) {
                    var c = o.children[i]
                    if (c.objectName === "smallShelf")
                        out.push(c.genre + " " + c.count)
                    else
                        walk(c)
                }
            }
            walk(grid.footerItem)
            return out
        }

        function init() {
            wallView.window.libraryTab = "genres"
            wallView.window.shelfFilter = ""
            wallView.window.artistFilter = ""
            wallView.window.recentWall = false
            wallView.window.severalWall = false
        }

        function test_1_tilesAndWords() {
            compare(library.genreCrateMin, 4)
            tryCompare(grid, "count", 3, 10000)
            compare(grid.itemAtIndex(0).genre, "")
            compare(grid.itemAtIndex(1).genre, "Jazz")
            compare(grid.itemAtIndex(2).genre, "World")
            tryCompare(grid.footerItem, "visible", true, 10000)
            compare(words(), ["Pop 3", "Solo 1"])
        }

        function test_2_columns_data() {
            return [
                { tag: "narrowest window", width: 672, cols: 2, cell: 296 },
                { tag: "788 is the first with three", width: 788, cols: 3, cell: 236 },
                { tag: "816", width: 816, cols: 3, cell: 245 },
                { tag: "1232", width: 1232, cols: 4, cell: 288 },
                { tag: "1392", width: 1392, cols: 5, cell: 262 },
            ]
        }
        function test_2_columns(r) {
            page.width = r.width
            compare(grid.tile, 216)
            compare(grid.cols, r.cols)
            compare(grid.cellWidth, r.cell)
            compare(grid.cellHeight, 246)
            page.width = 1100
        }

        function test_3_brokenSleeveGivesWay() {
            tryCompare(grid, "count", 3, 10000)
            // The library's crate fronts: the three sleeved records lead New arrivals, the one
            // that decodes leads Jazz, each with the folder a tap pins.
            var arrivals = crate("")
            var jazz = crate("Jazz")
            tryVerify(function() { return arrivals.pool.length === 3 && jazz.pool.length === 1 }, 10000,
                      "the crate fronts arrived")
            // Which sleeved record leads Jazz changes with the day.
            verify(["j000", "j001", "j002"].map(function(n) { return helpers.key("jazz/" + n) }).indexOf(jazz.pool[0].path) >= 0,
                   jazz.pool[0].path)
            verify(arrivals.pool.every(function(e) { return e.path !== "" }), JSON.stringify(arrivals.pool))
            // One of New arrivals' sleeves does not decode.
            tryVerify(function() { return arrivals.bad.length === 1 }, 10000, "the broken sleeve was not dropped")
            verify(arrivals.bad[0].indexOf("broken.jpg") >= 0)
            compare(arrivals.four.length, 2)
            compare(findChild(arrivals, "mosaic").n, 2)
            compare(findChild(arrivals, "mosaic").side.toFixed(2), "198.72")
            // A folder comes back: every sleeve is tried again.
            drives.sayFolderBack()
            compare(arrivals.bad.length, 0)
            tryVerify(function() { return arrivals.bad.length === 1 }, 10000)
            // Jazz names itself on its front sleeve, or on its panel on a day its only front is the
            // broken one.
            tryVerify(function() { return jazz.bad.length === (jazz.pool[0].cover.indexOf("broken.jpg") >= 0 ? 1 : 0) }, 10000)
            if (jazz.four.length > 0) {
                compare(findChild(jazz, "crCount").text, "260")
                compare(findChild(jazz, "crName").text, "Jazz")
            } else {
                verify(findChild(jazz, "noSleevePanel").visible)
                compare(findChild(jazz, "panelName").text, "Jazz")
            }
        }

        function test_4_crateWithoutSleeves() {
            tryCompare(grid, "count", 3, 10000)
            var world = crate("World")
            compare(findChild(world, "mosaic").n, 0)
            var panel = findChild(world, "noSleevePanel")
            verify(panel.visible)
            var h = world.hueOf("World") / 360
            compare(panel.color, Qt.hsla(h, 0.45, 0.26, 1))
            compare(findChild(world, "panelName").text, "World")
            compare(world.hueOf(""), 0)
            compare(world.hueOf("Jazz"), 175)
            compare(world.hueOf("Rock"), 309)
        }

        function test_5_tapGenreCrate() {
            tryCompare(grid, "count", 3, 10000)
            wallView.searchField.forceActiveFocus()
            var jazz = crate("Jazz")
            tryVerify(function() { return jazz.pool.length === 1 }, 10000, "the crate's front arrived")
            mouseClick(jazz)
            verify(!wallView.searchField.activeFocus)
            compare(wallView.window.shelfFilter, "Jazz")
            compare(wallView.window.recentWall, false)
            compare(wallView.window.severalWall, false)
            compare(wallView.window.cratePins.key, "Jazz")
            // Only sleeves that show are pinned.
            compare(wallView.window.cratePins.dirs, jazz.shown.map(function(e) { return e.path }))
            compare(wallView.window.libraryTab, "albums")
            // The grid keeps its model while hidden.
            verify(!grid.visible)
            compare(grid.count, 3)
        }

        function test_6_tapNewArrivals() {
            tryCompare(grid, "count", 3, 10000)
            var before = Date.now()
            mouseClick(crate(""))
            compare(wallView.window.recentWall, true)
            compare(wallView.window.shelfFilter, "")
            compare(wallView.window.cratePins.key, "")
            compare(wallView.window.cratePins.dirs, [])
            compare(wallView.window.libraryTab, "albums")
            verify(Number(library.uiVar("newArrivalsSeen", 0)) >= before)
        }

        function test_7_tapSmallShelf() {
            tryVerify(function() { return words().length === 2 }, 10000)
            var pill = null
            function walk(o) {
                for (var i = 0; i < o.children.length && !pill; ++i) {
                    if (o.children[i].objectName === "smallShelf" && o.children[i].genre === "Solo")
                        pill = o.children[i]
                    else
                        walk(o.children[i])
                }
            }
            walk(grid.footerItem)
            verify(pill !== null)
            mouseClick(pill)
            compare(wallView.window.shelfFilter, "Solo")
            compare(wallView.window.libraryTab, "albums")
            compare(wallView.window.recentWall, false)
        }
    }
}
