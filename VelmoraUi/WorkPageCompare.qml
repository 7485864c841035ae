import QtQuick
import "workmodel.js" as Wm

// Two performances of one part, one against the other: the line that guides the picking and
// starts the comparison, and while it runs the box with its takes, its progress and its level.
// Everything shown of the comparison is the session's; the page only passes taps on.
Column {
    id: cmp
    objectName: "workCompare"
    required property var page
    readonly property var window: page.window
    readonly property var shared: page.pickA && page.pickB ? page.sharedParts() : []
    readonly property bool lineShown: page.comparable && !page.cmpLive
    spacing: 6

    Text {
        objectName: "cmpPrompt"
        visible: cmp.lineShown
        width: cmp.width
        topPadding: 4
        wrapMode: Text.WordWrap
        text: !cmp.page.pickA ? "Pick two performances with the circles to compare them, part by part."
            : !cmp.page.pickB ? (cmp.page.aHasMate ? "Pick one more." : "None of the others has a part of this one.")
            : cmp.shared.length === 0 ? "These two have no part in common."
            : "Choose the part:"
        textFormat: Text.PlainText
        color: cmp.window.dim
        font.family: cmp.window.body
        font.pixelSize: Sz.t13
    }

    Flow {
        objectName: "cmpChips"
        visible: cmp.lineShown && cmp.shared.length > 1
        width: cmp.width
        spacing: 8
        Repeater {
            model: cmp.shared
            delegate: Rectangle {
                id: chip
                objectName: "partChip"
                required property var modelData
                readonly property bool on: cmp.page.partCol === modelData
                width: chipT.implicitWidth + 20
                height: 30
                radius: 15
                color: on ? Pal.ink40 : "transparent"
                border.width: 1
                border.color: on ? cmp.window.gold : chipHov.hovered ? cmp.window.parchment : Pal.ink61
                Text {
                    id: chipT
                    objectName: "chipT"
                    anchors.centerIn: parent
                    text: Wm.columnTitle(cmp.page.parts, chip.modelData)
                    textFormat: Text.PlainText
                    color: chip.on ? cmp.window.gold : cmp.window.parchment
                    font.family: cmp.window.body
                    font.pixelSize: Sz.t13
                }
                HoverHandler { id: chipHov; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: cmp.page.partCol = chip.modelData }
            }
        }
    }

    Rectangle {
        id: goButton
        objectName: "cmpButton"
        visible: cmp.lineShown && cmp.page.pickA !== null && cmp.page.pickB !== null && cmp.shared.length > 0
        width: Math.min(cmpGo.implicitWidth + 28, cmp.width)
        height: 38
        radius: 8
        color: cmp.page.canStart ? Pal.ink40 : "transparent"
        border.width: 1
        border.color: cmp.page.canStart ? cmp.window.gold : Pal.ink61
        Text {
            id: cmpGo
            objectName: "cmpGo"
            anchors.centerIn: parent
            text: cmp.page.canStart ? "Compare \u201c" + cmp.page.partTitle + "\u201d  \u203a"
                : cmp.page.tooApart ? "Too different in length to compare ("
                                      + cmp.page.timeOf(cmp.page.secsOf(cmp.page.pickA, cmp.page.partCol)) + " and "
                                      + cmp.page.timeOf(cmp.page.secsOf(cmp.page.pickB, cmp.page.partCol)) + ")"
                : "This part is missing in one of them"
            textFormat: Text.PlainText
            color: cmp.page.canStart ? cmp.window.gold : cmp.window.dim
            font.family: cmp.window.body
            font.pixelSize: Sz.t15
        }
        HoverHandler { cursorShape: cmp.page.canStart ? Qt.PointingHandCursor : Qt.ArrowCursor }
        TapHandler { onTapped: cmp.page.startCompare() }
    }

    Rectangle {
        id: cmpBox
        objectName: "cmpBox"
        visible: cmp.page.cmpLive
        width: Math.min(cmp.width, 760)
        height: visible ? boxCol.height + 32 : 0
        radius: 10
        color: Pal.ink17
        border.width: 1
        border.color: Pal.ink61

        Column {
            id: boxCol
            x: 20
            y: 16
            width: cmpBox.width - 40
            spacing: 12

            Item {
                width: boxCol.width
                height: 24
                Text {
                    objectName: "cmpHead"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Compare \u00b7 " + (compare.song !== "" ? compare.song : cmp.page.partTitle)
                    textFormat: Text.PlainText
                    color: cmp.window.parchment
                    font.family: cmp.window.body
                    font.pixelSize: Sz.t17
                }
                Text {
                    objectName: "cmpStop"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Stop \u2715"
                    textFormat: Text.PlainText
                    color: stopHov.hovered ? cmp.window.parchment : cmp.window.dim
                    font.family: cmp.window.body
                    font.pixelSize: Sz.t14
                    HoverHandler { id: stopHov; cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: compare.stop() }
                }
            }
            Text {
                objectName: "cmpPreparing"
                visible: compare.phase === "preparing"
                text: "Getting both ready\u2026 listening for where the same bars fall in each."
                textFormat: Text.PlainText
                color: cmp.window.dim
                font.family: cmp.window.body
                font.pixelSize: Sz.t14
            }
            Text {
                objectName: "cmpError"
                visible: compare.phase === "error"
                width: boxCol.width
                wrapMode: Text.WordWrap
                text: compare.error
                textFormat: Text.PlainText
                color: cmp.page.slow
                font.family: cmp.window.body
                font.pixelSize: Sz.t14
            }
            Row {
                visible: compare.ready
                spacing: 12
                Repeater {
                    model: compare.ready ? compare.picks : []
                    delegate: Rectangle {
                        id: abTile
                        objectName: "abTile"
                        required property var modelData
                        required property int index
                        readonly property bool on: compare.selected === index
                        readonly property color tone: index === 0 ? Pal.gold23 : Pal.blue02
                        readonly property var pick: index === 0 ? cmp.page.pickA : cmp.page.pickB
                        width: (boxCol.width - 12) / 2
                        height: 64
                        radius: 8
                        color: Pal.ink40
                        border.width: on ? 2 : 1
                        border.color: on ? tone : Pal.ink61
                        Text {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: String.fromCharCode(65 + abTile.index)
                            textFormat: Text.PlainText
                            color: abTile.tone
                            font.family: cmp.window.body
                            font.pixelSize: Sz.abLetter
                        }
                        Column {
                            x: 48
                            width: abTile.width - 60
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                objectName: "abName"
                                width: parent.width
                                elide: Text.ElideRight
                                text: abTile.modelData && abTile.modelData.name ? String(abTile.modelData.name) : ""
                                textFormat: Text.PlainText
                                color: cmp.window.parchment
                                font.family: cmp.window.body
                                font.pixelSize: Sz.t15
                            }
                            Text {
                                objectName: "abLength"
                                width: parent.width
                                elide: Text.ElideRight
                                text: abTile.pick ? cmp.page.timeOf(cmp.page.secsOf(abTile.pick, cmp.page.partCol))
                                                    + (abTile.on ? "  \u00b7  playing" : "") : ""
                                textFormat: Text.PlainText
                                color: cmp.window.dim
                                font.family: cmp.window.mono
                                font.pixelSize: Sz.t12
                            }
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: compare.press(abTile.index) }
                    }
                }
            }
            Rectangle {
                objectName: "cmpBar"
                visible: compare.ready
                width: boxCol.width
                height: 4
                radius: 2
                color: Pal.ink61
                Rectangle {
                    objectName: "cmpBarFill"
                    height: 4
                    radius: 2
                    color: cmp.window.gold
                    width: engine.duration > 0 ? parent.width * Math.min(1, engine.position / engine.duration) : 0
                }
            }
            Item {
                visible: compare.ready
                width: boxCol.width
                height: 22
                Text {
                    objectName: "cmpHint"
                    anchors.verticalCenter: parent.verticalCenter
                    text: compare.phase === "ended" ? "Finished."
                                                    : "1 / 2 or \u2190 \u2192 switch at the same bar  \u00b7  Space pauses"
                    textFormat: Text.PlainText
                    color: cmp.window.dim
                    font.family: cmp.window.body
                    font.pixelSize: Sz.t13
                }
                Text {
                    id: levelText
                    objectName: "cmpLevel"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: compare.phase === "ended" ? "Play again \u203a"
                        : (compare.level >= 0 && compare.level < cmp.page.levelNames.length
                           ? cmp.page.levelNames[compare.level] : "") + "  \u2304"
                    textFormat: Text.PlainText
                    color: lvHov.hovered ? cmp.window.gold : cmp.window.parchment
                    font.family: cmp.window.body
                    font.pixelSize: Sz.t13
                    HoverHandler { id: lvHov; cursorShape: Qt.PointingHandCursor }
                    TapHandler {
                        onTapped: {
                            if (compare.phase === "ended")
                                compare.playAgain()
                            else
                                lvMenu.popup()
                        }
                    }
                    VeMenu {
                        id: lvMenu
                        objectName: "lvMenu"
                        Instantiator {
                            model: cmp.page.levelNames.length
                            delegate: VeMenuItem {
                                required property int index
                                objectName: "lvItem"
                                text: cmp.page.levelNames[index]
                                enabled: { compare.gen; compare.ready; return !compare.refused(index) }
                                onTriggered: compare.setLevel(index)
                            }
                            onObjectAdded: function(i, o) { lvMenu.insertItem(i, o) }
                            onObjectRemoved: function(i, o) { lvMenu.removeItem(o) }
                        }
                    }
                }
            }
        }
    }
}
