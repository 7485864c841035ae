import QtQuick
import QtQuick.Controls
import "wallseams.js" as Seams

// The Genres tab's crate tiles, New arrivals and Versions first, and after the last tile the
// shelves too small for one as words under "SMALLER SHELVES". `wall` is the wall's root
// (`window`, `searchField`, `bottomInset`, `genreTilesModel`, `genreSmallModel`, `crateName`,
// `genreIndexModel`); it is placed as a child of the wall's main area, which it fills below the tabs.
GridView {
    id: genresGrid
    objectName: "genresGrid"

    required property var wall
    readonly property var window: wall.window

    readonly property int tile: Math.round(Sz.tileBase * window.coverScale)
    readonly property int cols: Math.max(2, Math.floor((width - 80 + 30) / (tile + 30)))
    property bool everShown: false
    readonly property bool bound: visible || everShown

    visible: window.libraryTab === "genres" && window.openPlaylist === "" && !window.genresAsList
    onVisibleChanged: if (visible) everShown = true
    Component.onCompleted: if (visible) everShown = true

    anchors.fill: parent
    anchors.topMargin: 88
    anchors.bottomMargin: wall.bottomInset
    leftMargin: 40
    rightMargin: 40
    topMargin: 10
    bottomMargin: 60
    cellWidth: Math.floor((width - 80) / cols)
    cellHeight: tile + 30
    cacheBuffer: cellHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: VeScrollBar {}
    model: bound ? wall.genreTilesModel : null

    delegate: GenreCrate {
        wall: genresGrid.wall
        grid: genresGrid
    }

    // The developer's look at the end of the tab.
    Timer {
        interval: 900
        running: genresGrid.window.devGenresEnd === true && genresGrid.visible
        onTriggered: genresGrid.positionViewAtEnd()
    }

    footer: Item {
        id: smallShelves
        objectName: "smallShelves"
        readonly property bool any: smallRep.count > 0
        width: genresGrid.width - 80
        height: any ? smallFlow.height + 96 : 0
        visible: any

        Text {
            y: 22
            text: "SMALLER SHELVES"
            textFormat: Text.PlainText
            color: genresGrid.window.gold
            font.family: genresGrid.window.body
            font.pixelSize: Sz.t13
            font.letterSpacing: 3
        }
        Rectangle {
            y: 46
            width: parent.width
            height: 1
            color: Pal.ink40
        }
        Flow {
            id: smallFlow
            y: 60
            width: parent.width
            spacing: 6
            Repeater {
                id: smallRep
                model: genresGrid.bound ? genresGrid.wall.genreSmallModel : null
                delegate: Rectangle {
                    id: pill
                    objectName: "smallShelf"
                    required property string genre
                    required property int count
                    width: swRow.width + 24
                    height: 36
                    radius: 18
                    color: swHov.hovered ? Pal.ink40 : "transparent"
                    Row {
                        id: swRow
                        anchors.centerIn: parent
                        spacing: 7
                        Text {
                            id: swName
                            text: pill.genre
                            textFormat: Text.PlainText
                            color: swHov.hovered ? genresGrid.window.gold : genresGrid.window.parchment
                            font.family: genresGrid.window.body
                            font.pixelSize: Sz.t15
                        }
                        Text {
                            anchors.baseline: swName.baseline
                            text: String(pill.count)
                            textFormat: Text.PlainText
                            color: genresGrid.window.dim
                            font.family: genresGrid.window.body
                            font.pixelSize: Sz.t12
                        }
                    }
                    HoverHandler { id: swHov; cursorShape: Qt.PointingHandCursor }
                    TapHandler {
                        onTapped: {
                            var w = genresGrid.window
                            var g = pill.genre
                            Seams.holdPresses(w)
                            if (genresGrid.wall.searchField)
                                genresGrid.wall.searchField.focus = false
                            w.artistFilter = ""
                            w.shelfFilter = g
                            w.libraryTab = "albums"
                        }
                    }
                }
            }
        }
    }
}
