import QtQuick
import "tracklist.js" as Tl

// Where else this record's music is heard: under a track, the other performances of its part; in
// the fold of other albums, the records that hold its works. Its loader says which with perfMode.
Column {
    id: worksPanel
    required property var page
    readonly property var window: page.window
    readonly property var wi: page.worksInfo
    readonly property bool perfMode: !!parent && parent.perfMode === true
    readonly property var perfs: wi ? wi.perfs : null
    readonly property var head: perfs && perfs.head ? perfs.head : ({})
    readonly property var rows: !wi ? [] : perfMode ? (perfs && perfs.rows ? perfs.rows : []) : (wi.others || [])

    width: parent ? parent.width : 0
    spacing: 4
    bottomPadding: 22
    function layoutNow() { forceLayout() }

    Text {
        objectName: "perfsHead"
        visible: worksPanel.perfMode && worksPanel.perfs !== null
        width: parent.width
        text: (worksPanel.head.movement || "") + (worksPanel.head.work ? "  ·  " + worksPanel.head.work : "")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: worksPanel.window.parchment
        font.family: worksPanel.window.body
        font.pixelSize: Sz.t15
    }
    Text {
        objectName: "perfsCount"
        visible: worksPanel.perfMode
        width: parent.width
        bottomPadding: 6
        text: worksPanel.perfs === null ? "LOADING…"
                                        : Tl.perfCount(worksPanel.rows, function(s) { return worksPanel.wi.timeOf(s) })
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: worksPanel.window.dim
        font.family: worksPanel.window.mono
        font.pixelSize: Sz.t12
        font.letterSpacing: 3
    }
    Repeater {
        model: worksPanel.rows
        Rectangle {
            id: wrow
            required property var modelData
            required property int index
            objectName: "worksRow-" + index
            width: worksPanel.width
            height: 56
            radius: 6
            color: wHover.hovered ? Pal.ink14 : "transparent"
            HoverHandler { id: wHover; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    // Opening another record rebuilds this list: take what the play needs first.
                    var win = worksPanel.window
                    var a = wrow.modelData.a
                    if (!worksPanel.perfMode) {
                        win.openAlbum(a)
                        return
                    }
                    if (wrow.modelData.here === true)
                        return
                    var at = Number(wrow.modelData.index)
                    win.openAlbum(a)
                    win.playTrack(at)
                }
            }
            Image {
                x: 12
                width: 44
                height: 44
                anchors.verticalCenter: parent.verticalCenter
                source: wrow.modelData.cover || ""
                sourceSize.width: 88
                sourceSize.height: 88
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: true
                onStatusChanged: if (status === Image.Error) library.coverUnreadable(String(source))
            }
            Column {
                x: 70
                width: parent.width - 70 - 160
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "worksArtist"
                    width: parent.width
                    text: wrow.modelData.artist || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: wrow.modelData.here === true ? worksPanel.window.gold : worksPanel.window.parchment
                    font.family: worksPanel.window.body
                    font.pixelSize: Sz.t15
                }
                Text {
                    objectName: "worksTitle"
                    width: parent.width
                    text: (wrow.modelData.title || "") + (Number(wrow.modelData.year) > 0 ? " · " + wrow.modelData.year : "")
                          + (wrow.modelData.here === true ? " · playing" : "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: worksPanel.window.dim
                    font.family: worksPanel.window.body
                    font.pixelSize: Sz.t13
                }
            }
            Text {
                objectName: "worksHow"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: worksPanel.perfMode ? worksPanel.wi.timeOf(wrow.modelData.secs) : worksPanel.wi.howOf(wrow.modelData)
                textFormat: Text.PlainText
                color: !worksPanel.perfMode && wrow.modelData.complete === true ? worksPanel.window.gold : worksPanel.window.dim
                font.family: worksPanel.perfMode ? worksPanel.window.mono : worksPanel.window.body
                font.pixelSize: Sz.t13
            }
        }
    }
}
