import QtQuick

// The column of places at the window's left: Playing, Genres, Artists, Playlists and Settings.
Rectangle {
    id: rail
    required property var window
    width: Sz.railWidth
    color: Pal.ink01

    readonly property string active: window.screen === "nowplaying" ? "playing"
                                     : window.screen === "settings" ? "settings"
                                     : window.libraryPlaceName.toLowerCase()
    readonly property bool hasRecord: !!((window.npAlbum && window.npAlbum.title) || (window.album && window.album.title))

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Pal.ink40
    }

    component RailItem: Rectangle {
        id: item
        property string label: ""
        property string icon: ""
        property bool on: false
        property bool dimmed: false
        property bool small: false
        signal clicked()
        readonly property color ink: on ? rail.window.gold : dimmed ? Pal.gold03
                                     : hover.hovered ? rail.window.parchment
                                     : small ? rail.window.dim : Pal.paper08
        objectName: "rail-" + label
        width: parent ? parent.width : 0
        height: small ? 42 : 48
        radius: 10
        color: on || (hover.hovered && !dimmed) ? Pal.ink40 : "transparent"
        border.width: on ? 1 : 0
        border.color: Pal.gold10
        onInkChanged: glyph.requestPaint()

        HoverHandler { id: hover; cursorShape: item.dimmed ? Qt.ArrowCursor : Qt.PointingHandCursor }
        TapHandler { onTapped: if (!item.dimmed) item.clicked() }

        Canvas {
            id: glyph
            x: 16
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            onPaint: {
                var c = getContext("2d")
                c.reset()
                c.strokeStyle = item.ink
                c.fillStyle = item.ink
                c.lineWidth = 1.6
                c.lineCap = "round"
                c.lineJoin = "round"
                c.beginPath()
                if (item.icon === "playing") {
                    c.arc(10, 10, 8, 0, Math.PI * 2)
                    c.stroke()
                    c.beginPath()
                    c.moveTo(8.2, 6.4); c.lineTo(13.6, 10); c.lineTo(8.2, 13.6); c.closePath()
                    c.fill()
                } else if (item.icon === "genres") {
                    c.rect(6, 2.5, 11.5, 11.5)
                    c.moveTo(2.5, 6); c.lineTo(2.5, 17.5); c.lineTo(14, 17.5)
                    c.stroke()
                } else if (item.icon === "artists") {
                    c.arc(10, 6.8, 3.6, 0, Math.PI * 2)
                    c.moveTo(3, 18)
                    c.bezierCurveTo(3.6, 13, 6.5, 11.6, 10, 11.6)
                    c.bezierCurveTo(13.5, 11.6, 16.4, 13, 17, 18)
                    c.stroke()
                } else if (item.icon === "playlists") {
                    c.moveTo(3, 5); c.lineTo(13, 5)
                    c.moveTo(3, 9.5); c.lineTo(13, 9.5)
                    c.moveTo(3, 14); c.lineTo(9, 14)
                    c.moveTo(15, 16); c.lineTo(15, 8.5); c.lineTo(18, 9.5)
                    c.stroke()
                    c.beginPath()
                    c.arc(13.4, 16, 1.7, 0, Math.PI * 2)
                    c.fill()
                } else {
                    c.arc(10, 10, 2.8, 0, Math.PI * 2)
                    for (var k = 0; k < 8; ++k) {
                        var a = k * Math.PI / 4
                        c.moveTo(10 + 5.4 * Math.cos(a), 10 + 5.4 * Math.sin(a))
                        c.lineTo(10 + 8 * Math.cos(a), 10 + 8 * Math.sin(a))
                    }
                    c.stroke()
                }
            }
        }
        Text {
            anchors.left: glyph.right
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: item.label
            textFormat: Text.PlainText
            color: item.ink
            font.family: rail.window.body
            font.pixelSize: Sz.rail
        }
    }

    Column {
        anchors.top: parent.top
        anchors.topMargin: 22
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.rightMargin: 15
        spacing: 6
        RailItem { label: "Playing"; icon: "playing"; on: rail.active === "playing"; dimmed: !rail.hasRecord
                   onClicked: rail.window.goPlaying() }
        RailItem { label: "Genres"; icon: "genres"; on: rail.active === "genres"; onClicked: rail.window.goPlace("genres") }
        RailItem { label: "Artists"; icon: "artists"; on: rail.active === "artists"; onClicked: rail.window.goPlace("artists") }
        RailItem { label: "Playlists"; icon: "playlists"; on: rail.active === "playlists"; onClicked: rail.window.goPlaylists() }
    }
    Item {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.rightMargin: 15
        height: 42
        RailItem { label: "Settings"; icon: "settings"; small: true; on: rail.active === "settings"
                   onClicked: rail.window.screen = "settings" }
    }
}
