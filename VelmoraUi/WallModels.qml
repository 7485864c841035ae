import QtQuick
import Velmora 1.0

// The list models the wall shows, owned by the window so that its own search can ask them too.
QtObject {
    id: models
    required property var window
    // The wall's find pane takes the search over while it is open.
    property bool findMode: false

    readonly property ShelfIndexModel genreIndex: ShelfIndexModel {
        lib: library
        byCount: true
    }
    readonly property ShelfIndexModel shelfIndex: ShelfIndexModel {
        lib: library
        shelfFilter: models.window.shelfFilter
        artistFilter: models.window.artistFilter
        searchQuery: models.window.searchQuery
        minCount: models.window.shelfMinAlbums
        byCount: true
        source: models.genreIndex
    }
    readonly property ShelfIndexModel genreTiles: ShelfIndexModel {
        lib: library
        byCount: true
        minCount: models.window.genreTileMin
        source: models.genreIndex
        leadRecent: true
        leadSeveral: models.window.versionsShelf
    }
    readonly property ShelfIndexModel genreSmall: ShelfIndexModel {
        lib: library
        byCount: true
        maxCount: models.window.genreTileMin - 1
        source: models.genreIndex
    }
    readonly property ListModel noSmallShelves: ListModel {}
    readonly property ShelfIndexModel genreList: ShelfIndexModel {
        lib: library
        byCount: true
        source: models.genreIndex
        leadRecent: true
        leadSeveral: models.window.versionsShelf
    }
    readonly property TrackResultsModel trackResults: TrackResultsModel {
        lib: library
        searchQuery: models.findMode ? "" : models.window.searchQuery
        shelfFilter: models.window.shelfFilter
        artistFilter: models.window.artistFilter
    }
    readonly property TopResultsModel topResults: TopResultsModel {
        lib: library
        shelfFilter: models.window.shelfFilter
        artistFilter: models.window.artistFilter
    }
    readonly property ArtistIndexModel artistIndex: ArtistIndexModel {
        lib: models.window.artistsSeen ? library : null
        composerPlace: models.window.libraryTab === "composers"
                       || (models.window.libraryTab === "albums" && models.window.artistFilter !== ""
                           && models.window.artistsFrom === "composers")
                       ? 2 : (models.window.showComposers ? 0 : 1)
        recentMode: 0
        sort: models.window.artistSort
        recentDays: models.window.recentDays
        onCountChanged: {
            if (models.window.artistsSeen && models.window.artistFilter !== ""
                    && !models.artistIndex.contains(models.window.artistFilter))
                models.window.artistFilter = ""
        }
    }
}
