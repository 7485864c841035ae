import QtQuick
import "wallseams.js" as Seams

// One crate of the Genres tab: the front sleeve whole and up to two more peeking out behind it,
// the crate's name and count on the front sleeve, or the name on a colour of its own when no sleeve
// shows. A tap opens the crate's wall. `wall` is the wall's root (`window`, `searchField`,
// `crateName`, `genreIndexModel`); `grid` gives `tile`, `cellWidth` and `cellHeight`.
Item {
    id: genreCrate

    required property var wall
    required property var grid
    required property string genre
    required property int count
    readonly property var window: wall.window

    readonly property bool isRecent: genre === ""
    readonly property bool isSeveral: genre === "\u0001versions"
    readonly property bool synthetic: isRecent || isSeveral
    readonly property string crateKey: genre
    property int recentN: 0
    property int unseen: 0
    property int severalN: 0
    property var pool: []
    property var bad: []
    readonly property var shown: pool.filter(function(e) { return bad.indexOf(e.cover) < 0 }).slice(0, 4)
    readonly property var four: shown.map(function(e) { return e.cover })
    readonly property int tile: grid.tile

    width: grid.cellWidth
    height: grid.cellHeight

    // The crate's front entries ({path, cover}, front first, at most four), as the library keeps
    // them; empty until its first answer.
    function poolNow() {
        return library.crateFront(crateKey) || []
    }

    function countArrivals() {
        var idx = wall.genreIndexModel
        if (!idx)
            return
        recentN = idx.recentCount(30)
        unseen = idx.arrivalsSince(Number(library.uiVar("newArrivalsSeen", 0)) || 0)
    }

    function spoiled(u) {
        if (u !== "" && bad.indexOf(u) < 0)
            bad = bad.concat([u])
    }

    function takePool() {
        var fresh = poolNow()
        if (JSON.stringify(fresh) !== JSON.stringify(pool))
            pool = fresh
    }

    // The name colour: a hue folded from the key, the same in every run.
    function hueOf(text) {
        var h = 0
        for (var i = 0; i < text.length; ++i)
            h = (h * 31 + text.charCodeAt(i)) % 360
        return h
    }

    Component.onCompleted: {
        pool = poolNow()
        if (isRecent)
            countArrivals()
        else if (isSeveral && wall.genreIndexModel)
            severalN = wall.genreIndexModel.severalCount()
    }

    Connections {
        target: library
        ignoreUnknownSignals: true
        function onShelvesChanged() {
            var fresh = genreCrate.poolNow()
            if (genreCrate.isRecent)
                genreCrate.countArrivals()
            else if (genreCrate.isSeveral && genreCrate.wall.genreIndexModel)
                genreCrate.severalN = genreCrate.wall.genreIndexModel.severalCount()
            if (JSON.stringify(fresh) !== JSON.stringify(genreCrate.pool))
                genreCrate.pool = fresh
        }
        function onCratesChanged() { genreCrate.takePool() }
    }
    Connections {
        target: typeof drives !== "undefined" ? drives : null
        ignoreUnknownSignals: true
        function onFolderBack() {
            if (genreCrate.bad.length > 0)
                genreCrate.bad = []
        }
    }

    HoverHandler { id: gcHov; cursorShape: Qt.PointingHandCursor }

    TapHandler {
        onTapped: {
            var w = genreCrate.window
            Seams.holdPresses(w)
            var recent = genreCrate.isRecent
            var several = genreCrate.isSeveral
            var g = genreCrate.genre
            var key = genreCrate.crateKey
            var dirs = genreCrate.synthetic ? []
                     : genreCrate.shown.slice(0, Math.min(genreCrate.shown.length, 3))
                           .map(function(e) { return e.path }).filter(function(p) { return !!p })
            if (genreCrate.wall.searchField)
                genreCrate.wall.searchField.focus = false
            w.artistFilter = ""
            w.shelfFilter = recent || several ? "" : g
            if (recent) {
                library.setUiVar("newArrivalsSeen", Date.now())
                w.recentWall = true
            }
            w.severalWall = several
            w.cratePins = { key: key, dirs: dirs }
            w.libraryTab = "albums"
        }
    }

    Item {
        id: mosaic
        objectName: "mosaic"
        readonly property int n: Math.min(genreCrate.four.length, 3)
        readonly property real step: n >= 3 ? 0.06 : n === 2 ? 0.08 : 0
        readonly property real side: genreCrate.tile * (1 - step * (n - 1))
        width: genreCrate.tile
        height: genreCrate.tile
        x: Math.round((genreCrate.width - width) / 2)
        scale: gcHov.hovered ? 1.03 : 1.0
        Behavior on scale { NumberAnimation { duration: Sz.brisk; easing.type: Easing.OutCubic } }

        Rectangle {
            objectName: "noSleevePanel"
            anchors.fill: parent
            visible: mosaic.n === 0
            radius: 5
            readonly property real hue: genreCrate.hueOf(genreCrate.genre) / 360
            color: Qt.hsla(hue, 0.45, 0.26, 1)
            border.width: 1
            border.color: Qt.hsla(hue, 0.45, 0.36, 1)
            Text {
                objectName: "panelName"
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                text: genreCrate.wall.crateName(genreCrate.genre)
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Pal.paper07
                font.family: genreCrate.window.body
                font.pixelSize: Sz.t21
            }
        }

        Repeater {
            model: mosaic.n
            delegate: Item {
                objectName: "crateSleeve"
                required property int index
                readonly property int k: mosaic.n - 1 - index
                readonly property string src: genreCrate.four[k] ? genreCrate.four[k] : ""
                width: mosaic.side
                height: mosaic.side
                x: genreCrate.tile * mosaic.step * k
                y: genreCrate.tile * mosaic.step * (mosaic.n - 1 - k)

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -1
                    radius: 5
                    color: Pal.ink17
                }
                Rectangle {
                    id: face
                    anchors.fill: parent
                    radius: 4
                    color: Pal.ink40
                    clip: true
                    Image {
                        objectName: "crateImage"
                        anchors.fill: parent
                        source: parent.parent.src === "" ? "" : "image://thumb/" + encodeURIComponent(parent.parent.src)
                        sourceSize.width: 256
                        sourceSize.height: 256
                        asynchronous: true
                        cache: true
                        fillMode: Image.PreserveAspectCrop
                        horizontalAlignment: status === Image.Ready && implicitHeight > 0
                                             && implicitWidth >= 1.5 * implicitHeight ? Image.AlignRight : Image.AlignHCenter
                        onStatusChanged: {
                            if (status === Image.Error)
                                genreCrate.spoiled(parent.parent.src)
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        color: "black"
                        opacity: parent.parent.k === 0 ? 0 : parent.parent.k === 1 ? 0.32 : 0.52
                    }
                    Rectangle {
                        objectName: "nameBand"
                        visible: parent.parent.k === 0
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: crName.height + 21
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: Pal.veil01 }
                            GradientStop { position: 0.45; color: Pal.veil03 }
                            GradientStop { position: 1.0; color: Pal.veil04 }
                        }
                        Text {
                            id: crName
                            objectName: "crName"
                            x: 7
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 8
                            width: crCount.x - 6 - x
                            text: genreCrate.wall.crateName(genreCrate.genre)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: genreCrate.window.body
                            font.pixelSize: Sz.t15
                            font.weight: Font.Medium
                            color: gcHov.hovered || genreCrate.synthetic ? genreCrate.window.gold : Pal.grey05
                        }
                        Text {
                            id: crCount
                            objectName: "crCount"
                            anchors.right: parent.right
                            anchors.rightMargin: 7
                            anchors.baseline: crName.baseline
                            text: genreCrate.isRecent ? (genreCrate.recentN > 0 ? "+" + genreCrate.window.groupNum(genreCrate.recentN) : "")
                                : genreCrate.isSeveral ? (genreCrate.severalN > 0 ? genreCrate.window.groupNum(genreCrate.severalN) : "")
                                : genreCrate.window.groupNum(genreCrate.count)
                            textFormat: Text.PlainText
                            color: Pal.paper15
                            font.family: genreCrate.window.body
                            font.pixelSize: Sz.t12
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "justIn"
            z: 5
            visible: genreCrate.isRecent && genreCrate.unseen > 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: -9
            height: 18
            width: justIn.implicitWidth + 18
            radius: 2
            color: genreCrate.window.gold
            Text {
                id: justIn
                anchors.centerIn: parent
                text: "JUST IN"
                textFormat: Text.PlainText
                color: Pal.ink40
                font.family: genreCrate.window.body
                font.pixelSize: Sz.t12
                font.letterSpacing: 2.5
            }
        }
    }
}
