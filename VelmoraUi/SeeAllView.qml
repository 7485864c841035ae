import QtQuick
import QtQuick.Controls

// One kind of search result whole, paged as it scrolls, with the way back to the grouped results.
// It fills the results pane. `pane` is that pane (`finder`, `tileW`, `trackSub`, `openTrack`,
// `openShelf`, `openList`); `wall` is the wall's root (`window`, `countWord`).
Item {
    id: allView
    objectName: "seeAllView"

    required property var wall
    required property var pane
    readonly property var window: wall.window
    readonly property var finder: pane.finder

    anchors.fill: parent
    visible: allView.finder.allKind !== ""
    Row {
        id: allHead
        x: 40
        y: 10
        spacing: 12
        Text {
            objectName: "allResults"
            text: "‹  Results"
            textFormat: Text.PlainText
            color: allBack.hovered ? allView.window.gold : allView.window.parchment
            font.family: allView.window.body
            font.pixelSize: Sz.t16
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.margins: -12
                radius: 20
                color: allBack.hovered ? Pal.ink40 : "transparent"
            }
            Item {
                anchors.fill: parent
                anchors.margins: -12
                HoverHandler { id: allBack; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: allView.finder.closeAll() }
            }
        }
        Text {
            objectName: "allTitle"
            text: "·   " + ({ artists: "Artists", albums: "Albums", tracks: "Tracks", genres: "Shelves",
                              playlists: "Playlists" }[allView.finder.allKind] || "") + "   " + allView.finder.allTotal
            textFormat: Text.PlainText
            color: allView.window.dim
            font.family: allView.window.body
            font.pixelSize: Sz.t16
        }
    }
    GridView {
        id: allGrid
        objectName: "allGrid"
        anchors.fill: parent
        anchors.topMargin: 52
        anchors.leftMargin: 40
        anchors.rightMargin: 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: VeScrollBar {}
        model: allView.finder.allRows
        readonly property string kind: allView.finder.allKind
        cellWidth: kind === "albums" ? allView.pane.tileW : kind === "artists" ? 132 : Math.max(320, Math.floor(width / 2))
        cellHeight: kind === "albums" ? Math.round(188 * allView.window.coverScale) + 48 + 18
                  : kind === "artists" ? 156 : 60
        onAtYEndChanged: if (atYEnd) allView.finder.more()
        delegate: Loader {
            required property var modelData
            readonly property var row: modelData
            width: allGrid.cellWidth
            height: allGrid.cellHeight
            sourceComponent: allGrid.kind === "albums" ? allAlbum : allGrid.kind === "artists" ? allArtist : allLine
        }
        Component {
            id: allAlbum
            FindSleeve { wall: allView.wall; modelData: parent.row }
        }
        Component {
            id: allArtist
            FindFace { wall: allView.wall; pane: allView.pane; who: parent.row.artist || ""; n: parent.row.count || 0 }
        }
        Component {
            id: allLine
            FindRow {
                wall: allView.wall
                readonly property var r: parent.row
                readonly property string k: allGrid.kind
                width: parent.width - 24
                head: r.title || r.genre || r.name || ""
                glyph: k === "genres" ? "▤" : k === "playlists" ? "♫" : ""
                tint: r.base || Pal.ink46
                art: r.cover || ""
                sub: k === "tracks" ? allView.pane.trackSub(r)
                   : k === "genres" ? allView.wall.countWord(r.count || 0, "album")
                   : allView.wall.countWord(r.tracks || 0, "track")
                onPicked: {
                    if (k === "tracks")
                        allView.pane.openTrack(r)
                    else if (k === "genres")
                        allView.pane.openShelf(r.genre)
                    else
                        allView.pane.openList(r.name)
                }
            }
        }
    }
}
