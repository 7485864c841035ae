import QtQuick

// Under the artist: which edition this copy is with the signs of its versions, its box and the
// other albums with this music; the way back for a record taken out of its versions; and what the
// listener said of its identity. Everything here reads answers the page already holds.
Column {
    id: lines
    required property var window
    // The page, for opening its folds and its which-album sheet.
    property var page: null
    required property var editionInfo
    required property var versionsInfo
    // The record's works, for the sign of the other albums with this music.
    property var worksInfo: null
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
    readonly property int othersN: worksInfo && worksInfo.others ? worksInfo.others.length : 0

    function openFold(which) {
        if (page && typeof page.openFold === "function")
            page.openFold(which)
    }

    component Chip: Rectangle {
        id: chip
        property alias text: chipText.text
        property string textName: ""
        property bool filled: true
        signal tapped()
        width: chipText.implicitWidth + 16
        height: 18
        radius: 3
        opacity: chipHov.hovered ? 1.0 : 0.85
        color: "transparent"
        border.width: filled ? 0 : 1
        border.color: lines.window.gold
        // A gradient bound through a condition is not drawn; the fill is an item of its own.
        Rectangle {
            objectName: "chipFill"
            anchors.fill: parent
            radius: parent.radius
            visible: chip.filled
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
        HoverHandler { id: chipHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: chip.tapped() }
    }

    Row {
        id: editionRow
        objectName: "editionRow"
        spacing: 12
        readonly property bool showsText: lines.editionInfo.has && !lines.compact
        // The children's own conditions, not their visibility: a child of a hidden row reads hidden.
        visible: showsText || lines.versionsInfo.badgeKind !== "" || lines.box !== null || lines.othersN > 0
        Text {
            id: editionText
            objectName: "editionLine"
            visible: editionRow.showsText
            anchors.verticalCenter: parent.verticalCenter
            readonly property real room: lines.width - (versionsChip.visible ? versionsChip.width + 12 : 0)
                                         - (boxChip.visible ? boxChip.width + 12 : 0)
                                         - (othersText.visible ? othersText.width + 12 : 0)
            width: Math.min(implicitWidth, Math.max(160, room))
            text: editionRow.showsText ? lines.editionInfo.wrapsAfterDots(lines.editionInfo.line) : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: lines.window.dim
            font.family: lines.window.mono
            font.pixelSize: Sz.t13
        }
        Chip {
            id: versionsChip
            objectName: "editionChip"
            textName: "versionsSign"
            visible: lines.versionsInfo.badgeKind !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: visible ? lines.versionsInfo.badgeN + (lines.versionsInfo.badgeKind === "cds" ? " CDS" : " VERSIONS") + " ↓" : ""
            onTapped: lines.openFold("versions")
        }
        Chip {
            id: boxChip
            objectName: "boxChip"
            textName: "boxSign"
            visible: lines.box !== null
            filled: false
            anchors.verticalCenter: parent.verticalCenter
            text: lines.box ? "CD " + lines.boxHere + " OF " + lines.box.discs + " ↓" : ""
            onTapped: lines.openFold("box")
        }
        Text {
            id: othersText
            objectName: "othersText"
            visible: lines.othersN > 0
            anchors.verticalCenter: parent.verticalCenter
            text: visible ? "This music on " + lines.othersN + " other album" + (lines.othersN === 1 ? "" : "s") + " ↓" : ""
            textFormat: Text.PlainText
            color: othHov.hovered ? Pal.paper14 : lines.window.gold
            font.family: lines.window.body
            font.pixelSize: Sz.t13
            HoverHandler { id: othHov; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: lines.openFold("others") }
        }
    }

    Text {
        objectName: "notAVersionLine"
        visible: !!lines.versionsInfo.data && lines.versionsInfo.data.apart === true
        text: "You took this out of the versions of the album · Put it back ›"
        textFormat: Text.PlainText
        color: apHov.hovered ? lines.window.gold : lines.window.dim
        font.family: lines.window.body
        font.pixelSize: Sz.t13
        HoverHandler { id: apHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: library.setNotAVersion(lines.window.npPath, false) }
    }

    WhichDoor {
        id: whichDoor
        objectName: "whichDoor"
        width: parent.width
        window: lines.window
        page: lines.page
        editionInfo: lines.editionInfo
    }
}
