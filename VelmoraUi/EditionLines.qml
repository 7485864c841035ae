import QtQuick

// Under the artist: which edition this copy is with the sign of its versions and of its box, the
// way back for a record taken out of its versions, and what the listener said of its identity.
Column {
    id: lines
    required property var window
    required property var editionInfo
    required property var versionsInfo
    required property bool compact
    spacing: 6

    readonly property var box: versionsInfo.data && versionsInfo.data.box && versionsInfo.data.box.cds
                               ? versionsInfo.data.box : null
    readonly property int boxHere: {
        if (!box)
            return 0
        for (var i = 0; i < box.cds.length; ++i)
            if (box.cds[i].here === true)
                return Number(box.cds[i].n)
        return 0
    }

    component Chip: Rectangle {
        id: chip
        property alias text: chipText.text
        property string textName: ""
        property bool filled: true
        width: chipText.implicitWidth + 16
        height: 18
        radius: 3
        opacity: 0.85
        color: "transparent"
        border.width: filled ? 0 : 1
        border.color: lines.window.gold
        // A gradient switched by a binding between an object and null is not drawn; the filled
        // face is a child of its own instead.
        Rectangle {
            anchors.fill: parent
            visible: chip.filled
            radius: chip.radius
            gradient: Gradient {
                GradientStop { position: 0; color: Pal.shine01 }
                GradientStop { position: 1; color: Pal.shine02 }
            }
        }
        Text {
            id: chipText
            objectName: chip.textName
            anchors.centerIn: parent
            textFormat: Text.PlainText
            color: chip.filled ? Pal.ink17 : lines.window.gold
            font.family: lines.window.mono
            font.pixelSize: Sz.t11
            font.letterSpacing: 2
        }
    }

    Row {
        id: editionRow
        spacing: 12
        readonly property bool showsText: lines.editionInfo.has && !lines.compact
        visible: showsText || lines.versionsInfo.badgeKind !== "" || lines.box !== null
        Text {
            id: editionText
            objectName: "editionLine"
            visible: editionRow.showsText
            anchors.verticalCenter: parent.verticalCenter
            readonly property real room: lines.width - (versionsChip.visible ? versionsChip.width + 12 : 0)
                                         - (boxChip.visible ? boxChip.width + 12 : 0)
            width: Math.min(implicitWidth, Math.max(160, room))
            text: editionRow.showsText ? lines.editionInfo.line : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: lines.window.dim
            font.family: lines.window.mono
            font.pixelSize: Sz.t13
        }
        // The lists these signs open come with the versions list; until then they only tell.
        Chip {
            id: versionsChip
            textName: "versionsSign"
            visible: lines.versionsInfo.badgeKind !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: lines.versionsInfo.sign
        }
        Chip {
            id: boxChip
            textName: "boxSign"
            visible: lines.box !== null
            filled: false
            anchors.verticalCenter: parent.verticalCenter
            text: lines.box ? "CD " + lines.boxHere + " OF " + lines.box.discs : ""
        }
    }

    Text {
        objectName: "notAVersionLine"
        visible: lines.versionsInfo.data && lines.versionsInfo.data.apart === true
        text: "You took this out of the versions of the album · Put it back ›"
        textFormat: Text.PlainText
        color: backHover.hovered ? lines.window.gold : lines.window.dim
        font.family: lines.window.body
        font.pixelSize: Sz.t13
        HoverHandler { id: backHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: library.setNotAVersion(lines.window.npPath, false) }
    }

    Flow {
        id: whichDoor
        objectName: "whichDoor"
        width: parent.width
        spacing: 12
        readonly property bool chose: lines.editionInfo.chosen !== ""
        visible: lines.editionInfo.state_ === "maybe" || lines.editionInfo.state_ === "none" || chose
        Text {
            id: whichText
            objectName: "whichText"
            readonly property var info: lines.editionInfo.info || ({})
            width: Math.min(Math.ceil(whichMetrics.advanceWidth) + 1, whichDoor.width)
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: lines.window.dim
            font.family: lines.window.mono
            font.pixelSize: Sz.t13
            text: {
                if (lines.editionInfo.chosen === "-")
                    return "You left this album unknown"
                if (whichDoor.chose)
                    return "You chose this edition"
                if (lines.editionInfo.state_ === "maybe") {
                    var t = "Not sure which album this is"
                    if (info.guessTitle)
                        t += "  ·  best guess: " + info.guessTitle + " - " + (info.guessArtist || "")
                    if (info.guessTitle && info.guessYear)
                        t += " · " + info.guessYear
                    return t
                }
                return "This album couldn't be identified"
            }
            TextMetrics {
                id: whichMetrics
                font: whichText.font
                text: whichText.text
            }
        }
        Text {
            objectName: "whichUndo"
            visible: whichDoor.chose
            text: "Undo"
            textFormat: Text.PlainText
            color: undoHover.hovered ? lines.window.parchment : lines.window.dim
            font.family: lines.window.mono
            font.pixelSize: Sz.t13
            HoverHandler { id: undoHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: library.chooseEdition(lines.editionInfo.askedFor, "") }
        }
    }
}
