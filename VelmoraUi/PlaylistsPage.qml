import QtQuick
import QtQuick.Controls

// The playlists page: one row per playlist, a tap opens it, and under them a line that turns into
// the name field of a new playlist. A child of the wall's main area. `wall` is the wall's root
// (`window`, `bottomInset`).
Flickable {
    id: playlistsPage
    objectName: "playlistsPage"

    required property var wall
    readonly property var window: wall.window

    visible: playlistsPage.window.libraryTab === "playlists" && playlistsPage.window.openPlaylist === ""
    y: 96
    width: parent ? parent.width : 0
    height: Math.max(0, (parent ? parent.height : 0) - y - playlistsPage.wall.bottomInset)
    contentHeight: plCol.height + 60
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    Column {
        id: plCol
        x: 40
        width: Math.min(playlistsPage.width - 80, 560)
        Repeater {
            model: library.playlists
            delegate: Rectangle {
                id: plRow
                required property var modelData
                objectName: "plrow-" + modelData.name
                width: plCol.width
                height: 52
                radius: 8
                color: plrHov.hovered ? Pal.ink40 : "transparent"
                Text {
                    x: 16
                    width: plRow.width - 110
                    anchors.verticalCenter: parent.verticalCenter
                    text: plRow.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: plrHov.hovered ? playlistsPage.window.gold : playlistsPage.window.parchment
                    font.family: playlistsPage.window.body
                    font.pixelSize: Sz.t18
                }
                Text {
                    objectName: "plCount"
                    readonly property int n: plRow.modelData.tracks ? plRow.modelData.tracks.length : 0
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: n + (n === 1 ? " track" : " tracks")
                    textFormat: Text.PlainText
                    color: playlistsPage.window.dim
                    font.family: playlistsPage.window.body
                    font.pixelSize: Sz.t13
                }
                HoverHandler { id: plrHov; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    onTapped: {
                        var w = playlistsPage.window
                        var name = plRow.modelData.name
                        w.shelfFilter = ""
                        w.artistFilter = ""
                        w.searchQuery = ""
                        w.openPlaylist = name
                    }
                }
            }
        }
        Item {
            width: plCol.width
            height: 36
            Text {
                objectName: "newPlaylist"
                x: 22
                anchors.verticalCenter: parent.verticalCenter
                visible: !playlistsPage.window.addingPlaylist
                text: "+ New playlist"
                textFormat: Text.PlainText
                color: newPlHov.hovered ? playlistsPage.window.parchment : playlistsPage.window.dim
                font.family: playlistsPage.window.body
                font.pixelSize: Sz.t14
                HoverHandler { id: newPlHov }
                TapHandler {
                    onTapped: {
                        playlistsPage.window.addingPlaylist = true
                        newPlField.forceActiveFocus()
                    }
                }
            }
            TextField {
                id: newPlField
                objectName: "newPlField"
                x: 18
                width: parent.width - 36
                anchors.verticalCenter: parent.verticalCenter
                visible: playlistsPage.window.addingPlaylist
                placeholderText: "Playlist name…"
                placeholderTextColor: Pal.gold15
                color: playlistsPage.window.parchment
                font.family: playlistsPage.window.body
                font.pixelSize: Sz.t14
                background: Rectangle { color: Pal.ink11; radius: 5; border.width: 1; border.color: playlistsPage.window.gold }
                onAccepted: {
                    var w = playlistsPage.window
                    var t = text.trim()
                    if (t !== "") {
                        library.createPlaylist(t)
                        var kept = t.replace(/[<>]/g, "").substring(0, 200)
                        w.shelfFilter = ""
                        w.artistFilter = ""
                        if (kept !== "")
                            w.openPlaylist = kept
                    }
                    text = ""
                    w.addingPlaylist = false
                    focus = false
                }
                Keys.onEscapePressed: {
                    text = ""
                    playlistsPage.window.addingPlaylist = false
                    focus = false
                }
                VeFieldMenu { field: newPlField }
            }
        }
    }
}
