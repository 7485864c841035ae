import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// The Artists tab as faces: a round photograph, a fan of sleeves or a monogram per artist, with the
// name under it; a tap opens the artist's wall. A child of the wall's main area. `wall` is the
// wall's root (`window`, `visible`, `zoneTop`, `bottomInset`, `artistIndexModel`, `openArtistWall`
// and the name helpers). Its `faceTick` counts the library's new faces for every view.
GridView {
    id: artistsGrid
    objectName: "artistsGrid"

    required property var wall
    readonly property var window: wall.window

    readonly property int face: Math.round(132 * artistsGrid.window.coverScale)
    readonly property int cols: Math.max(2, Math.floor((width - 80) / (face + 58)))
    property bool everShown: false
    property int faceTick: 0
    visible: (artistsGrid.window.libraryTab === "artists" || artistsGrid.window.libraryTab === "composers")
             && artistsGrid.window.openPlaylist === "" && !artistsGrid.window.artistsAsList
    onVisibleChanged: if (visible && artistsGrid.wall.visible) everShown = true
    Connections {
        target: artistsGrid.wall
        function onVisibleChanged() { if (artistsGrid.visible && artistsGrid.wall.visible) artistsGrid.everShown = true }
    }
    // The faces of every view ask again when the library brings photographs or crates.
    Connections {
        target: library
        ignoreUnknownSignals: true
        function onFacesReady(tag) {
            if (tag === ":artists")
                artistsGrid.faceTick += 1
        }
    }
    Component.onCompleted: if (visible && artistsGrid.wall.visible) everShown = true
    x: 0
    width: parent ? parent.width : 0
    y: artistsGrid.wall.zoneTop
    height: Math.max(0, (parent ? parent.height : 0) - y - artistsGrid.wall.bottomInset)
    leftMargin: 40
    rightMargin: 40
    topMargin: 10
    bottomMargin: 60
    cellWidth: Math.floor((width - 80) / cols)
    cellHeight: face + 74
    cacheBuffer: 2 * cellHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    model: visible || everShown ? artistsGrid.wall.artistIndexModel : null
    ScrollBar.vertical: VeScrollBar {}
    Timer {
        interval: 2500
        repeat: true
        running: artistsGrid.visible && artistsGrid.wall.visible
        onTriggered: artistsGrid.wall.fetchFaces()
    }
    delegate: Item {
        id: ac
        required property string name
        required property int albCount
        required property bool composerWord
        objectName: "face-" + name
        width: artistsGrid.cellWidth
        height: artistsGrid.cellHeight
        readonly property string faceUrl: artistsGrid.faceTick >= 0 ? artistsGrid.wall.faceOf(name) : ""
        readonly property var crate: faceUrl === "" && artistsGrid.faceTick >= 0 ? artistsGrid.wall.crateOf(name) : []
        Item {
            id: disc
            width: artistsGrid.face
            height: artistsGrid.face
            anchors.horizontalCenter: parent.horizontalCenter
            scale: acHov.hovered ? 1.04 : 1.0
            Behavior on scale { NumberAnimation { duration: Sz.brisk; easing.type: Easing.OutCubic } }
            Item {
                id: acContent
                anchors.fill: parent
                visible: false
                layer.enabled: true
                Rectangle {
                    anchors.fill: parent
                    color: ac.crate.length > 0 ? Pal.ink40 : Qt.hsla(artistsGrid.wall.nameHue(ac.name) / 360, 0.22, 0.17, 1)
                }
                Text {
                    anchors.centerIn: parent
                    visible: acImg.status !== Image.Ready && ac.crate.length === 0
                    text: artistsGrid.wall.initialOf(ac.name)
                    textFormat: Text.PlainText
                    color: Pal.paper07
                    font.family: artistsGrid.window.body
                    font.pixelSize: Sz.t56
                }
                Image {
                    id: acImg
                    anchors.fill: parent
                    source: ac.faceUrl
                    sourceSize: Qt.size(264, 264)
                    fillMode: Image.PreserveAspectCrop
                    verticalAlignment: Image.AlignTop
                    asynchronous: true
                    cache: true
                }
                CrateFan { crate: ac.crate; side: artistsGrid.face }
            }
            Rectangle { id: acMask; anchors.fill: parent; radius: width / 2; visible: false; layer.enabled: true }
            OpacityMask { anchors.fill: parent; source: acContent; maskSource: acMask }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: acHov.hovered ? 1.5 : 0
                border.color: artistsGrid.window.gold
            }
        }
        Text {
            id: acName
            y: disc.height + 12
            x: 8
            width: parent.width - 16
            horizontalAlignment: Text.AlignHCenter
            text: ac.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: acHov.hovered ? artistsGrid.window.gold : artistsGrid.window.parchment
            font.family: artistsGrid.window.body
            font.pixelSize: Sz.t15
        }
        Text {
            y: disc.height + 12 + Sz.t15 + 8
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: ac.composerWord && artistsGrid.window.libraryTab !== "composers"
            text: "composer"
            textFormat: Text.PlainText
            color: artistsGrid.window.dim
            font.family: artistsGrid.window.body
            font.italic: true
            font.pixelSize: Sz.t12
        }
        HoverHandler { id: acHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: artistsGrid.wall.openArtistWall(ac.name) }
    }
}
