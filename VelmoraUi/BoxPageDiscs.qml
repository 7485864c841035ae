import QtQuick
import QtQuick.Controls

// "IN THIS BOX": the CDs present, in box order, each playable alone or opened as a record; the
// missing ones are only named by number, for the library keeps no names for a box's single media.
Column {
    id: list
    objectName: "boxDiscs"
    required property var page
    readonly property var window: page.window
    spacing: 16

    Text {
        objectName: "discsHeading"
        text: list.page.loading ? "Loading…" : "IN THIS BOX  ·  " + list.page.countText(" OF ") + " CDS"
        textFormat: Text.PlainText
        color: list.window.dim
        font.family: list.window.mono
        font.pixelSize: Sz.t12
        font.letterSpacing: 2
    }
    Rectangle {
        width: list.width
        height: 1
        color: Pal.ink25
    }
    Flow {
        id: grid
        objectName: "grid"
        width: list.width
        spacing: 24
        // As many entries of at least 170 as fit, sharing the width exactly.
        readonly property int cols: Math.max(1, Math.floor((width + 24) / (170 + 24)))
        readonly property real tileW: (width - (cols - 1) * 24) / cols
        Repeater {
            model: list.page.cds
            Column {
                id: cd
                objectName: "cd"
                required property var modelData
                readonly property string dir: modelData.dir
                width: grid.tileW
                spacing: 5

                Rectangle {
                    id: square
                    objectName: "cdSleeve"
                    width: grid.tileW
                    height: grid.tileW
                    radius: 3
                    color: Pal.ink20
                    clip: true
                    Image {
                        anchors.fill: parent
                        source: cd.modelData.cover ? cd.modelData.cover : ""
                        sourceSize.width: 360
                        sourceSize.height: 360
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: true
                        onStatusChanged: if (status === Image.Error) library.coverUnreadable(String(source))
                    }
                    // Counted only when released inside the square; the ▶ above takes its own presses.
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            var a = list.page.albumOf(cd.dir)
                            if (a)
                                list.window.openAlbum(a)
                        }
                    }
                    Rectangle {
                        objectName: "cdPlay"
                        x: 8
                        y: square.height - 8 - height
                        width: 30
                        height: 30
                        radius: 15
                        color: playArea.containsMouse ? list.window.gold : Qt.rgba(0.06, 0.04, 0.03, 0.8)
                        Text {
                            anchors.centerIn: parent
                            text: "▶"
                            textFormat: Text.PlainText
                            color: playArea.containsMouse ? Pal.ink17 : list.window.gold
                            font.pixelSize: Sz.t11
                        }
                        MouseArea {
                            id: playArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: list.page.playOne(cd.dir)
                        }
                        ToolTip.visible: playArea.containsMouse
                        ToolTip.delay: 0
                        ToolTip.text: "Play this CD"
                    }
                }
                Text {
                    objectName: "cdNumber"
                    width: grid.tileW
                    text: "CD " + cd.modelData.n + (cd.modelData.last !== undefined ? "–" + cd.modelData.last : "")
                          + (cd.modelData.year ? "  ·  " + cd.modelData.year : "")
                    textFormat: Text.PlainText
                    color: list.window.gold
                    font.family: list.window.mono
                    font.pixelSize: Sz.t11
                }
                Text {
                    objectName: "cdTitle"
                    width: grid.tileW
                    text: cd.modelData.title ? cd.modelData.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: list.window.parchment
                    font.family: list.window.body
                    font.pixelSize: Sz.t15
                }
                Text {
                    objectName: "cdOwn"
                    visible: cd.modelData.alsoOwn === true
                    text: "also on its own ›"
                    textFormat: Text.PlainText
                    color: ownHover.containsMouse ? list.window.gold : list.window.dim
                    font.family: list.window.body
                    font.pixelSize: Sz.t12
                    MouseArea {
                        id: ownHover
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            var a = list.page.albumOf(cd.modelData.ownDir)
                            if (a)
                                list.window.openAlbumShowing(a, true)
                        }
                    }
                }
            }
        }
    }
    Text {
        objectName: "missingLine"
        width: list.width
        visible: !list.page.loading && list.page.missing.length > 0
        readonly property int count: list.page.missing.length
        text: count + (count === 1 ? " CD of this box is not here" : " CDs of this box are not here")
              + (list.page.missingOpen ? ": CD " + list.page.missing.join(", CD ") + "." : ". ›")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: missingHover.containsMouse ? list.window.parchment : list.window.dim
        font.family: list.window.body
        font.pixelSize: Sz.t14
        MouseArea {
            id: missingHover
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: list.page.missingOpen = !list.page.missingOpen
        }
    }
}
