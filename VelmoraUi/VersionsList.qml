import QtQuick
import "versions.js" as Vt

// The versions of the record under the versions fold: the comparison, then the versions by
// edition, then what can be done with them.
Column {
    id: list
    required property var window
    required property var versionsInfo
    spacing: 10
    bottomPadding: 22

    // A running comparison of this record holds the list until the listener asks for the rows.
    readonly property bool folded: versionsInfo.cmpOpen && !versionsInfo.cmpShowRows
    readonly property bool rowsShown: !folded && !versionsInfo.blindOn

    component ActionLine: Text {
        id: act
        signal tapped()
        width: parent ? parent.width : 0
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: actHover.hovered ? list.window.gold : list.window.dim
        font.family: list.window.body
        font.pixelSize: Sz.t13
        HoverHandler { id: actHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: act.tapped() }
    }

    ComparePanel {
        id: cmpPanel
        objectName: "cmpPanel"
        window: list.window
        versionsInfo: list.versionsInfo
        width: parent.width
    }

    Rectangle {
        id: cmpBar
        objectName: "cmpBar"
        visible: list.versionsInfo.cmpOpen && !list.versionsInfo.cmpShowRows && !list.versionsInfo.blindOn
        width: parent.width
        height: barText.implicitHeight + 20
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: Pal.ink51
        Text {
            id: barText
            objectName: "cmpBarText"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, changeLink.x - 12 - x)
            text: "Comparing " + list.versionsInfo.cmpRows.length + " of " + list.versionsInfo.count + " versions"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: list.window.dim
            font.family: list.window.body
            font.pixelSize: Sz.t14
        }
        Text {
            id: changeLink
            objectName: "cmpChange"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Change versions ›"
            textFormat: Text.PlainText
            color: changeHover.hovered ? list.window.parchment : list.window.gold
            font.family: list.window.body
            font.pixelSize: Sz.t14
            HoverHandler { id: changeHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: list.versionsInfo.cmpShowRows = true }
        }
    }

    VersionsHead {
        id: colHead
        objectName: "colHead"
        window: list.window
        versionsInfo: list.versionsInfo
        width: parent.width
        visible: list.rowsShown && list.versionsInfo.count > 1 && width >= 640
    }

    Repeater {
        objectName: "versionGroups"
        // No row is built while the list is folded away or closed.
        model: list.rowsShown && list.visible ? list.versionsInfo.groups : []
        delegate: Column {
            id: group
            objectName: "versionGroup"
            required property var modelData
            width: list.width
            spacing: 2
            readonly property var edition: modelData.edition
            Item {
                objectName: "editionHeading"
                width: parent.width
                height: headText.implicitHeight + 10
                Text {
                    id: headText
                    objectName: "editionHeadingText"
                    y: 4
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: group.edition && group.edition.gid
                          ? list.versionsInfo.page.editionInfo.wrapsAfterDots(
                                list.versionsInfo.page.editionInfo.lineOf(group.edition, group.modelData.badge || "", true))
                          : "Edition not identified"
                    textFormat: Text.PlainText
                    color: list.window.gold
                    font.family: list.window.mono
                    font.pixelSize: Sz.t11
                    font.letterSpacing: 1
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Pal.ink51
                }
            }
            Repeater {
                model: group.modelData.rows || []
                delegate: VersionRow {
                    required property var modelData
                    window: list.window
                    versionsInfo: list.versionsInfo
                    r: modelData
                    width: list.width
                }
            }
        }
    }

    ActionLine {
        objectName: "actCompare"
        visible: list.rowsShown && list.versionsInfo.picks.length >= 2
        text: "Compare " + list.versionsInfo.picks.length + " ›"
        color: cmpHover.hovered ? list.window.parchment : list.window.gold
        font.pixelSize: Sz.t16
        HoverHandler { id: cmpHover; cursorShape: Qt.PointingHandCursor }
        onTapped: list.versionsInfo.startCompare()
    }
    ActionLine {
        objectName: "actWall"
        readonly property bool separated: !!list.versionsInfo.data && list.versionsInfo.data.separated === true
        visible: list.rowsShown && (list.versionsInfo.count > 1 || separated)
        text: separated ? "Shown separately on the wall · Group them again ›" : "Show these separately on the wall ›"
        onTapped: library.setShowSeparately(list.window.npPath, !separated)
    }
    ActionLine {
        objectName: "actCds"
        readonly property bool apart: !!list.versionsInfo.data && list.versionsInfo.data.cdsApart === true
        visible: list.rowsShown && list.versionsInfo.box === null && !!list.versionsInfo.data
                 && Number(list.versionsInfo.data.partOf || 0) > 1
        text: apart ? "Each CD has its own tile on the wall · Gather the CDs again ›" : "Show the CDs separately on the wall ›"
        onTapped: library.setCdsApart(list.window.npPath, !apart)
    }
}
