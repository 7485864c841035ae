import QtQuick
import QtQuick.Controls

// A box set of different records shown as one thing, over the wall: its sleeve on a thick stack,
// its facts, its actions, and the CDs it holds in box order. What is in the box comes from the
// details worker; only the listener's own actions look albums up here.
Rectangle {
    id: page
    objectName: "boxPage"
    required property var window
    required property var box
    property var addOverlay: null
    property var cds: []
    property int discs: 0
    property bool loading: true
    readonly property var missing: missingOf(cds, discs)
    property bool missingOpen: false
    readonly property var menu: boxMenu

    color: Pal.ink05

    // Every number from 1 to total that no folder of the list holds; a folder may hold a range.
    function missingOf(list, total) {
        var held = ({})
        for (var i = 0; i < list.length; ++i) {
            var first = Number(list[i].n)
            var last = list[i].last !== undefined && Number(list[i].last) > first ? Number(list[i].last) : first
            for (var k = first; k <= last; ++k)
                held[k] = true
        }
        var out = []
        for (var m = 1; m <= total; ++m)
            if (!held[m])
                out.push(m)
        return out
    }
    function dirs() {
        return cds.map(function(cd) { return cd.dir })
    }
    function albumOf(dir) {
        var a = library.albumByDir(dir)
        return a && a.title ? a : null
    }
    function playOne(dir) {
        var a = albumOf(dir)
        if (!a)
            return
        var t = window.albumWithTracks(a)
        // The window's npAlbum is the queue's, read-only on the window.
        queue.npAlbum = t
        window.playFrom(t.tracklist, 0, window.albumKey(t))
    }
    function addAll() {
        var tracks = []
        for (var i = 0; i < cds.length; ++i) {
            var a = albumOf(cds[i].dir)
            if (a)
                tracks = tracks.concat(window.enrichAlbum(window.albumWithTracks(a)))
        }
        if (tracks.length > 0)
            addOverlay.openFor(tracks)
    }
    // Entries are counted, not CDs: a folder holding two CDs is one of them.
    function countText(sep) {
        return (cds.length < discs ? cds.length + sep + discs : String(discs))
    }
    function facts() {
        var parts = []
        if (Number(box.year) > 0)
            parts.push(String(box.year))
        if (discs > 0)
            parts.push(countText(" of ") + " CDs")
        return parts.join("  ·  ")
    }

    Component.onCompleted: library.versionsLater(box.path)
    Connections {
        target: library
        function onVersionsReady(dir, v) {
            if (!page.box || dir !== String(page.box.path))
                return
            var b = v && v.box ? v.box : null
            page.cds = b && b.cds ? b.cds : []
            page.discs = b ? (Number(b.discs) !== 0 ? Number(b.discs) : page.cds.length) : 0
            page.loading = false
        }
    }

    // Nothing reaches the wall beneath: no press, no hover, no wheel.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true }
    }

    component BoxPill: Rectangle {
        id: pill
        required property var window
        property string label: ""
        property string tip: ""
        signal clicked()
        height: 34
        radius: 17
        width: pillText.implicitWidth + 30
        color: pillHover.containsMouse ? Pal.ink40 : "transparent"
        border.width: 1
        border.color: pillHover.containsMouse ? window.gold : Pal.ink56
        Text {
            id: pillText
            anchors.centerIn: parent
            text: pill.label
            textFormat: Text.PlainText
            color: pillHover.containsMouse ? pill.window.gold : pill.window.parchment
            font.family: pill.window.body
            font.pixelSize: Sz.t13
        }
        MouseArea {
            id: pillHover
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: pill.clicked()
        }
        ToolTip.visible: pillHover.containsMouse && tip !== ""
        ToolTip.delay: 600
        ToolTip.text: tip
    }

    Flickable {
        id: flick
        objectName: "boxFlick"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: column.height + 60
        ScrollBar.vertical: VeScrollBar {}

        Column {
            id: column
            x: 40
            y: 18
            width: page.width - 80
            spacing: 28

            Text {
                objectName: "boxBack"
                text: "‹  " + (page.box.artist ? page.box.artist : "Back")
                textFormat: Text.PlainText
                color: backHover.containsMouse ? page.window.parchment : page.window.dim
                font.family: page.window.body
                font.pixelSize: Sz.t15
                MouseArea {
                    id: backHover
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.window.boxPage = null
                }
            }

            Flow {
                id: top
                objectName: "boxTop"
                width: column.width
                spacing: 40

                Item {
                    id: sleeve
                    objectName: "boxSleeve"
                    width: Math.min(300, column.width)
                    height: width
                    // The box's thick stack, farthest sheet first.
                    Repeater {
                        model: [12, 8, 4]
                        Rectangle {
                            required property int modelData
                            x: modelData
                            y: -modelData
                            width: sleeve.width
                            height: sleeve.height
                            radius: 4
                            color: Pal.ink56
                            border.width: 1
                            border.color: Pal.ink61
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: page.box.base ? page.box.base : Pal.ink46
                        clip: true
                        Image {
                            objectName: "boxCover"
                            anchors.fill: parent
                            source: page.box.cover ? page.box.cover : ""
                            sourceSize.width: 600
                            sourceSize.height: 600
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            cache: true
                            onStatusChanged: if (status === Image.Error) library.coverUnreadable(String(source))
                        }
                    }
                }

                Column {
                    id: heading
                    width: Math.max(320, column.width - 340)
                    spacing: 10
                    Text {
                        objectName: "boxKicker"
                        text: (page.box.genre ? String(page.box.genre).toUpperCase() + "  ·  " : "") + "BOX"
                        textFormat: Text.PlainText
                        color: page.window.gold
                        font.family: page.window.body
                        font.pixelSize: Sz.t13
                        font.letterSpacing: 3
                    }
                    Text {
                        objectName: "boxTitle"
                        width: heading.width
                        text: page.box.title ? page.box.title : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: page.window.parchment
                        font.family: page.window.body
                        font.pixelSize: Sz.t38
                    }
                    Text {
                        objectName: "boxArtist"
                        width: heading.width
                        text: page.box.artist ? page.box.artist : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: page.window.dim
                        font.family: page.window.body
                        font.pixelSize: Sz.t20
                    }
                    Text {
                        objectName: "boxFacts"
                        text: page.facts()
                        textFormat: Text.PlainText
                        color: page.window.dim
                        font.family: page.window.mono
                        font.pixelSize: Sz.t12
                    }
                    Item { width: 1; height: 6 }
                    Flow {
                        width: heading.width
                        spacing: 10
                        Rectangle {
                            id: playPill
                            objectName: "boxPlay"
                            visible: page.cds.length > 0
                            height: 34
                            radius: 17
                            width: playRow.implicitWidth + 32
                            color: playHover.containsMouse ? Pal.shine01 : page.window.gold
                            Row {
                                id: playRow
                                anchors.centerIn: parent
                                spacing: 8
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "▶"
                                    textFormat: Text.PlainText
                                    color: Pal.ink17
                                    font.pixelSize: Sz.t11
                                }
                                Text {
                                    objectName: "boxPlayText"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Play from CD " + (page.cds.length > 0 ? page.cds[0].n : "")
                                    textFormat: Text.PlainText
                                    color: Pal.ink17
                                    font.family: page.window.body
                                    font.pixelSize: Sz.t13
                                }
                            }
                            MouseArea {
                                id: playHover
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: page.window.playBox(page.dirs(), page.box.path)
                            }
                        }
                        BoxPill {
                            objectName: "boxRadio"
                            window: page.window
                            visible: page.cds.length > 0 && !remote.phoneActive
                            label: "Radio"
                            tip: "A station from your own records, starting from this box"
                            onClicked: page.window.startRadio(page.cds[0].dir, "", 0)
                        }
                        BoxPill {
                            objectName: "boxAdd"
                            window: page.window
                            visible: page.cds.length > 0 && page.addOverlay !== null
                            label: "Add to playlist"
                            tip: "Add every CD of this box"
                            onClicked: page.addAll()
                        }
                        BoxPill {
                            id: moreBtn
                            objectName: "moreBtn"
                            window: page.window
                            label: "⋯"
                            tip: "More"
                            onClicked: boxMenu.popup(moreBtn, 0, moreBtn.height + 4)
                        }
                    }
                }
            }

            BoxPageDiscs {
                width: column.width
                page: page
            }
        }
    }

    VeMenu {
        id: boxMenu
        objectName: "boxMenu"
        VeMenuItem {
            objectName: "boxApart"
            text: "Show the CDs separately"
            onTriggered: {
                library.setCdsApart(page.box.path, true)
                page.window.boxPage = null
            }
        }
        VeMenuItem {
            objectName: "boxFolder"
            text: "Open folder"
            onTriggered: page.window.openFolder(paths.parentOf(String(page.box.path)))
        }
    }
}
