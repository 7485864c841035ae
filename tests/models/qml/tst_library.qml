// The fixture library listed through the models as QML makes them.
import QtQuick
import QtTest
import Velmora 1.0

Item {
    id: page
    width: 600
    height: 800

    ShelfIndexModel { id: shelves; lib: library; byCount: true }
    AlbumPageModel { id: rock; genre: "Rock"; initialCount: -1 }
    ArtistIndexModel { id: artists; lib: library; sort: "name" }
    TrackResultsModel { id: tracks; lib: library; searchQuery: "love" }
    TopResultsModel { id: top; lib: library; searchQuery: "road" }
    FindModel { id: find; lib: library }

    ListView {
        id: wall
        anchors.fill: parent
        model: rock
        delegate: Text {
            required property string title
            required property string artist
            required property bool notAllHere
            text: artist + " — " + title
        }
    }

    TestCase {
        name: "LibraryThroughTheModels"
        when: windowShown

        function test_shelves() {
            tryCompare(shelves, "count", 6, 10000)
            compare(shelves.totalCount, 13)
            compare(shelves.indexOfGenre("Rock"), 0)
            compare(shelves.covers(""), [])
        }

        function test_wall() {
            tryCompare(rock, "count", 8, 10000)
            tryVerify(function() { return wall.itemAtIndex(0) && wall.itemAtIndex(0).title !== "" }, 10000)
            compare(wall.itemAtIndex(0).artist, "Alpha")
            compare(wall.itemAtIndex(0).title, "Long Road Home")
            compare(wall.itemAtIndex(0).notAllHere, false)
        }

        function test_artists() {
            tryCompare(artists, "count", 13, 10000)
            verify(artists.contains("The Beatles"))
            verify(!artists.contains("the beatles"))
        }

        function test_searches() {
            tryCompare(tracks, "count", 6, 10000)
            tryCompare(top, "count", 4, 10000)
            var best = top.bestMatchFor("beatles")
            compare(best.title, "Abbey Road")
            verify(best.tier === undefined)
            compare(Object.keys(top.bestMatchFor("ro")).length, 0)
        }

        function test_find() {
            find.term = "love"
            tryVerify(function() { return find.found.trackHits === 7 }, 10000)
            verify(!find.empty)
            find.seeAll("tracks")
            tryCompare(find, "allTotal", 7, 10000)
            compare(find.allRows[0].title, "Love")
            find.term = "qqqqq"
            tryVerify(function() { return find.empty }, 10000)
        }
    }
}
