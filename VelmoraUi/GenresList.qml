import QtQuick
import QtQuick.Controls
import "wallseams.js" as Seams

// The Genres tab as a list: New arrivals, Versions and one row per genre with its count; a tap
// opens that crate's wall. A child of the wall's main area. `wall` is the wall's root (`window`,
// `visible`, `bottomInset`, `genreListModel`, `genreIndexModel`, `crateName`, `searchField`).
ListView {
    id: genresList
    objectName: "genresList"

    required property var wall
    readonly property var window: wall.window

    property bool everShown: false
    visible: genresList.window.libraryTab === "genres" && genresList.window.openPlaylist === ""
             && genresList.window.genresAsList
    onVisibleChanged: if (visible && genresList.wall.visible) everShown = true
    Connections {
        target: genresList.wall
        function onVisibleChanged() { if (genresList.visible && genresList.wall.visible) genresList.everShown = true }
    }
    Component.onCompleted: if (visible && genresList.wall.visible) everShown = true
    width: parent ? parent.width : 0
    y: 88
    height: Math.max(0, (parent ? parent.height : 0) - y - genresList.wall.bottomInset)
    leftMargin: 40
    rightMargin: 40
    topMargin: 10
    bottomMargin: 60
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: visible || everShown ? genresList.wall.genreListModel : null
    ScrollBar.vertical: VeScrollBar {}
    delegate: Item {
        id: gl
        required property string genre
        required property int count
        objectName: "grow-" + genre
        readonly property bool isRecent: genre === ""
        readonly property bool isSeveral: genre === "\u0001versions"
        readonly property bool synthetic: isRecent || isSeveral
        property int unseen: 0
        property int severalN: 0
        width: genresList.width - 80
        height: 52
        function refresh() {
            if (isRecent)
                unseen = genresList.wall.genreIndexModel.arrivalsSince(Number(library.uiVar("newArrivalsSeen", 0)) || 0)
            else if (isSeveral)
                severalN = genresList.wall.genreIndexModel.severalCount()
        }
        Component.onCompleted: refresh()
        Connections {
            target: library
            function onShelvesChanged() { gl.refresh() }
        }
        Rectangle { anchors.fill: parent; radius: 6; color: glHov.hovered ? Pal.ink40 : "transparent" }
        Text {
            x: 14
            width: Math.max(0, glRight.x - 16 - x)
            anchors.verticalCenter: parent.verticalCenter
            text: genresList.wall.crateName(gl.genre)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: gl.synthetic || glHov.hovered ? genresList.window.gold : genresList.window.parchment
            font.family: genresList.window.body
            font.pixelSize: Sz.t16
        }
        Text {
            id: glRight
            objectName: "glRight"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: gl.isRecent ? (gl.unseen > 0 ? "JUST IN" : "")
                : gl.isSeveral ? (gl.severalN > 0 ? String(gl.severalN) : "")
                : String(gl.count)
            textFormat: Text.PlainText
            color: gl.isRecent ? genresList.window.gold : genresList.window.dim
            font.family: genresList.window.body
            font.pixelSize: gl.isRecent ? Sz.t12 : Sz.t13
            font.letterSpacing: gl.isRecent ? 2 : 0
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Pal.ink40; opacity: 0.6 }
        HoverHandler { id: glHov; cursorShape: Qt.PointingHandCursor }
        TapHandler {
            onTapped: {
                var w = genresList.window
                Seams.holdPresses(w)
                var recent = gl.isRecent
                var several = gl.isSeveral
                var g = gl.genre
                genresList.wall.searchField.focus = false
                w.artistFilter = ""
                w.shelfFilter = recent || several ? "" : g
                if (recent) {
                    library.setUiVar("newArrivalsSeen", Date.now())
                    w.recentWall = true
                }
                w.severalWall = several
                w.libraryTab = "albums"
            }
        }
    }
}
