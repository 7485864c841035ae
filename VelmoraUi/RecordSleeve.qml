import QtQuick
import "wallseams.js" as Seams

// The record page's left column: the sleeve card showing one face of the record at a time, on its
// ground shadow and under its gloss, with the torn corner of a record not all here, the expand
// button to the viewer, and the controls that turn the faces. Which faces there are and which one
// shows belong to the window; this draws them.
Item {
    id: left
    required property var window
    // The which-album sheet is open: nothing in the column takes a click.
    property bool sheetOpen: false
    // The not-all-here card's flaw times, which make the torn corner say "SOUND FLAWS".
    property string clicksAt: ""
    enabled: !sheetOpen

    readonly property var rec: window.album || ({})
    readonly property var face: window.curFace || ({ k: "front" })
    readonly property alias coverBox: coverBox
    readonly property alias cover: cover

    Item {
        id: coverBox
        objectName: "coverBox"
        // Room for the arrows beside the card, the back link above it and the face name and dots
        // below; full size is 410 and it never shrinks below 160.
        readonly property int side: Math.floor(Math.max(160, Math.min(410, left.width - 44, left.height - 72 - 92)))
        width: side
        height: side
        x: Math.round((left.width - side) / 2)
        y: Math.max(72, Math.round((left.height - side) / 2) - 20)

        Rectangle {
            objectName: "groundShadow"
            visible: !cover.bare
            width: cover.width * 0.9
            height: 46
            radius: 12
            anchors.horizontalCenter: cover.horizontalCenter
            y: cover.height - 14
            gradient: Gradient {
                GradientStop { position: 0; color: Pal.veil03 }
                GradientStop { position: 0.5; color: Pal.veil02 }
                GradientStop { position: 1; color: Pal.veil01 }
            }
        }

        Rectangle {
            id: cover
            objectName: "cover"
            anchors.fill: parent
            radius: 6
            clip: true
            readonly property bool hasCover: !!left.rec.cover && String(left.rec.cover) !== ""
            // A drawn cassette sleeve on a transparent ground: no shadow and no gloss for it.
            readonly property bool bare: hasCover && String(left.rec.cover).indexOf("cassette-") >= 0
            color: npFront.visible ? "transparent" : (left.rec.base || Pal.ink46)

            TapHandler {
                // On the visualiser a tap is the visualiser's; a passive grab would fire under it.
                enabled: left.face.k !== "viz"
                onTapped: left.window.openLightbox()
            }
            HoverHandler { cursorShape: left.face.k !== "viz" ? Qt.PointingHandCursor : Qt.ArrowCursor }

            Item {
                objectName: "frontFace"
                anchors.fill: parent
                visible: left.face.k === "front"
                Image {
                    id: npFront
                    objectName: "npFront"
                    anchors.fill: parent
                    source: cover.hasCover ? left.rec.cover : ""
                    visible: cover.hasCover && status !== Image.Error
                    fillMode: Image.PreserveAspectCrop
                    // A wide sleeve shows its right-hand square, which is its front.
                    horizontalAlignment: status === Image.Ready && implicitWidth >= 1.5 * implicitHeight
                                         ? Image.AlignRight : Image.AlignHCenter
                    sourceSize.width: 512
                    sourceSize.height: 512
                    asynchronous: true
                    onStatusChanged: {
                        if (status === Image.Error)
                            Seams.coverUnreadable(typeof coverRepair !== "undefined" ? coverRepair : null, String(source))
                    }
                }
                TypeSleeve {
                    id: npSleeve
                    objectName: "npSleeve"
                    anchors.fill: parent
                    visible: !cover.hasCover || npFront.status === Image.Error
                    window: left.window
                    // The letters clear the expand button while it shows.
                    textBottom: left.window.lightboxList.length > 0 ? 58 : 28
                }
            }
            TornCorner {
                anchors.fill: parent
                visible: left.face.k === "front" && left.rec.notAllHere === true
                label: left.rec.nahClicks === true || left.clicksAt !== "" ? "SOUND FLAWS" : "NOT ALL HERE"
                leg: 0.36
                labelSize: 13
                labelFamily: left.window.body
            }
            Item {
                objectName: "backFace"
                anchors.fill: parent
                visible: left.face.k === "back"
                Image {
                    anchors.fill: parent
                    anchors.margins: 4
                    source: left.window.npBackArt
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 640
                    sourceSize.height: 640
                    asynchronous: true
                }
            }
            Item {
                objectName: "bookletFace"
                anchors.fill: parent
                visible: left.face.k === "booklet"
                Image {
                    objectName: "bookletPage"
                    anchors.fill: parent
                    anchors.margins: 6
                    // A page not fetched yet has no number: an empty source, never an undefined one.
                    source: left.face.k === "booklet" && left.face.pg !== undefined && left.window.npBooklet.length > 0
                            ? (left.window.npBooklet[left.face.pg] || "") : ""
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 820
                    sourceSize.height: 820
                    asynchronous: true
                }
            }
            Item {
                objectName: "discFace"
                anchors.fill: parent
                visible: left.face.k === "disc"
                Image {
                    anchors.fill: parent
                    anchors.margins: 6
                    source: left.window.npDiscArt
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 820
                    sourceSize.height: 820
                    asynchronous: true
                }
            }
            Text {
                objectName: "waitingLine"
                anchors.centerIn: parent
                visible: left.face.want !== undefined
                text: "on its way…"
                textFormat: Text.PlainText
                color: left.window.dim
                font.family: left.window.body
                font.pixelSize: Sz.t15
                font.italic: true
            }
            Rectangle {
                objectName: "gloss"
                anchors.fill: parent
                visible: !cover.bare
                gradient: Gradient {
                    GradientStop { position: 0; color: Pal.gloss01 }
                    GradientStop { position: 0.30; color: Pal.gloss02 }
                    GradientStop { position: 1; color: Pal.gloss02 }
                }
            }
        }
    }

    // The viewer on every face, the visualiser's included; the torn corner's word sits bottom right.
    Rectangle {
        objectName: "expandButton"
        visible: left.window.lightboxList.length > 0
        x: coverBox.x + 12
        y: coverBox.y + coverBox.height - 12 - height
        width: 34
        height: 34
        radius: 7
        color: Pal.veil05
        border.width: 1
        border.color: Pal.ink57
        Text {
            anchors.centerIn: parent
            text: "⤢"
            textFormat: Text.PlainText
            color: Pal.paper03
            font.pixelSize: Sz.t16
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: left.window.openLightbox()
        }
    }

    FaceNavigation {
        window: left.window
        coverBox: coverBox
    }
}
