import QtQuick

// The context row under the top bar: the way back from an artist or a shelf, and what a scoped
// search found. `wall` is the wall's root (`window`, `onAlbums`, `lineMode`, `artistWall`,
// `searchField`, `shelfIndexModel`, `trackResultsModel`, `leaveScope`); `barBottom` is the top
// bar's bottom.
Row {
    id: contextRow
    objectName: "contextRow"

    required property var wall
    readonly property var window: wall.window
    property real barBottom: 0

    z: 40
    x: 40
    y: contextRow.barBottom + 14
    spacing: 10
    visible: contextRow.window.openPlaylist === "" && contextRow.wall.onAlbums && !contextRow.wall.lineMode
             && (contextTxt.text !== "" || contextRow.wall.artistWall)
    Text {
        id: contextBack
        objectName: "contextBack"
        anchors.verticalCenter: parent.verticalCenter
        visible: contextRow.window.artistFilter !== "" || contextRow.window.shelfFilter !== ""
        text: "‹"
        textFormat: Text.PlainText
        color: ctxBackHov.hovered ? contextRow.window.gold : contextRow.window.parchment
        font.pixelSize: Sz.t38
        Rectangle {
            z: -1
            anchors.centerIn: parent
            width: 56
            height: 56
            radius: 28
            color: ctxBackHov.hovered ? Pal.ink40 : "transparent"
        }
        Item {
            anchors.fill: parent
            anchors.margins: -16
            HoverHandler { id: ctxBackHov; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    contextRow.wall.searchField.focus = false
                    contextRow.wall.leaveScope()
                }
            }
        }
    }
    Text {
        id: contextTxt
        objectName: "contextTxt"
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        color: contextRow.window.dim
        font.family: contextRow.window.body
        font.pixelSize: Sz.t14
        text: {
            var w = contextRow.window
            if (w.searchQuery === "")
                return ""
            var scope = w.shelfFilter !== "" ? " in " + w.shelfFilter
                      : w.artistFilter !== "" ? " by " + w.artistFilter : ""
            var albums = contextRow.wall.shelfIndexModel.totalCount
            var tracks = contextRow.wall.trackResultsModel.count
            if (albums > 0 || tracks > 0) {
                var t = "Results for “" + contextRow.wall.searchField.text + "”" + scope + "    ·    " + albums
                        + (albums === 1 ? " album" : " albums")
                if (tracks > 0)
                    t += "    ·    " + tracks + (tracks >= 30 ? "+" : "") + (tracks === 1 ? " track" : " tracks")
                return t
            }
            return "No results for “" + contextRow.wall.searchField.text + "”" + scope
        }
    }
}
