import QtQuick
import QtQuick.Controls
import "workmodel.js" as Wm

// Every complete performance against every part: one line per performance, one column per part,
// the fastest time of a column gold and the slowest red. The performers stay put while the part
// columns scroll sideways.
Column {
    id: table
    objectName: "workTable"
    required property var page
    readonly property var window: page.window
    visible: page.tableShown
    spacing: 6

    Item { width: 1; height: 14 }
    Row {
        spacing: 18
        Text {
            text: "EVERY PART, SIDE BY SIDE"
            textFormat: Text.PlainText
            color: table.window.dim
            font.family: table.window.mono
            font.pixelSize: Sz.t12
            font.letterSpacing: 3
        }
        Text {
            text: "fastest"
            textFormat: Text.PlainText
            color: table.window.gold
            font.family: table.window.body
            font.pixelSize: Sz.t13
        }
        Text {
            text: "slowest"
            textFormat: Text.PlainText
            color: table.page.slow
            font.family: table.window.body
            font.pixelSize: Sz.t13
        }
    }

    Item {
        id: tableBox
        objectName: "tableBox"
        readonly property int nameW: 220
        readonly property int cellW: 92
        readonly property int headH: 44
        readonly property int lineH: 34
        width: table.width
        height: table.visible ? headH + lineH * table.page.tableRows.length + 16 : 0

        Column {
            id: names
            objectName: "tableNames"
            width: tableBox.nameW
            Item { width: 1; height: tableBox.headH }
            Repeater {
                model: table.page.tableRows
                delegate: Item {
                    id: nameCell
                    objectName: "nameCell"
                    required property var modelData
                    width: tableBox.nameW - 12
                    height: tableBox.lineH
                    Rectangle {
                        id: pickDot
                        objectName: "pickDot"
                        readonly property string letter: table.page.letterOf(nameCell.modelData)
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22
                        height: 22
                        radius: 11
                        color: letter === "A" ? Pal.gold23 : letter === "B" ? Pal.blue02 : "transparent"
                        border.width: 1
                        border.color: letter !== "" ? color : pickArea.containsMouse ? table.window.gold : Pal.gold03
                        Text {
                            anchors.centerIn: parent
                            text: pickDot.letter
                            textFormat: Text.PlainText
                            color: Pal.ink17
                            font.family: table.window.body
                            font.pixelSize: Sz.t13
                        }
                        MouseArea {
                            id: pickArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: table.page.togglePick(nameCell.modelData)
                            onContainsMouseChanged: {
                                if (containsMouse && pickDot.letter === "")
                                    table.page.showTip(pickDot, "Pick for comparison")
                                else
                                    table.page.hideTip(pickDot)
                            }
                        }
                    }
                    Text {
                        objectName: "nameText"
                        x: 30
                        width: parent.width - 30
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        text: table.page.performer(nameCell.modelData.artist)
                              + (nameCell.modelData.year > 0 ? "  " + nameCell.modelData.year : "")
                        textFormat: Text.PlainText
                        color: table.window.parchment
                        font.family: table.window.body
                        font.pixelSize: Sz.t14
                    }
                }
            }
        }

        Flickable {
            id: hflick
            objectName: "tableColumns"
            x: tableBox.nameW
            width: tableBox.width - tableBox.nameW
            height: tableBox.height
            contentWidth: tableBox.cellW * table.page.parts.length
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: VeScrollBar {}

            // Shift and the wheel move the parts sideways; the plain wheel is left to the page.
            WheelHandler {
                acceptedModifiers: Qt.ShiftModifier
                target: null
                onWheel: function(ev) {
                    var most = Math.max(0, hflick.contentWidth - hflick.width)
                    hflick.contentX = Math.max(0, Math.min(most, hflick.contentX - table.window.wheelPx(ev, false)))
                }
            }

            Column {
                Row {
                    id: tableHead
                    objectName: "tableHead"
                    height: tableBox.headH
                    Repeater {
                        model: table.page.parts.length
                        delegate: Item {
                            id: head
                            objectName: "partHead"
                            required property int index
                            readonly property bool marked: table.page.partCol === index && table.page.pickA !== null
                            width: tableBox.cellW
                            height: tableBox.headH
                            Text {
                                id: headText
                                objectName: "partHeadText"
                                width: tableBox.cellW - 8
                                height: tableBox.headH
                                verticalAlignment: Text.AlignBottom
                                bottomPadding: 6
                                rightPadding: 8
                                wrapMode: Text.WordWrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                text: Wm.columnTitle(table.page.parts, head.index)
                                textFormat: Text.PlainText
                                font.family: table.window.body
                                font.pixelSize: Sz.t12
                                font.underline: head.marked
                                color: head.marked ? table.window.gold : headHov.hovered ? table.window.parchment : table.window.dim
                                HoverHandler {
                                    id: headHov
                                    cursorShape: Qt.PointingHandCursor
                                    onHoveredChanged: {
                                        if (hovered && headText.truncated) {
                                            var p = table.page.parts[head.index]
                                            table.page.showTip(headText, p && p.title ? String(p.title) : "")
                                        } else {
                                            table.page.hideTip(headText)
                                        }
                                    }
                                }
                                TapHandler { onTapped: table.page.partCol = head.index }
                            }
                        }
                    }
                }
                Repeater {
                    model: table.page.tableRows
                    delegate: Row {
                        id: line
                        objectName: "tableLine"
                        required property var modelData
                        height: tableBox.lineH
                        Repeater {
                            model: table.page.parts.length
                            delegate: Item {
                                id: cell
                                objectName: "partCell"
                                required property int index
                                readonly property int s: Wm.secsOf(line.modelData, index)
                                readonly property var ex: table.page.extremes[index]
                                readonly property bool fastest: !!ex && s > 0 && s === ex.lo
                                readonly property bool slowest: !!ex && s > 0 && s === ex.hi
                                width: tableBox.cellW
                                height: tableBox.lineH
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: 3
                                    radius: 4
                                    visible: cell.fastest || cell.slowest
                                    color: cell.fastest ? Qt.rgba(0.94, 0.78, 0.45, 0.12) : Qt.rgba(0.79, 0.47, 0.35, 0.14)
                                }
                                Text {
                                    objectName: "partCellText"
                                    x: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: cell.s > 0 ? table.page.timeOf(cell.s) : "\u00b7"
                                    textFormat: Text.PlainText
                                    font.family: table.window.mono
                                    font.pixelSize: Sz.t13
                                    color: cell.fastest ? table.window.gold : cell.slowest ? table.page.slow
                                           : cell.s > 0 ? table.window.parchment : Pal.grey04
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            x: tableBox.nameW - 1
            width: 1
            height: tableBox.height
            color: Pal.ink13
        }
    }
}
