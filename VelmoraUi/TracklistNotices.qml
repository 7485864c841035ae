import QtQuick
import "tracklist.js" as Tl

// After the track rows: the line of a record without a track listing, and the notice of a folder
// that is no longer an album, with the albums that lie inside it now.
Column {
    id: notices
    required property var window
    readonly property var tracks: window.album && window.album.tracklist ? window.album.tracklist : []
    readonly property var gone: window.albumGone
    readonly property var under: gone && gone.under ? gone.under : []

    Text {
        objectName: "noTracks"
        visible: notices.tracks.length === 0 && !notices.gone
        x: 4
        topPadding: 12
        text: "Track listing not available."
        textFormat: Text.PlainText
        color: notices.window.dim
        font.family: notices.window.body
        font.pixelSize: Sz.t14
    }
    Column {
        objectName: "albumGone"
        visible: !!notices.gone
        x: 4
        width: notices.width
        topPadding: 12
        spacing: 6
        Text {
            objectName: "goneHead"
            width: parent.width - 8
            text: Tl.goneHead(notices.under)
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: notices.window.parchment
            font.family: notices.window.body
            font.pixelSize: Sz.t14
        }
        Repeater {
            model: notices.under
            Text {
                id: goneLine
                required property var modelData
                required property int index
                objectName: "goneAlbum-" + index
                width: Math.min(implicitWidth, notices.width - 8)
                text: Tl.goneLine(modelData)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: goneHover.hovered ? notices.window.gold : notices.window.dim
                font.family: notices.window.body
                font.pixelSize: Sz.t14
                HoverHandler { id: goneHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: notices.window.openAlbum(goneLine.modelData) }
            }
        }
    }
}
