// The wall's page-filling grids and its shelves list over the real models: which loader holds a
// shelf in which state, the list's shelves and wheel; last, the whole wall over an emptied library.
// (This file runs last: it empties the shared fixture library.)
import QtQuick
import QtTest
import Velmora 1.0
import "qrc:/VelmoraUi"

Item {
    id: page
    width: 1300
    height: 900

    ShelfIndexModel {
        id: shelfIndex
        lib: library
        byCount: true
        shelfFilter: wallView.window.shelfFilter
        artistFilter: wallView.window.artistFilter
        searchQuery: wallView.window.searchQuery
    }
    ShelfIndexModel { id: genreIndex; lib: library; byCount: true }
    ShelfIndexModel { id: genreTiles; lib: library; byCount: true; minCount: library.genreCrateMin; source: genreIndex; leadRecent: true; leadSeveral: true }
    ShelfIndexModel { id: genreSmall; lib: library; byCount: true; maxCount: library.genreCrateMin - 1; source: genreIndex }

    StandInWall {
        id: wallView
        anchors.fill: parent
        shelfIndexModel: shelfIndex
        genreIndexModel: genreIndex
        genreTilesModel: genreTiles
        genreSmallModel: genreSmall
        bottomInset: 50
        Item {
            id: mainArea
            anchors.fill: parent
            WallGrids { id: grids; wall: wallView }
            ShelvesList { id: shelvesFlick; wall: wallView }
            GenresGrid { id: genresGrid; wall: wallView }
        }
    }

    TestCase {
        name: "WallZones"
        when: windowShown

        function init() {
            var w = wallView.window
            w.searchQuery = ""
            w.artistFilter = ""
            w.shelfFilter = ""
            w.recentWall = false
            w.severalWall = false
            w.openPlaylist = ""
            w.libraryTab = "albums"
        }

        function test_1_artistWallKeepsItsShelf() {
            wallView.window.artistFilter = "Ann"
            var loader = grids.artistWallLoader
            verify(loader.active)
            verify(!grids.recentGridLoader.active)
            verify(!shelvesFlick.visible)
            compare(loader.x, 40)
            compare(loader.y, 126)
            compare(loader.width, 1300 - 80)
            compare(loader.height, 900 - 126 - 50)
            var shelf = loader.item
            compare(shelf.bandArtist, "Ann")
            compare(shelf.order, "year")
            compare(shelf.viewportHeight, loader.height)
            tryCompare(shelf, "found", 3, 10000)
            wallView.window.artistFilter = "Lonely"
            compare(loader.item, shelf)
            compare(shelf.bandArtist, "Lonely")
            tryCompare(shelf, "found", 1, 10000)
            // A search typed over the artist's wall unloads it.
            wallView.window.searchQuery = "session"
            verify(!loader.active)
        }

        function test_2_newArrivalsWinsOverVersions() {
            wallView.window.recentWall = true
            wallView.window.severalWall = true
            verify(grids.recentGridLoader.active)
            verify(!grids.severalGridLoader.active)
            var shelf = grids.recentGridLoader.item
            verify(shelf.recent && shelf.wrap && shelf.bare)
            tryCompare(shelf, "found", 40, 10000) // the recent wall stops at 40
            wallView.window.recentWall = false
            verify(grids.severalGridLoader.active)
            verify(grids.severalGridLoader.item.several)
            wallView.window.openPlaylist = "Mine"
            verify(!grids.severalGridLoader.active)
            verify(!grids.recentGridLoader.active)
        }

        function test_3_oneGenreFillsTheList() {
            wallView.window.shelfFilter = "Jazz"
            verify(shelvesFlick.visible)
            compare(shelvesFlick.y, 126)
            compare(shelvesFlick.height, 900 - 126 - 50)
            tryCompare(shelvesFlick, "count", 1, 10000)
            var shelf = findChild(shelvesFlick.itemAtIndex(0), "shelfBody")
            verify(shelf.wrap)
            verify(shelf.bare)
            compare(shelf.x, 40)
            compare(shelf.width, 1300 - 80)
            compare(findChild(shelf, "body").height, shelvesFlick.height)
            verify(!findChild(shelvesFlick, "shelvesWheel").enabled)
        }

        function test_4_searchRowsAndWheel() {
            wallView.window.searchQuery = "player"
            tryVerify(function() { return shelvesFlick.count >= 1 }, 10000)
            var shelf = findChild(shelvesFlick.itemAtIndex(0), "shelfBody")
            verify(!shelf.wrap)
            verify(!shelf.bare)
            compare(findChild(shelf, "shelfTitle").text, "Jazz")
            verify(findChild(shelvesFlick, "shelvesWheel").enabled)
            // The wheel moves the page within the list's margins, at once.
            var low = shelvesFlick.originY - 6
            var high = Math.max(low, shelvesFlick.originY + shelvesFlick.contentHeight + 90 - shelvesFlick.height)
            compare(shelvesFlick.contentY, low)
            mouseWheel(shelvesFlick, 300, 200, 0, -120)
            compare(shelvesFlick.contentY, Math.min(high, low + 120))
            mouseWheel(shelvesFlick, 300, 200, 0, 480)
            compare(shelvesFlick.contentY, low)
            // A sideways gesture scrolls nothing.
            mouseWheel(shelvesFlick, 300, 200, -120, 0)
            compare(shelvesFlick.contentY, low)
            // The row itself did not move either.
            compare(findChild(shelf, "shelfRow").contentX, 0)
        }

        // Shelves taken away while their sleeves are still being made, in the list and in the
        // grids' loaders: nothing half made is left to fail when its shelf has gone.
        function test_5_shelvesChangeWhileSleevesAreMade() {
            helpers.collectLog()
            var before = helpers.logCount("Cannot create delegate") + helpers.logCount("destroyed during incubation")
            var steps = [
                function() { wallView.window.shelfFilter = "Jazz" },
                function() { wallView.window.shelfFilter = "" },
                function() { wallView.window.artistFilter = "Ann" },
                function() { wallView.window.searchQuery = "session" },
                function() { wallView.window.searchQuery = ""; wallView.window.artistFilter = "" },
                function() { wallView.window.recentWall = true },
                function() { wallView.window.recentWall = false; wallView.window.shelfFilter = "Jazz" }
            ]
            for (var round = 0; round < 3; ++round) {
                for (var i = 0; i < steps.length; ++i) {
                    steps[i]()
                    // Each change lands while the sleeves of the last one are still being made.
                    wait(round * 15)
                }
                wallView.window.shelfFilter = ""
                wallView.window.recentWall = false
            }
            tryVerify(function() { return shelvesFlick.count > 1 }, 10000)
            wait(300)
            compare(helpers.logCount("Cannot create delegate") + helpers.logCount("destroyed during incubation"), before)
        }

        function test_9_emptyLibrary() {
            verify(helpers.emptyLibrary())
            library.shelvesChanged()
            // Every zone over no album at all: nothing breaks, nothing is left standing.
            wallView.window.shelfFilter = "Jazz"
            tryCompare(shelvesFlick, "count", 0, 10000)
            wallView.window.shelfFilter = ""
            verify(grids.recentGridLoader.active)
            tryCompare(grids.recentGridLoader.item, "found", 0, 10000)
            compare(findChild(grids.recentGridLoader.item, "shelfGrid").count, 0)
            wallView.window.libraryTab = "genres"
            verify(genresGrid.visible)
            tryCompare(genresGrid, "count", 1, 10000)
            compare(genresGrid.itemAtIndex(0).genre, "")
            compare(findChild(genresGrid.itemAtIndex(0), "mosaic").n, 0)
            verify(findChild(genresGrid.itemAtIndex(0), "noSleevePanel").visible)
            tryCompare(genresGrid.footerItem, "visible", false, 10000)
        }
    }
}
