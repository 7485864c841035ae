import QtQuick
import QtQuick.Controls

// One open playlist: its name and count, the bulk bar of a selection, and its tracks. A plain
// click plays from that row; Ctrl and Shift clicks select rows for removal.
Item {
    id: plView
    objectName: "playlistView"
    required property var window
    property real bottomInset: 0
    property var tracks: []
    anchors.fill: parent
    visible: window.openPlaylist !== ""

    function reload(keepPlace) {
        var y = plFlick.contentY
        tracks = window.openPlaylist !== "" ? window.playlistTracks(window.openPlaylist) : []
        plFlick.contentY = keepPlace ? Math.max(0, Math.min(y, plFlick.contentHeight - plFlick.height)) : 0
    }
    function scrollToNp() {
        var largest = Math.max(0, plFlick.contentHeight - plFlick.height)
        plFlick.contentY = Math.max(0, Math.min(largest, window.npIndex * 52 - plFlick.height * 0.35))
    }

    Connections {
        target: library
        function onPlaylistsChanged() { plView.reload(true) }
    }
    Connections {
        target: plView.window
        function onOpenPlaylistChanged() { plView.reload(false) }
    }
    Component.onCompleted: reload(false)

    Text {
        id: plTitle
        objectName: "plTitle"
        x: 40
        y: 40
        text: plView.window.openPlaylist
        textFormat: Text.PlainText
        color: plView.window.parchment
        font.family: plView.window.body
        font.pixelSize: Sz.t38
        font.weight: Font.Medium
    }
    Text {
        objectName: "plCountLine"
        x: plTitle.x
        y: plTitle.y + plTitle.height + 4
        text: plView.tracks.length + (plView.tracks.length === 1 ? " track" : " tracks")
        textFormat: Text.PlainText
        color: plView.window.dim
        font.family: plView.window.body
        font.pixelSize: Sz.t14
    }

    Row {
        id: bulkBar
        objectName: "bulkBar"
        anchors.right: parent.right
        anchors.rightMargin: 40
        y: 52
        spacing: 16
        visible: plView.window.plSel.length > 0
        Text {
            objectName: "selCount"
            anchors.verticalCenter: parent.verticalCenter
            text: plView.window.plSel.length + " selected"
            textFormat: Text.PlainText
            color: plView.window.dim
            font.family: plView.window.body
            font.pixelSize: Sz.t14
        }
        Rectangle {
            objectName: "bulkRemove"
            anchors.verticalCenter: parent.verticalCenter
            width: removeTxt.implicitWidth + 30
            height: 34
            radius: 17
            border.width: 1
            border.color: Pal.red11
            color: removeHov.hovered ? Pal.red11 : "transparent"
            Text {
                id: removeTxt
                anchors.centerIn: parent
                text: "Remove"
                textFormat: Text.PlainText
                color: removeHov.hovered ? Pal.red20 : Pal.red17
                font.family: plView.window.body
                font.pixelSize: Sz.t14
            }
            HoverHandler { id: removeHov }
            TapHandler { onTapped: plView.window.plSelRemove() }
        }
        Text {
            objectName: "bulkAll"
            anchors.verticalCenter: parent.verticalCenter
            text: "All"
            textFormat: Text.PlainText
            color: allHov.hovered ? plView.window.parchment : plView.window.dim
            font.family: plView.window.body
            font.pixelSize: Sz.t14
            HoverHandler { id: allHov }
            TapHandler { onTapped: plView.window.plSelAll() }
        }
        Text {
            objectName: "bulkClear"
            anchors.verticalCenter: parent.verticalCenter
            text: "Clear"
            textFormat: Text.PlainText
            color: clearHov.hovered ? plView.window.parchment : plView.window.dim
            font.family: plView.window.body
            font.pixelSize: Sz.t14
            HoverHandler { id: clearHov }
            TapHandler { onTapped: plView.window.plSelClear() }
        }
    }

    ListView {
        id: plFlick
        objectName: "plFlick"
        width: parent.width
        y: plTitle.y + plTitle.height + 46
        height: Math.max(0, parent.height - y - plView.bottomInset)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        model: plView.tracks
        footer: Item { width: 1; height: 40 }
        ScrollBar.vertical: VeScrollBar {}
        delegate: Rectangle {
            id: trkRow
            required property var modelData
            required property int index
            objectName: "trk-" + index
            readonly property bool current: plView.window.npKey === "pl:" + plView.window.openPlaylist
                                            && plView.window.npIndex === index
            readonly property bool sounding: current && engine.playing
            readonly property bool selected: plView.window.plSel.indexOf(index) >= 0
            x: 40
            width: plFlick.width - 80
            height: 52
            radius: 6
            color: selected ? Pal.ink36 : trkHov.hovered ? Pal.ink14 : "transparent"
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                onClicked: function(mouse) {
                    var w = plView.window
                    if (mouse.modifiers & Qt.ShiftModifier) {
                        w.plSelRange(trkRow.index)
                    } else if (mouse.modifiers & Qt.ControlModifier) {
                        w.plSelToggle(trkRow.index)
                    } else {
                        w.plSelClear()
                        w.plAnchor = trkRow.index
                        // While a phone holds the output the playlist starts there.
                        if (!(w.phoneOut && remote.phonePlayPlaylist(w.openPlaylist, trkRow.index)))
                            w.playFrom(plView.tracks, trkRow.index, "pl:" + w.openPlaylist)
                    }
                }
            }
            Text {
                id: trkNum
                objectName: "trkNum"
                x: 12
                width: 24
                horizontalAlignment: Text.AlignRight
                anchors.verticalCenter: parent.verticalCenter
                text: trkRow.sounding ? "▶" : String(trkRow.index + 1)
                textFormat: Text.PlainText
                color: trkRow.current ? plView.window.gold : Pal.gold15
                font.family: plView.window.mono
                font.pixelSize: Sz.t12
            }
            Column {
                x: trkNum.x + trkNum.width + 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "trkTitle"
                    text: trkRow.modelData && trkRow.modelData.title ? trkRow.modelData.title : "-"
                    textFormat: Text.PlainText
                    color: trkRow.current ? plView.window.gold : plView.window.parchment
                    font.family: plView.window.body
                    font.pixelSize: Sz.t16
                }
                Text {
                    objectName: "trkLine"
                    text: (trkRow.modelData && trkRow.modelData.artist ? trkRow.modelData.artist : "")
                          + (trkRow.modelData && trkRow.modelData.albumTitle ? "  ·  " + trkRow.modelData.albumTitle : "")
                    textFormat: Text.PlainText
                    color: plView.window.dim
                    font.family: plView.window.body
                    font.pixelSize: Sz.t12
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 16
                Text {
                    objectName: "trkTime"
                    anchors.verticalCenter: parent.verticalCenter
                    text: library.trackClock(trkRow.modelData && trkRow.modelData.time ? String(trkRow.modelData.time) : "")
                    textFormat: Text.PlainText
                    color: plView.window.dim
                    font.family: plView.window.mono
                    font.pixelSize: Sz.t12
                }
                Text {
                    objectName: "trkRemove"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: trkHov.hovered
                    text: "×"
                    textFormat: Text.PlainText
                    color: plView.window.dim
                    font.pixelSize: Sz.t17
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        onClicked: plView.window.plRemove([trkRow.index])
                    }
                }
            }
            HoverHandler { id: trkHov }
        }
    }
    MouseArea {
        anchors.fill: plFlick
        acceptedButtons: Qt.NoButton
        onWheel: function(wheel) {
            var m = Math.max(0, plFlick.contentHeight - plFlick.height)
            plFlick.contentY = Math.max(0, Math.min(m, plFlick.contentY - plView.window.wheelPx(wheel, false)))
            wheel.accepted = true
        }
    }

    Text {
        objectName: "plEmpty"
        x: 40
        y: plFlick.y + 24
        visible: plView.tracks.length === 0
        text: "Empty. Add tracks with the + on a track or album."
        textFormat: Text.PlainText
        color: plView.window.dim
        font.family: plView.window.body
        font.pixelSize: Sz.t15
    }
}
