import QtQuick
import "comparewords.js" as Cw

// Below the version buttons: the preparation and its failure, how loudness is matched, and the
// session's notes on how the versions were lined up.
Column {
    id: loud
    required property var window
    required property var versionsInfo
    readonly property var vi: versionsInfo
    readonly property bool choosing: vi.cmpReady && !vi.cmpEnded && !vi.blindOn
    readonly property string notes: vi.cmpReady && !vi.blindOn ? vi.cmpNotes() : ""
    spacing: 12
    // A column with nothing to show takes no room, not even the panel's gap.
    visible: vi.cmpPrep || vi.cmpError !== "" || choosing || notes !== ""

    Text {
        objectName: "cmpPrepLine"
        width: parent.width
        visible: loud.vi.cmpPrep
        text: Cw.prepLine(loud.vi.cmpProgress, loud.vi.cmpRows.length)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.italic: true
        color: loud.window.dim
        font.family: loud.window.body
        font.pixelSize: Sz.t14
    }
    Text {
        objectName: "cmpErrorLine"
        width: parent.width
        visible: text !== ""
        text: loud.vi.cmpError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Pal.red12
        font.family: loud.window.body
        font.pixelSize: Sz.t14
    }
    Item {
        id: levelRow
        objectName: "cmpLoudRow"
        width: parent.width
        height: leftGroup.height
        visible: loud.choosing
        Row {
            id: leftGroup
            spacing: 10
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Loudness"
                textFormat: Text.PlainText
                color: loud.window.parchment
                font.family: loud.window.body
                font.pixelSize: Sz.t16
            }
            Rectangle {
                id: levelBtn
                objectName: "cmpLevelBtn"
                anchors.verticalCenter: parent.verticalCenter
                width: levelT.implicitWidth + 24
                height: levelT.implicitHeight + 8
                radius: 5
                color: levelHov.hovered ? Pal.ink33 : Pal.ink17
                border.width: 1
                border.color: Pal.ink51
                Text {
                    id: levelT
                    objectName: "cmpLevelText"
                    anchors.centerIn: parent
                    text: (loud.vi.cmpLevelNames[loud.vi.cmpLevel] || { t: "" }).t + "  "
                          + (loud.vi.cmpLevelOpen ? "⌃" : "⌄")
                    textFormat: Text.PlainText
                    color: loud.window.parchment
                    font.family: loud.window.body
                    font.pixelSize: Sz.t15
                }
                HoverHandler { id: levelHov; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: loud.vi.cmpLevelOpen = !loud.vi.cmpLevelOpen
                }
            }
        }
        // Said once for all versions, and only where it fits whole.
        Row {
            id: rateNote
            objectName: "cmpRate"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: levelRow.width >= leftGroup.width + rateA.implicitWidth + rateB.implicitWidth + 20
            Text {
                id: rateA
                objectName: "cmpRateText"
                text: Cw.rateText(loud.vi.cmpResult.rate, loud.vi.cmpAllWord())
                textFormat: Text.PlainText
                color: loud.window.dim
                font.family: loud.window.mono
                font.pixelSize: Sz.t12
            }
            Text {
                id: rateB
                objectName: "cmpAllWord"
                text: loud.vi.cmpAllWord()
                textFormat: Text.PlainText
                color: Pal.red12
                font.family: loud.window.mono
                font.pixelSize: Sz.t12
            }
        }
    }
    Text {
        objectName: "cmpLevelWhy"
        width: parent.width
        visible: loud.choosing && !loud.vi.cmpLevelOpen
        text: (loud.vi.cmpLevelWhy[loud.vi.cmpLevel] || "") + "  Other ways ›"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: loud.window.dim
        font.family: loud.window.body
        font.pixelSize: Sz.t13
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler {
            onTapped: loud.vi.cmpLevelOpen = true
        }
    }
    Column {
        objectName: "cmpLevelList"
        width: parent.width
        spacing: 2
        visible: loud.choosing && loud.vi.cmpLevelOpen
        Repeater {
            model: loud.vi.cmpLevelNames.length
            delegate: Rectangle {
                id: entry
                required property int index
                objectName: "cmpLevel" + index
                readonly property bool refused: loud.vi.cmpRefused(index)
                readonly property bool current: loud.vi.cmpLevel === index
                width: Math.min(parent.width, 520)
                height: content.height + 10
                radius: 5
                color: entryHov.hovered && !refused ? Pal.ink33 : "transparent"
                Column {
                    id: content
                    x: 10
                    y: 5
                    width: entry.width - 20
                    Text {
                        objectName: "cmpLevelName"
                        width: parent.width
                        text: (entry.current ? "●  " : "○  ") + loud.vi.cmpLevelNames[entry.index].t
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: entry.refused ? Pal.ink64 : entry.current ? loud.window.gold : loud.window.parchment
                        font.family: loud.window.body
                        font.pixelSize: Sz.t14
                    }
                    Text {
                        objectName: "cmpLevelSub"
                        x: 22
                        width: parent.width - 22
                        text: entry.refused ? "does not fit here: the quieter ones would go over 0 dBFS"
                                            : loud.vi.cmpLevelNames[entry.index].s
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: entry.refused ? Pal.ink64 : loud.window.dim
                        font.family: loud.window.body
                        font.pixelSize: Sz.t12
                    }
                }
                HoverHandler {
                    id: entryHov
                    cursorShape: entry.refused ? Qt.ArrowCursor : Qt.PointingHandCursor
                }
                TapHandler {
                    enabled: !entry.refused
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: {
                        loud.vi.cmpSetLevel(entry.index)
                        loud.vi.cmpLevelOpen = false
                    }
                }
            }
        }
    }
    Text {
        objectName: "cmpNotes"
        width: parent.width
        visible: text !== ""
        text: loud.notes
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: loud.window.dim
        font.family: loud.window.body
        font.pixelSize: Sz.t13
    }
}
