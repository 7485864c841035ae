import QtQuick

// One performance as a line: sleeve, who plays, the record and its year, and at the right its
// length or which parts it holds. A tap opens the record; the circle in the margin picks it for a
// comparison where the parts table does not.
Rectangle {
    id: row
    objectName: "perfRow"
    required property var page
    required property var modelData
    readonly property var r: modelData
    readonly property var window: page.window
    height: 62
    radius: 6
    color: rowHov.hovered ? Pal.ink13 : "transparent"

    readonly property string endText: {
        if (r.complete)
            return page.timeOf(r.secs)
        if (page.parts.length > 0)
            return page.partNames(r)
        var canons = page.work && page.work.canons ? page.work.canons.length : 0
        if (canons > 1 && r.works < canons)
            return r.works + " of " + canons
        return r.parts === 1 ? "1 part" : r.parts + " parts"
    }

    HoverHandler { id: rowHov; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: row.window.openAlbum(row.r.a) }

    Rectangle {
        id: rowDot
        objectName: "rowDot"
        readonly property string letter: row.page.letterOf(row.r)
        readonly property bool offered: row.page.sharesWithA(row.r)
        readonly property bool active: offered || letter !== ""
        visible: row.page.comparable && row.page.parts.length > 0 && (!row.r.complete || !row.page.tableShown)
        x: -26
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        radius: 11
        color: letter === "A" ? Pal.gold23 : letter === "B" ? Pal.blue02 : "transparent"
        border.width: 1
        border.color: letter !== "" ? color : dotArea.containsMouse ? row.window.gold : Pal.gold03
        opacity: active ? 1 : 0.25
        Text {
            anchors.centerIn: parent
            text: rowDot.letter
            textFormat: Text.PlainText
            color: Pal.ink17
            font.family: row.window.body
            font.pixelSize: Sz.t13
        }
        MouseArea {
            id: dotArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: rowDot.active ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: if (rowDot.active) row.page.togglePick(row.r)
            onContainsMouseChanged: {
                if (containsMouse && rowDot.letter === "")
                    row.page.showTip(rowDot, rowDot.offered ? "Pick for comparison" : "No part in common with A")
                else
                    row.page.hideTip(rowDot)
            }
        }
    }

    Image {
        objectName: "rowSleeve"
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        source: row.r.cover ? row.r.cover : ""
        sourceSize.width: 96
        sourceSize.height: 96
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        onStatusChanged: if (status === Image.Error) library.coverUnreadable(String(source))
    }

    Column {
        x: 72
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - 72 - Math.max(130, rowEnd.width + 40)
        Text {
            objectName: "rowPerformer"
            width: parent.width
            elide: Text.ElideRight
            text: row.page.performer(row.r.artist)
            textFormat: Text.PlainText
            color: row.window.parchment
            font.family: row.window.body
            font.pixelSize: Sz.t16
        }
        Text {
            objectName: "rowAlbum"
            width: parent.width
            elide: Text.ElideRight
            text: String(row.r.title || "") + (row.r.year > 0 ? "  \u00b7  " + row.r.year : "")
            textFormat: Text.PlainText
            color: row.window.dim
            font.family: row.window.body
            font.pixelSize: Sz.t13
        }
    }

    TextMetrics {
        id: rowEndM
        font: rowEnd.font
        text: row.endText
    }
    Text {
        id: rowEnd
        objectName: "rowEnd"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(rowEndM.advanceWidth + 2, row.width * 0.4)
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        text: row.endText
        textFormat: Text.PlainText
        color: row.window.dim
        font.family: row.r.complete ? row.window.mono : row.window.body
        font.pixelSize: Sz.t14
    }
}
