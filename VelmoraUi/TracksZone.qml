import QtQuick
import QtQuick.Controls
import "wallseams.js" as Seams

// The tracks zone of a search inside one artist: up to five rows of matching tracks above the
// shelves, each opening its album's record page on that track. A child of the wall's main area.
// `wall` is the wall's root (`window`, `onAlbums`, `zoneTop`, `trackResultsModel`, `cropX`,
// `coverFailed`); `shelves` is the shelves list, which takes the wheel when the zone has nothing
// to scroll.
Item {
    id: tracksZone
    objectName: "tracksZone"

    required property var wall
    readonly property var window: wall.window
    property var shelves: null

    readonly property int rowH: 52
    readonly property bool shown: tracksZone.wall.onAlbums && tracksZone.window.openPlaylist === ""
                                  && tracksZone.window.shelfFilter === "" && tracksZone.window.searchQuery !== ""
                                  && tracksZone.wall.trackResultsModel.count > 0
    visible: shown
    y: tracksZone.wall.zoneTop
    width: parent ? parent.width : 0
    height: shown ? Math.min(Math.min(tracksZone.wall.trackResultsModel.count, 5) * rowH + 30, 0.34 * (parent ? parent.height : 0)) : 0
    Behavior on height {
        enabled: tracksZone.shown
        NumberAnimation { duration: Sz.quick; easing.type: Easing.OutCubic }
    }
    Text {
        id: tracksLabel
        x: 40
        y: 4
        text: "Tracks"
        textFormat: Text.PlainText
        color: tracksZone.window.gold
        font.family: tracksZone.window.body
        font.pixelSize: Sz.t13
        font.letterSpacing: 2
    }
    ListView {
        id: tracksList
        objectName: "tracksList"
        x: 40
        width: tracksZone.width - 80
        y: tracksLabel.y + tracksLabel.height + 6
        height: Math.max(0, tracksZone.height - y)
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        model: tracksZone.wall.trackResultsModel
        ScrollBar.vertical: VeScrollBar {}
        delegate: Item {
            id: trow
            required property string track
            required property string albumTitle
            required property string artist
            required property string cover
            required property int trackIndex
            required property var album
            objectName: "trow-" + track
            width: tracksList.width
            height: tracksZone.rowH
            Rectangle {
                width: parent.width - 2
                height: parent.height
                radius: 5
                color: trHov.hovered ? Pal.ink15 : "transparent"
            }
            Row {
                x: 6
                width: parent.width - 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Rectangle {
                    width: 40
                    height: 40
                    radius: 3
                    clip: true
                    color: trow.album && trow.album.base ? trow.album.base : Pal.ink30
                    Image {
                        anchors.fill: parent
                        visible: trow.cover !== "" && status === Image.Ready
                        source: trow.cover
                        asynchronous: true
                        sourceSize: Qt.size(80, 80)
                        fillMode: Image.PreserveAspectCrop
                        horizontalAlignment: tracksZone.wall.cropX(this)
                        onStatusChanged: if (status === Image.Error) tracksZone.wall.coverFailed(source)
                    }
                }
                Column {
                    width: parent.width - 52
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: trow.track
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: tracksZone.window.parchment
                        font.family: tracksZone.window.body
                        font.pixelSize: Sz.t15
                    }
                    Text {
                        width: parent.width
                        text: trow.albumTitle + " - " + trow.artist
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: tracksZone.window.dim
                        font.family: tracksZone.window.body
                        font.pixelSize: Sz.t12
                    }
                }
            }
            HoverHandler { id: trHov }
            TapHandler {
                onTapped: {
                    Seams.holdPresses(tracksZone.window)
                    tracksZone.window.openAlbum(trow.album, trow.trackIndex)
                }
            }
        }
    }
    MouseArea {
        anchors.fill: tracksList
        acceptedButtons: Qt.NoButton
        onWheel: function(wheel) {
            var dy = tracksZone.window.wheelPx(wheel, false)
            var over = Math.max(0, tracksList.contentHeight - tracksList.height)
            if (over <= 0) {
                tracksZone.shelves.wheelBy(dy)
            } else {
                tracksList.contentY = Math.max(0, Math.min(over, tracksList.contentY - dy))
            }
            wheel.accepted = true
        }
    }
}
