import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// The Artists tab as a list: a small round face, the name, the "composer" word and the album count
// per row; a tap opens the artist's wall. A child of the wall's main area. `wall` is the wall's root
// (`window`, `visible`, `zoneTop`, `bottomInset`, `artistIndexModel`, `openArtistWall` and the name
// helpers).
ListView {
    id: artistsList
    objectName: "artistsList"

    required property var wall
    readonly property var window: wall.window

    property bool everShown: false
    property int faceTick: 0
    visible: (artistsList.window.libraryTab === "artists" || artistsList.window.libraryTab === "composers")
             && artistsList.window.openPlaylist === "" && artistsList.window.artistsAsList
    onVisibleChanged: if (visible && artistsList.wall.visible) everShown = true
    Connections {
        target: artistsList.wall
        function onVisibleChanged() { if (artistsList.visible && artistsList.wall.visible) artistsList.everShown = true }
    }
    Connections {
        target: library
        ignoreUnknownSignals: true
        function onFacesReady(tag) { if (tag === ":artists") artistsList.faceTick += 1 }
    }
    Component.onCompleted: if (visible && artistsList.wall.visible) everShown = true
    width: parent ? parent.width : 0
    y: artistsList.wall.zoneTop
    height: Math.max(0, (parent ? parent.height : 0) - y - artistsList.wall.bottomInset)
    leftMargin: 40
    rightMargin: 40
    topMargin: 6
    bottomMargin: 60
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    model: visible || everShown ? artistsList.wall.artistIndexModel : null
    ScrollBar.vertical: VeScrollBar {}
    Timer {
        interval: 2500
        repeat: true
        running: artistsList.visible && artistsList.wall.visible
        onTriggered: artistsList.wall.fetchFaces()
    }
    delegate: Item {
        id: al
        required property string name
        required property int albCount
        required property bool composerWord
        objectName: "arow-" + name
        width: artistsList.width - 80
        height: 64
        readonly property string faceUrl: artistsList.faceTick >= 0 ? artistsList.wall.faceOf(name) : ""
        Rectangle { anchors.fill: parent; radius: 6; color: alHov.hovered ? Pal.ink40 : "transparent" }
        Item {
            id: alDisc
            x: 10
            width: 44
            height: 44
            anchors.verticalCenter: parent.verticalCenter
            Item {
                id: alContent
                anchors.fill: parent
                visible: false
                layer.enabled: true
                Rectangle { anchors.fill: parent; color: Qt.hsla(artistsList.wall.nameHue(al.name) / 360, 0.22, 0.17, 1) }
                Text {
                    anchors.centerIn: parent
                    visible: alImg.status !== Image.Ready
                    text: artistsList.wall.initialOf(al.name)
                    textFormat: Text.PlainText
                    color: Pal.paper07
                    font.family: artistsList.window.body
                    font.pixelSize: Sz.t18
                }
                Image {
                    id: alImg
                    anchors.fill: parent
                    source: al.faceUrl
                    sourceSize: Qt.size(96, 96)
                    fillMode: Image.PreserveAspectCrop
                    verticalAlignment: Image.AlignTop
                    asynchronous: true
                    cache: true
                }
            }
            Rectangle { id: alMask; anchors.fill: parent; radius: width / 2; visible: false; layer.enabled: true }
            OpacityMask { anchors.fill: parent; source: alContent; maskSource: alMask }
        }
        Text {
            id: alName
            x: alDisc.x + alDisc.width + 16
            width: Math.max(0, alCount.x - 16 - x)
            anchors.verticalCenter: parent.verticalCenter
            readonly property bool withWord: al.composerWord && artistsList.window.libraryTab !== "composers"
            text: al.name + (withWord ? "  " : "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: alHov.hovered ? artistsList.window.gold : artistsList.window.parchment
            font.family: artistsList.window.body
            font.pixelSize: Sz.t16
        }
        Text {
            x: alName.x + Math.min(alName.contentWidth, alName.width) + 4
            anchors.baseline: alName.baseline
            visible: alName.withWord
            text: "composer"
            textFormat: Text.PlainText
            color: artistsList.window.dim
            font.family: artistsList.window.body
            font.italic: true
            font.pixelSize: Sz.t12
        }
        Text {
            id: alCount
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: al.albCount > 0 ? String(al.albCount) : ""
            textFormat: Text.PlainText
            color: artistsList.window.dim
            font.family: artistsList.window.body
            font.pixelSize: Sz.t13
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Pal.ink40; opacity: 0.6 }
        HoverHandler { id: alHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: artistsList.wall.openArtistWall(al.name) }
    }
}
