import QtQuick

// One line of the search results: a small square of cover or glyph, a head line and a sub line.
// `wall` is the wall's root (`window`, `searchField`).
Rectangle {
    id: fr

    required property var wall
    readonly property var window: wall.window

    property string head: ""
    property string sub: ""
    property string glyph: ""
    property color tint: Pal.ink46
    property string art: ""
    signal picked()
    width: parent ? parent.width : 0
    height: 56
    radius: 8
    color: frHov.hovered ? Pal.ink40 : "transparent"
    Rectangle {
        id: frPic
        x: 6
        width: 42
        height: 42
        radius: 4
        anchors.verticalCenter: parent.verticalCenter
        color: fr.glyph !== "" ? Pal.ink40 : fr.tint
        border.width: fr.glyph !== "" ? 1 : 0
        border.color: Pal.gold10
        clip: true
        Text {
            anchors.centerIn: parent
            text: fr.glyph
            textFormat: Text.PlainText
            color: fr.window.gold
            font.pixelSize: Sz.t18
        }
        Image {
            anchors.fill: parent
            source: fr.art
            visible: fr.art !== "" && status === Image.Ready
            sourceSize: Qt.size(84, 84)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: true
        }
    }
    Text {
        x: frPic.x + frPic.width + 14
        width: Math.max(0, fr.width - 10 - x)
        y: 8
        text: fr.head
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: frHov.hovered ? fr.window.gold : fr.window.parchment
        font.family: fr.window.body
        font.pixelSize: Sz.t16
    }
    Text {
        x: frPic.x + frPic.width + 14
        width: Math.max(0, fr.width - 10 - x)
        y: 31
        text: fr.sub
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: fr.window.dim
        font.family: fr.window.body
        font.pixelSize: Sz.t13
    }
    HoverHandler { id: frHov; cursorShape: Qt.PointingHandCursor }
    TapHandler {
        onTapped: {
            fr.wall.searchField.focus = false
            fr.picked()
        }
    }
}
