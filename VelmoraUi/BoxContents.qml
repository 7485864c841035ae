import QtQuick
import QtQuick.Controls
import "tracklist.js" as Tl

// The CDs of a box of different albums, shown under its fold on the page of one of them: each opens,
// plays from its start or leads to the same album outside the box; under them, whether the wall
// shows them apart.
Column {
    id: boxGrid
    required property var window
    required property var versionsInfo
    readonly property var box: versionsInfo.box
    readonly property bool apart: !!versionsInfo.data && versionsInfo.data.cdsApart === true

    spacing: 10
    bottomPadding: 22

    // The page measures its scroll to the fold at once, before the next frame would lay this out.
    function layoutNow() {
        boxFlow.forceLayout()
        forceLayout()
    }

    Flow {
        id: boxFlow
        objectName: "boxFlow"
        width: parent.width
        spacing: 8
        readonly property int cols: Tl.boxCols(width)
        readonly property real tileW: Tl.boxTileW(width)
        Repeater {
            model: boxGrid.box && boxGrid.box.cds ? boxGrid.box.cds : []
            Rectangle {
                id: cdTile
                required property var modelData
                required property int index
                readonly property bool here: modelData.here === true
                objectName: "cdTile-" + index
                width: boxFlow.tileW
                height: 54
                radius: 8
                color: here || tileHover.hovered ? Pal.ink25 : Pal.ink20
                border.width: 1
                border.color: here ? boxGrid.window.gold : Pal.ink33
                HoverHandler { id: tileHover; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    // The play button and the link see the same tap; they have it.
                    onTapped: {
                        if (playHover.hovered || (cdTile.modelData.alsoOwn === true && ownHover.hovered))
                            return
                        var a = library.albumByDir(cdTile.modelData.dir)
                        if (a && a.title !== undefined && !cdTile.here)
                            boxGrid.window.openAlbum(a)
                    }
                }
                Text {
                    x: 8
                    width: 34
                    anchors.verticalCenter: parent.verticalCenter
                    text: "CD " + cdTile.modelData.n + (cdTile.modelData.last ? "–" + cdTile.modelData.last : "")
                    textFormat: Text.PlainText
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 7
                    color: boxGrid.window.dim
                    font.family: boxGrid.window.mono
                    font.pixelSize: Sz.t9
                }
                Image {
                    x: 44
                    width: 40
                    height: 40
                    anchors.verticalCenter: parent.verticalCenter
                    source: cdTile.modelData.cover || ""
                    sourceSize.width: 80
                    sourceSize.height: 80
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                    onStatusChanged: if (status === Image.Error) library.coverUnreadable(String(source))
                }
                Column {
                    x: 94
                    width: parent.width - 94 - 40
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "cdTitle"
                        width: parent.width
                        text: cdTile.modelData.title || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: boxGrid.window.parchment
                        font.family: boxGrid.window.body
                        font.pixelSize: Sz.t13
                    }
                    Text {
                        objectName: "cdOwn"
                        visible: cdTile.modelData.alsoOwn === true
                        text: "also on its own ›"
                        textFormat: Text.PlainText
                        color: ownHover.hovered ? Pal.shine01 : boxGrid.window.gold
                        font.family: boxGrid.window.body
                        font.pixelSize: Sz.t11
                        HoverHandler { id: ownHover; cursorShape: Qt.PointingHandCursor }
                        TapHandler {
                            onTapped: {
                                var a = library.albumByDir(cdTile.modelData.ownDir)
                                if (a && a.title !== undefined)
                                    boxGrid.window.openAlbumShowing(a, true)
                            }
                        }
                    }
                    Text {
                        visible: cdTile.modelData.alsoOwn !== true && text !== ""
                        text: cdTile.modelData.year ? String(cdTile.modelData.year) : ""
                        textFormat: Text.PlainText
                        color: boxGrid.window.dim
                        font.family: boxGrid.window.body
                        font.pixelSize: Sz.t11
                    }
                }
                Rectangle {
                    objectName: "cdPlay"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    radius: 12
                    color: playHover.hovered ? boxGrid.window.gold : Pal.ink33
                    Text {
                        anchors.centerIn: parent
                        text: "▶"
                        textFormat: Text.PlainText
                        color: playHover.hovered ? Pal.ink17 : boxGrid.window.gold
                        font.pixelSize: Sz.t9
                    }
                    HoverHandler { id: playHover; cursorShape: Qt.PointingHandCursor }
                    ToolTip.visible: playHover.hovered
                    ToolTip.text: "Play this CD"
                    TapHandler {
                        onTapped: {
                            var a = library.albumByDir(cdTile.modelData.dir)
                            if (!a || a.title === undefined)
                                return
                            // Opening the CD rebuilds this row and this tile with it.
                            var win = boxGrid.window
                            win.openAlbum(a)
                            win.playTrack(0)
                        }
                    }
                }
            }
        }
    }
    Text {
        objectName: "apartLine"
        width: parent.width
        text: boxGrid.apart ? "Each CD has its own tile on the wall · Gather into the box again ›"
                            : "Show the CDs separately on the wall ›"
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: apartHover.hovered ? boxGrid.window.gold : boxGrid.window.dim
        font.family: boxGrid.window.body
        font.pixelSize: Sz.t13
        HoverHandler { id: apartHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: library.setCdsApart(boxGrid.window.npPath, !boxGrid.apart) }
    }
}
