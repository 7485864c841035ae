import QtQuick

// The wall's three page-filling grids, each one Shelf in grid form without a heading and each
// loaded only while its place shows: New arrivals, Versions and an artist's wall. A child of the
// wall's main area, which it fills; `wall` is the wall's root (`window`, `recentGrid`,
// `severalGrid`, `artistWall`, `zoneTop`, `bottomInset`).
Item {
    id: grids

    required property var wall
    readonly property var window: wall.window
    readonly property alias recentGridLoader: recentGridLoader
    readonly property alias severalGridLoader: severalGridLoader
    readonly property alias artistWallLoader: artistWallLoader

    anchors.fill: parent

    component GridPlace: Loader {
        x: 40
        y: grids.wall.zoneTop + 8
        width: grids.width - 80
        height: Math.max(0, grids.height - y - grids.wall.bottomInset)
    }

    GridPlace {
        id: recentGridLoader
        objectName: "recentGridLoader"
        active: grids.wall.recentGrid
        sourceComponent: Shelf {
            wall: grids.wall
            recent: true
            wrap: true
            bare: true
            width: parent ? parent.width : 0
            viewportHeight: parent ? parent.height : 0
        }
    }

    GridPlace {
        id: severalGridLoader
        objectName: "severalGridLoader"
        active: grids.wall.severalGrid && !grids.wall.recentGrid
        sourceComponent: Shelf {
            wall: grids.wall
            several: true
            wrap: true
            bare: true
            width: parent ? parent.width : 0
            viewportHeight: parent ? parent.height : 0
        }
    }

    // Stays loaded, with the same shelf, while the artist changes from one name to another.
    GridPlace {
        id: artistWallLoader
        objectName: "artistWallLoader"
        active: grids.wall.artistWall
        sourceComponent: Shelf {
            wall: grids.wall
            wrap: true
            bare: true
            order: grids.window.artistWallOrder
            bandArtist: grids.window.artistFilter
            width: parent ? parent.width : 0
            viewportHeight: parent ? parent.height : 0
        }
    }
}
