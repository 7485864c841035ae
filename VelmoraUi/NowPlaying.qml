import QtQuick
import QtQuick.Controls

// The record page: the record in view, its tracks, and the transport bar at its foot. Sleeves,
// faces, versions and details come with the record page's own work; until then the page lists
// what the library knows.
Item {
    id: page
    required property var window
    readonly property var rec: window.album || ({})
    readonly property var tracks: rec.tracklist || []
    readonly property bool sounding: !!(window.npAlbum && rec.path && window.npAlbum.path === rec.path)

    Column {
        id: head
        x: 40
        y: 28
        width: parent.width - 80
        spacing: 6
        Text {
            objectName: "recordTitle"
            width: parent.width
            text: page.rec.title || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: page.window.parchment
            font.family: page.window.body
            font.pixelSize: Sz.npTitle
        }
        Text {
            width: parent.width
            text: page.rec.artist || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: page.window.gold
            font.family: page.window.body
            font.pixelSize: Sz.t18
        }
    }

    ListView {
        id: list
        objectName: "trackList"
        anchors.top: head.bottom
        anchors.topMargin: 24
        anchors.left: parent.left
        anchors.leftMargin: 40
        anchors.right: parent.right
        anchors.rightMargin: 40
        anchors.bottom: transport.top
        clip: true
        model: page.tracks
        ScrollBar.vertical: VeScrollBar {}
        delegate: Rectangle {
            id: row
            required property var modelData
            required property int index
            readonly property bool playing: page.sounding && page.window.npIndex === index
            width: ListView.view.width
            height: 40
            radius: 6
            color: playing ? Pal.ink40 : hover.hovered ? Pal.ink14 : "transparent"
            HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: page.window.playTrack(row.index) }
            Text {
                x: 12
                width: 36
                anchors.verticalCenter: parent.verticalCenter
                text: row.playing ? "▶" : String(row.index + 1)
                textFormat: Text.PlainText
                color: row.playing ? page.window.gold : page.window.dim
                font.family: page.window.mono
                font.pixelSize: Sz.t13
            }
            Text {
                x: 52
                width: parent.width - 52 - 80
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.playing ? page.window.gold : page.window.parchment
                font.family: page.window.body
                font.pixelSize: Sz.t15
            }
            Text {
                objectName: "addMark"
                anchors.right: parent.right
                anchors.rightMargin: 64
                anchors.verticalCenter: parent.verticalCenter
                visible: hover.hovered
                text: "+"
                textFormat: Text.PlainText
                color: page.window.gold
                font.family: page.window.body
                font.pixelSize: Sz.t18
                TapHandler { onTapped: page.window.openAddOverlay([page.window.enrichTrack(row.modelData, page.rec)]) }
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.time || ""
                textFormat: Text.PlainText
                color: page.window.dim
                font.family: page.window.mono
                font.pixelSize: Sz.t13
            }
        }
    }

    TransportBar {
        id: transport
        window: page.window
        formatInRow: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
