import QtQuick
import "wallseams.js" as Seams

// One album tile of the wall: cover (picture or drawn sleeve), badge, torn corner, two caption lines
// and the version chip. `wall` is the wall's root: its `window` and `addOverlay` are used.
Item {
    id: s

    required property var wall
    readonly property var window: wall.window

    property var albumData: ({})
    property string title: ""
    property string artist: ""
    property string under: ""
    property bool artistLine: true
    property color base: Pal.ink46
    property color accent: Pal.gold22
    property string badge: ""
    property bool notAllHere: false
    property string cover: ""

    readonly property int versions: albumData && albumData.versions ? Number(albumData.versions) : 0
    readonly property bool newVersion: !!(albumData && albumData.newVersion)
    readonly property bool grouped: !!(albumData && albumData.grouped)
    readonly property int cds: albumData && albumData.cds ? Number(albumData.cds) : 0
    readonly property int cdsOf: albumData && albumData.cdsOf ? Number(albumData.cdsOf) : 0
    readonly property bool stacked: versions > 1 || cds > 1
    readonly property bool inBox: !!(albumData && typeof albumData.boxPath === "string" && albumData.boxPath !== "")
    readonly property bool chipShown: stacked || newVersion || inBox
    readonly property string chipText: {
        if (inBox && !stacked && !newVersion)
            return "IN A BOX \u203a"
        if (newVersion)
            return "NEW VERSION \u203a"
        if (cds > 1)
            return cdsOf > cds ? cds + " OF " + cdsOf + " CDS \u203a" : cds + " CDS \u203a"
        return versions + " VERSIONS \u203a"
    }
    readonly property string underText: {
        var t = under !== "" ? under
              : !artistLine ? ""
              : artist === "" ? library.uiWords.unknownArtist : artist
        return String(t).toUpperCase()
    }

    width: Math.round(188 * window.coverScale)
    height: width + 48
    scale: hov.hovered ? 1.04 : 1.0
    Behavior on scale { NumberAnimation { duration: Sz.brisk; easing.type: Easing.OutCubic } }

    // The hold comes first: an opening can take this tile away with its context.
    function openItsBox() {
        var a = albumData || {}
        Seams.holdPresses(window)
        Seams.openBox(window, { path: a.boxPath, title: a.boxTitle, year: a.boxYear, cover: a.boxCover,
                         artist: a.artist, genre: a.genre, base: a.base })
    }

    function open(showVersions) {
        var a = albumData || {}
        Seams.holdPresses(window)
        if (a.box === true && !newVersion)
            Seams.openBox(window, a)
        else if (newVersion || !grouped)
            Seams.openAlbumShowing(window, a, showVersions)
        else
            Seams.openRecord(window, a, showVersions)
    }

    Component.onCompleted: {
        if (cover === "" && albumData && albumData.path)
            library.lookingAt(albumData.path)
    }

    // A music folder that was away is back: the pictures that failed are asked again.
    Connections {
        target: typeof drives !== "undefined" ? drives : null
        ignoreUnknownSignals: true
        function onFolderBack() {
            if (wallCover.status !== Image.Error)
                return
            wallCover.source = ""
            wallCover.source = Qt.binding(function() { return wallCover.want })
        }
    }

    HoverHandler { id: hov }

    Item {
        id: artbox
        width: s.width
        height: s.width - 4

        Rectangle {
            // The ground shadow: a plain gradient, so nothing ghosts while the tile scales.
            width: art.width * 0.92
            height: 28
            radius: 9
            x: art.x + (art.width - width) / 2
            y: art.y + art.height - 9
            gradient: Gradient {
                GradientStop { position: 0.0; color: Pal.veil03 }
                GradientStop { position: 0.5; color: Pal.veil02 }
                GradientStop { position: 1.0; color: Pal.veil01 }
            }
        }

        Repeater {
            id: sheets
            model: !s.stacked ? 0 : (s.cds > 1 ? 3 : 2)
            delegate: Rectangle {
                required property int index
                readonly property int shift: (sheets.count - index) * 4
                x: art.x + shift
                y: art.y - shift
                width: art.width
                height: art.height
                radius: 4
                color: Pal.ink56
                border.width: 1
                border.color: Pal.ink61
            }
        }

        Rectangle {
            id: art
            objectName: "art"
            readonly property bool pictureShown: s.cover !== "" && wallCover.status !== Image.Error
            width: artbox.width - 12
            height: width
            anchors.centerIn: parent
            radius: 5
            // No clip: every layer stays inside the sleeve (a cropped picture draws only its own
            // rectangle), and a clip per tile would split the scene graph's batches tile by tile.
            color: pictureShown ? "transparent" : s.base
            border.width: 1
            border.color: pictureShown ? "transparent" : Qt.lighter(s.base, 1.3)

            Image {
                id: wallCover
                objectName: "wallCover"
                readonly property string want: s.cover === "" ? "" : "image://thumb/" + encodeURIComponent(s.cover)
                anchors.fill: parent
                source: want
                sourceSize.width: s.window.coverDecodePx
                sourceSize.height: s.window.coverDecodePx
                asynchronous: true
                cache: true
                fillMode: Image.PreserveAspectCrop
                verticalAlignment: Image.AlignVCenter
                // An unfolded sleeve (back, spine, front) shows its front, on the right.
                horizontalAlignment: status === Image.Ready && implicitHeight > 0
                                     && implicitWidth >= 1.5 * implicitHeight ? Image.AlignRight : Image.AlignHCenter
                visible: art.pictureShown
                onStatusChanged: {
                    if (status === Image.Error)
                        Seams.coverUnreadable(typeof coverRepair !== "undefined" ? coverRepair : null, s.cover)
                }
            }

            Item {
                id: drawn
                objectName: "drawnSleeve"
                anchors.fill: parent
                visible: !art.pictureShown
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, 0.06) }
                        GradientStop { position: 0.30; color: Qt.rgba(1, 1, 1, 0) }
                    }
                }
                Rectangle {
                    width: parent.width * 0.42
                    height: width
                    radius: width / 2
                    x: parent.width * 0.10
                    y: parent.height * 0.12
                    color: s.accent
                    opacity: 0.92
                }
            }

            Rectangle {
                objectName: "badge"
                visible: s.badge !== ""
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
                height: 19
                width: bt.implicitWidth + 14
                radius: 3
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Qt.lighter(s.window.gold, 1.3) }
                    GradientStop { position: 1.0; color: Qt.darker(s.window.gold, 1.18) }
                }
                Text {
                    id: bt
                    anchors.centerIn: parent
                    text: s.badge
                    textFormat: Text.PlainText
                    color: Pal.ink30
                    font.bold: true
                    font.pixelSize: Sz.t9
                    font.family: s.window.body
                }
            }

            TornCorner {
                objectName: "tornCorner"
                anchors.fill: parent
                visible: s.notAllHere
                leg: 0.56
                labelSize: 9
                labelFamily: s.window.body
                label: s.albumData && s.albumData.nahClicks === true ? "SOUND FLAWS" : "NOT ALL HERE"
            }
        }
    }

    Rectangle {
        id: addBtn
        objectName: "addButton"
        z: 1
        visible: hov.hovered
        anchors.left: artbox.left
        anchors.top: artbox.top
        anchors.leftMargin: 14
        anchors.topMargin: 12
        width: 19
        height: 19
        radius: 3
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.lighter(s.window.gold, 1.3) }
            GradientStop { position: 1.0; color: Qt.darker(s.window.gold, 1.18) }
        }
        Text {
            anchors.centerIn: parent
            text: "+"
            textFormat: Text.PlainText
            color: Pal.ink30
            font.bold: true
            font.pixelSize: Sz.t15
            font.family: s.window.body
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -3
            acceptedButtons: Qt.LeftButton
            onClicked: s.wall.addOverlay.openFor(s.window.enrichAlbum(s.window.albumWithTracks(s.albumData)))
        }
    }

    Column {
        id: caption
        z: 1
        x: 6
        y: artbox.height + 9
        width: s.width - 12
        spacing: 1

        Text {
            objectName: "titleLine"
            width: parent.width
            text: s.title
            textFormat: Text.PlainText
            color: s.window.parchment
            font.family: s.window.body
            font.pixelSize: Sz.t15
            font.weight: Font.Medium
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Item {
            width: parent.width
            height: underTxt.height
            Text {
                id: underTxt
                objectName: "underTxt"
                width: parent.width - (verChip.visible ? verChip.width + 8 : 0)
                text: s.underText
                textFormat: Text.PlainText
                color: s.window.dim
                font.family: s.window.body
                font.pixelSize: Sz.t9
                font.letterSpacing: 0.5
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                id: verChip
                objectName: "verChip"
                z: 2
                visible: s.chipShown
                anchors.right: parent.right
                anchors.verticalCenter: underTxt.verticalCenter
                height: 15
                width: verTxt.implicitWidth + 12
                radius: 3
                opacity: verHov.hovered ? 1.0 : 0.85
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Pal.shine01 }
                    GradientStop { position: 1.0; color: Pal.shine02 }
                }
                Text {
                    id: verTxt
                    objectName: "verTxt"
                    anchors.centerIn: parent
                    text: s.chipText
                    textFormat: Text.PlainText
                    color: Pal.ink17
                    font.family: s.window.mono
                    font.pixelSize: Sz.t9
                    font.letterSpacing: 1
                }
                HoverHandler { id: verHov; cursorShape: Qt.PointingHandCursor }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    acceptedButtons: Qt.LeftButton
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (s.inBox && !s.stacked && !s.newVersion)
                            s.openItsBox()
                        else
                            s.open(true)
                    }
                }
            }
        }
    }

    // Declared last: above the cover's layers, below the caption and the add button (level 1).
    // An exclusive grab, so a page arrow over the tile keeps its click; a horizontal drag in a row
    // is taken over by the row.
    MouseArea {
        id: openArea
        objectName: "openArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        preventStealing: false
        onClicked: s.open(false)
    }
}
