import QtQuick
import Qt5Compat.GraphicalEffects

// An artist among the search results: photograph, fan of sleeves or monogram, in a circle. `pane`
// is the grouped results pane (`openArtist`); `wall` is the wall's root (`window`, `faceTick` and
// the name helpers).
Item {
    id: ff

    required property var wall
    required property var pane
    readonly property var window: wall.window

    property string who: ""
    property int n: 0
    objectName: "fface-" + who
    width: 120
    height: 150
    readonly property string faceUrl: ff.wall.faceTick >= 0 ? ff.wall.faceOf(who) : ""
    readonly property var crate: faceUrl === "" && ff.wall.faceTick >= 0 ? ff.wall.crateOf(who) : []
    Item {
        id: ffDisc
        y: 8
        width: 88
        height: 88
        anchors.horizontalCenter: parent.horizontalCenter
        Rectangle { id: ffMask; anchors.fill: parent; radius: width / 2; visible: false; layer.enabled: true }
        Item {
            id: ffContent
            anchors.fill: parent
            visible: false
            layer.enabled: true
            Rectangle {
                readonly property int h: ff.wall.nameHue(ff.who)
                anchors.fill: parent
                color: ff.crate.length > 0 ? Pal.ink40 : Qt.hsla(h / 360, 0.22, 0.17, 1)
            }
            CrateFan { crate: ff.crate; side: 88 }
            Text {
                anchors.centerIn: parent
                visible: ffImg.status !== Image.Ready && ff.crate.length === 0
                text: ff.wall.initialOf(ff.who)
                textFormat: Text.PlainText
                color: Pal.paper07
                font.family: ff.window.body
                font.pixelSize: Sz.t26
            }
            Image {
                id: ffImg
                anchors.fill: parent
                source: ff.faceUrl
                sourceSize: Qt.size(176, 176)
                fillMode: Image.PreserveAspectCrop
                verticalAlignment: Image.AlignTop
                asynchronous: true
                cache: true
            }
        }
        OpacityMask { anchors.fill: parent; source: ffContent; maskSource: ffMask }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: ffHov.hovered ? 1.5 : 0
            border.color: ff.window.gold
        }
    }
    Text {
        y: 104
        x: 4
        width: 112
        horizontalAlignment: Text.AlignHCenter
        text: ff.who
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: ffHov.hovered ? ff.window.gold : ff.window.parchment
        font.family: ff.window.body
        font.pixelSize: Sz.t14
    }
    Text {
        objectName: "ffCount"
        y: 124
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: ff.n === 0 ? "composer" : ff.n + (ff.n === 1 ? " album" : " albums")
        textFormat: Text.PlainText
        color: ff.window.dim
        font.family: ff.window.body
        font.pixelSize: Sz.t12
    }
    HoverHandler { id: ffHov; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: ff.pane.openArtist(ff.who) }
}
