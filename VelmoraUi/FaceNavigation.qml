import QtQuick

// The arrows beside the sleeve, the name of the face shown and, under it, a dot per face or a
// counter for a long booklet. A dimmed dot is a face still on its way; its click fetches what is
// missing. Steps count from the face shown, not from the index the window remembers.
Item {
    id: nav
    required property var window
    // The card's square; the navigation fills the same column, so its coordinates are the card's.
    required property Item coverBox
    anchors.fill: parent
    readonly property int count: window.faces.length

    function step(by) {
        if (count > 0)
            window.pageIndex = (window.faceIdx + count + by) % count
    }

    component Arrow: Text {
        id: arrow
        signal pressed()
        y: nav.coverBox.y + Math.round((nav.coverBox.height - height) / 2)
        textFormat: Text.PlainText
        color: nav.window.parchment
        font.pixelSize: Sz.t56
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: arrow.pressed()
        }
    }
    Arrow {
        objectName: "facePrev"
        text: "‹"
        x: nav.coverBox.x - 2 - width
        onPressed: nav.step(-1)
    }
    Arrow {
        objectName: "faceNext"
        text: "›"
        x: nav.coverBox.x + nav.coverBox.width + 2
        onPressed: nav.step(1)
    }

    Column {
        y: nav.coverBox.y + nav.coverBox.height + 16
        x: nav.coverBox.x + Math.round((nav.coverBox.width - width) / 2)
        spacing: 12
        Text {
            objectName: "faceCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: nav.window.faceName(nav.window.curFace)
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            color: nav.window.dim
            font.family: nav.window.body
            font.pixelSize: Sz.t13
        }
        Row {
            objectName: "faceDots"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: nav.count <= 12
            spacing: 9
            Repeater {
                model: nav.count
                Rectangle {
                    id: dot
                    required property int index
                    readonly property var face: nav.window.faces[index] || ({})
                    readonly property bool notHereYet: face.want !== undefined
                    readonly property bool current: index === nav.window.faceIdx
                    objectName: "faceDot-" + index
                    width: 8
                    height: 8
                    radius: 4
                    color: current ? nav.window.gold : Pal.gold05
                    opacity: notHereYet ? 0.35 : 1
                    border.width: notHereYet ? 1 : 0
                    border.color: notHereYet ? Pal.gold05 : "transparent"
                    MouseArea {
                        objectName: "faceDotArea"
                        anchors.fill: parent
                        anchors.margins: -4
                        onClicked: {
                            nav.window.pageIndex = dot.index
                            // One request brings every missing picture of the release.
                            if (dot.notHereYet && nav.window.npGid !== "")
                                library.fetchArtNow(nav.window.npGid, [], nav.window.npPath)
                        }
                    }
                }
            }
        }
        Text {
            objectName: "faceCounter"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: nav.count > 12
            text: (nav.window.faceIdx + 1) + " / " + nav.count
            textFormat: Text.PlainText
            color: nav.window.dim
            font.family: nav.window.mono
            font.pixelSize: Sz.t12
        }
    }
}
