import QtQuick

// The genre line under the top bar in line mode: "new arrivals", "versions" and one word per genre
// shelf, its page arrows and wheel, and the back control at its left. It fills the wall's main area
// and places its parts below `barBottom`, the top bar's bottom. `wall` is the wall's root
// (`window`, `lineMode`, `findReturn`, `genreIndexModel`, `searchField`, `backToResults`,
// `toCrates`).
Item {
    id: lineZone

    required property var wall
    readonly property var window: wall.window
    property real barBottom: 0

    anchors.fill: parent

    ListView {
        id: genreLine
        objectName: "genreLine"
        z: 40
        visible: lineZone.wall.lineMode
        y: lineZone.barBottom + 12
        height: 30
        width: Math.max(0, Math.min(contentWidth, lineZone.wall.width - 300))
        x: Math.round((lineZone.width - width) / 2)
        orientation: ListView.Horizontal
        spacing: 28
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: lineZone.wall.genreIndexModel
        property bool glide: false
        Behavior on contentX {
            enabled: genreLine.glide
            NumberAnimation { duration: 260; easing.type: Easing.OutCubic }
        }
        Timer { id: glideOff; interval: 300; onTriggered: genreLine.glide = false }
        readonly property real lastX: originX + Math.max(0, contentWidth - width)
        header: Row {
            spacing: 28
            width: implicitWidth + 28
            LineWord {
                wall: lineZone.wall
                objectName: "lineRecent"
                label: "new arrivals"
                on: lineZone.window.shelfFilter === "" && !lineZone.window.severalWall
                onClicked: {
                    var w = lineZone.window
                    w.severalWall = false
                    w.shelfFilter = ""
                    w.recentWall = true
                }
            }
            LineWord {
                wall: lineZone.wall
                objectName: "lineSeveral"
                label: "versions"
                on: lineZone.window.shelfFilter === "" && lineZone.window.severalWall
                onClicked: {
                    var w = lineZone.window
                    w.shelfFilter = ""
                    w.recentWall = false
                    w.severalWall = true
                }
            }
        }
        delegate: LineWord {
            wall: lineZone.wall
            required property string genre
            required property int count
            objectName: "line-" + genre
            label: genre.toLowerCase()
            on: lineZone.window.shelfFilter === genre
            onClicked: {
                var w = lineZone.window
                var g = genre
                w.severalWall = false
                w.shelfFilter = g
            }
        }
        function showCurrent() {
            if (!visible)
                return
            var w = lineZone.window
            if (w.shelfFilter === "") {
                contentX = originX
                return
            }
            var i = lineZone.wall.genreIndexModel.indexOfGenre(w.shelfFilter)
            if (i >= 0)
                positionViewAtIndex(i, ListView.Center)
        }
        function page(dir) {
            glide = true
            contentX = Math.max(originX, Math.min(lastX, contentX + dir * 0.6 * width))
            glideOff.restart()
        }
        onVisibleChanged: Qt.callLater(genreLine.showCurrent)
        onCountChanged: Qt.callLater(genreLine.showCurrent)
        Connections {
            target: lineZone.window
            function onShelfFilterChanged() { Qt.callLater(genreLine.showCurrent) }
        }
    }
    MouseArea {
        objectName: "genreLineWheel"
        anchors.fill: genreLine
        z: 40
        visible: genreLine.visible
        acceptedButtons: Qt.NoButton
        onWheel: function(wheel) {
            var d = lineZone.window.wheelPx(wheel, true)
            genreLine.contentX = Math.max(genreLine.originX, Math.min(genreLine.lastX, genreLine.contentX - d))
            wheel.accepted = true
        }
    }
    Repeater {
        model: [-1, 1]
        delegate: Text {
            required property int modelData
            objectName: modelData < 0 ? "lineLeft" : "lineRight"
            z: 41
            visible: genreLine.visible && (modelData < 0 ? genreLine.contentX > genreLine.originX + 2
                                                         : genreLine.contentX < genreLine.lastX - 2)
            x: modelData < 0 ? genreLine.x - 26 : genreLine.x + genreLine.width + 12
            y: genreLine.y + 4
            text: modelData < 0 ? "◂" : "▸"
            textFormat: Text.PlainText
            color: arrowHov.hovered ? lineZone.window.gold : lineZone.window.dim
            font.pixelSize: Sz.t15
            Rectangle {
                z: -1
                anchors.centerIn: parent
                width: 36
                height: 36
                radius: 18
                color: arrowHov.hovered ? Pal.ink40 : "transparent"
            }
            Item {
                anchors.fill: parent
                anchors.margins: -12
                HoverHandler { id: arrowHov; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: genreLine.page(parent.parent.modelData) }
            }
        }
    }
    Text {
        id: lineBack
        objectName: "lineBack"
        z: 41
        visible: lineZone.wall.lineMode
        x: 40
        y: lineZone.barBottom + (lineZone.wall.findReturn !== "" ? 10 : 15)
        text: lineZone.wall.findReturn !== "" ? "‹" : "‹  Genres"
        textFormat: Text.PlainText
        color: lineBackHov.hovered ? lineZone.window.gold : lineZone.window.parchment
        font.family: lineZone.window.body
        font.pixelSize: lineZone.wall.findReturn !== "" ? Sz.t26 : Sz.t15
        Rectangle {
            z: -1
            anchors.centerIn: parent
            width: 44
            height: 44
            radius: 22
            color: lineBackHov.hovered ? Pal.ink40 : "transparent"
        }
        Item {
            anchors.fill: parent
            anchors.margins: -16
            HoverHandler { id: lineBackHov; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    lineZone.wall.searchField.focus = false
                    if (lineZone.wall.findReturn !== "")
                        lineZone.wall.backToResults()
                    else
                        lineZone.wall.toCrates()
                }
            }
        }
    }
}
