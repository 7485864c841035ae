import QtQuick
import QtQuick.Controls

// One button per compared version: its letter, or in a blind test only its number, its name and
// what playback does to it; a tap makes it the one heard.
Grid {
    id: grid
    required property var window
    required property var versionsInfo
    readonly property var vi: versionsInfo
    readonly property int n: vi.cmpRows.length
    // Side by side while each version has 190 px, else one under another.
    columns: n > 0 && width >= 190 * n ? n : 1
    columnSpacing: 12
    rowSpacing: 8
    visible: !(vi.blindOn && (vi.blindIntro || vi.blindDone))
    opacity: vi.cmpEnded ? 0.45 : 1

    Repeater {
        model: grid.n
        delegate: Rectangle {
            id: btn
            required property int index
            objectName: "cmpButton" + index
            readonly property bool on: grid.vi.cmpReady && (grid.vi.blindOn ? grid.vi.blindSel === index : grid.vi.cmpSel === index)
            readonly property var entry: grid.vi.cmpRows[index] || ({})
            readonly property string tell: grid.vi.cmpTell(index)
            readonly property var info: grid.vi.cmpReady && !grid.vi.blindOn ? grid.vi.cmpInfo(index) : ({})
            readonly property bool perfect: info.word === "Bit-perfect"
            width: (grid.width - 12 * (grid.columns - 1)) / grid.columns
            height: Math.max(letter.implicitHeight, grid.vi.blindOn ? 0 : texts.height) + 20
            radius: 8
            color: on ? Pal.ink33 : Pal.ink17
            border.width: on ? 2 : 1
            border.color: on ? grid.window.gold : Pal.ink51

            Text {
                id: letter
                objectName: "cmpLetter"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                text: grid.vi.blindOn ? String(btn.index + 1) : "ABC".charAt(btn.index)
                textFormat: Text.PlainText
                color: grid.window.gold
                font.family: grid.window.body
                font.pixelSize: Sz.t26
            }
            // Hidden in a blind test: nothing in it may give a version away.
            Column {
                id: texts
                x: letter.x + letter.width + 12
                width: btn.width - x - 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                visible: !grid.vi.blindOn
                Text {
                    objectName: "cmpName"
                    width: parent.width
                    text: btn.tell !== "" ? String(btn.entry.label) : grid.vi.cmpName(btn.index)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: grid.window.parchment
                    font.family: grid.window.body
                    font.pixelSize: Sz.t16
                }
                // Versions of one label: the folder on a line of its own, starting where it differs.
                Text {
                    objectName: "cmpTell"
                    width: parent.width
                    visible: btn.tell !== ""
                    text: btn.tell
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: grid.window.parchment
                    font.family: grid.window.body
                    font.pixelSize: Sz.t14
                }
                Text {
                    objectName: "cmpFacts"
                    width: parent.width
                    visible: grid.vi.cmpReady
                    text: [btn.perfect ? "Bit-perfect" : "", btn.info.short ? String(btn.info.short) : ""]
                          .filter(function(s) { return s !== "" }).join(" · ")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: btn.perfect ? Pal.green02 : grid.window.dim
                    font.family: grid.window.mono
                    font.pixelSize: Sz.t11
                }
                Text {
                    objectName: "cmpClock"
                    width: parent.width
                    visible: grid.vi.cmpReady && btn.info.byClock === true
                    text: "by the clock"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Pal.gold23
                    font.family: grid.window.mono
                    font.pixelSize: Sz.t11
                }
                Rectangle {
                    objectName: "cmpProgress"
                    width: parent.width
                    height: 4
                    radius: 2
                    color: Pal.ink33
                    visible: grid.vi.cmpPrep
                    Rectangle {
                        objectName: "cmpProgressFill"
                        readonly property real p: {
                            var pr = grid.vi.cmpProgress
                            var v = pr && btn.index < pr.length ? Number(pr[btn.index]) : 0
                            return isFinite(v) ? Math.max(0, Math.min(1, v)) : 0
                        }
                        width: parent.width * p
                        height: 4
                        radius: 2
                        color: grid.window.gold
                    }
                }
            }
            HoverHandler {
                id: btnHov
                cursorShape: grid.vi.cmpReady ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
            ToolTip.visible: btnHov.hovered && !grid.vi.blindOn
            ToolTip.delay: 600
            // The tip would read markup, and a phone's comparison brings its own texts: none get through.
            ToolTip.text: (String(btn.entry.format || "") + "\n" + grid.window.folderDisplay(String(btn.entry.dir || "")))
                          .replace(/[<>]/g, "")
            TapHandler {
                enabled: grid.vi.cmpReady
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: grid.vi.blindOn ? grid.vi.blindPress(btn.index) : grid.vi.cmpPress(btn.index)
            }
        }
    }
}
