import QtQuick
import QtQuick.Controls
import "versions.js" as Vt

// One version of the record: what it is, how it stands against the reference, how loud it is on
// the list's common scale, and its star and pick. It keeps no state: everything comes from its
// record, the versions holder and the window.
Item {
    id: vRow
    objectName: "vRow"
    required property var window
    required property var versionsInfo
    property var r: ({})

    readonly property bool sub: Vt.isSub(r)
    readonly property string key: versionsInfo.rowKey(r)
    readonly property bool detOpen: versionsInfo.detOpen === key
    readonly property var ld: r.loud ? r.loud : ({})
    readonly property var n: Vt.numbersOf(r)
    readonly property bool whole: !!ld.album
    readonly property var prog: versionsInfo.loudProgress[Vt.progressKey(r)]
    readonly property bool hot: !!n && Vt.has(n.peak) && Number(n.peak) > 0.0 && !versionsInfo.lossy(r.badge)
    readonly property var paths: [String(r.dir || "")].concat(r.alsoAt || [])
    readonly property var cols: Vt.columns(width)
    readonly property real rest: cols.rest
    readonly property real wVer: cols.wVer
    readonly property real wRel: cols.wRel
    readonly property real wRul: cols.wRul
    readonly property bool narrow: width < 640
    readonly property real wNarrow: width - 44 - 72
    readonly property bool several: versionsInfo.count > 1
    readonly property var rels: versionsInfo.relOf(r)

    height: line.height + (detOpen ? det.height + 8 : 0)

    component Glyph: Item {
        id: glyph
        property string glyphText: ""
        property bool lit: false
        property string tip: ""
        signal tapped()
        Text {
            objectName: "glyph"
            anchors.centerIn: parent
            text: glyph.glyphText
            textFormat: Text.PlainText
            color: glyph.lit || glyphHover.hovered ? vRow.window.gold : vRow.window.dim
            font.pixelSize: Sz.t18
        }
        HoverHandler { id: glyphHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: glyph.tapped() }
        ToolTip.visible: glyphHover.hovered
        ToolTip.text: tip
    }
    component Tag: Rectangle {
        id: tag
        property string label: ""
        width: tagText.implicitWidth + 10
        height: tagText.implicitHeight + 2
        radius: 3
        color: "transparent"
        border.width: 1
        Text {
            id: tagText
            anchors.centerIn: parent
            text: tag.label
            textFormat: Text.PlainText
            color: tag.border.color === Pal.gold23 ? vRow.window.gold : vRow.window.dim
            font.family: vRow.window.mono
            font.pixelSize: Sz.t9
            font.letterSpacing: 1
        }
    }

    Rectangle {
        id: line
        objectName: "vLine"
        width: parent.width
        radius: 6
        // From natural heights only: the columns' places follow this height in the wide layout.
        height: vRow.narrow ? 7 + verC.implicitHeight + 4 + (relC.visible ? relC.implicitHeight : 0) + 6 + rulC.height + 8
                            : Math.max(verC.implicitHeight, relC.visible ? relC.implicitHeight : 0, 26) + 14
        color: lineHover.hovered ? Pal.ink33 : vRow.r.here === true ? Pal.ink25 : "transparent"
        HoverHandler { id: lineHover }
        TapHandler {
            objectName: "lineTap"
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: vRow.versionsInfo.detOpen = vRow.detOpen ? "" : vRow.key
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: function(point) { vRow.openMenu(point.position.x, point.position.y) }
        }

        Rectangle {
            id: playBtn
            objectName: "vPlay"
            readonly property int size: vRow.sub ? 22 : 26
            readonly property string tip: vRow.versionsInfo.isPlayingRow(vRow.r) ? "Playing now"
                                          : vRow.versionsInfo.playingHere() !== "" ? "Continue in this version, from the same moment"
                                          : "Play this version"
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: size
            height: size
            radius: size / 2
            color: playHover.hovered ? vRow.window.gold : Pal.ink33
            Text {
                anchors.centerIn: parent
                text: "▶"
                textFormat: Text.PlainText
                color: playHover.hovered ? Pal.ink17 : vRow.window.gold
                font.pixelSize: vRow.sub ? Sz.t9 : Sz.t11
            }
            HoverHandler { id: playHover; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: vRow.versionsInfo.openVersion(String(vRow.r.dir || ""), true, vRow.r)
            }
            ToolTip.visible: playHover.hovered
            ToolTip.text: tip
        }

        Column {
            id: verC
            objectName: "verC"
            x: vRow.sub ? 58 : 44
            width: (vRow.narrow ? vRow.wNarrow : vRow.wVer) - (vRow.sub ? 14 : 0)
            y: vRow.narrow ? 7 : Math.round((line.height - height) / 2)
            spacing: 1
            Flow {
                width: parent.width
                spacing: 6
                Text {
                    id: headText
                    objectName: "vHead"
                    width: Math.min(implicitWidth, verC.width)
                    text: vRow.sub ? (vRow.r.sound ? String(vRow.r.sound) : "another sound on this disc")
                                   : vRow.versionsInfo.formatHead(vRow.r)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    opacity: vRow.sub ? 0.85 : 1
                    color: vRow.window.parchment
                    font.family: vRow.window.body
                    font.pixelSize: vRow.sub ? Sz.t14 : Sz.t16
                }
                Tag {
                    objectName: "tagThisAlbum"
                    visible: !vRow.sub && String(vRow.r.dir || "") === vRow.window.npPath
                    label: "THIS ALBUM"
                    border.color: Pal.gold23
                    y: Math.round((headText.height - height) / 2)
                }
                Tag {
                    objectName: "tagPlays"
                    visible: !vRow.sub && vRow.r.byDefault === true && vRow.several
                    readonly property string tip: "Plays when you choose the album" + (vRow.r.defaultWhy ? ": " + vRow.r.defaultWhy : "")
                    label: "PLAYS"
                    border.color: Pal.ink64
                    y: Math.round((headText.height - height) / 2)
                    HoverHandler { id: playsHover }
                    ToolTip.visible: playsHover.hovered
                    ToolTip.text: tip
                }
            }
            Text {
                objectName: "vTell"
                visible: !vRow.sub && !!vRow.r.tell
                width: parent.width
                text: String(vRow.r.tell || "")
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                opacity: 0.8
                color: vRow.window.dim
                font.family: vRow.window.body
                font.pixelSize: Sz.t12
            }
            Text {
                objectName: "vSmall"
                visible: !vRow.sub && text !== ""
                width: parent.width
                text: vRow.versionsInfo.formatSmall(vRow.r)
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: vRow.window.dim
                font.family: vRow.window.mono
                font.pixelSize: Sz.t11
            }
            Text {
                objectName: "vCantPlay"
                visible: vRow.r.playable === false
                width: parent.width
                text: "Velmora can't play this one yet"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: vRow.window.dim
                font.family: vRow.window.body
                font.pixelSize: Sz.t12
                font.italic: true
            }
        }

        VersionRelation {
            id: relC
            objectName: "relC"
            window: vRow.window
            versionsInfo: vRow.versionsInfo
            r: vRow.r
            visible: vRow.several
            firstSongOnly: !!vRow.n && !vRow.whole
            x: vRow.narrow ? 44 : 44 + vRow.wVer + 10
            width: vRow.narrow ? vRow.wNarrow : vRow.wRel
            y: vRow.narrow ? verC.y + verC.height + 4 : Math.round((line.height - implicitHeight) / 2)
        }

        VersionRuler {
            id: rulC
            objectName: "rulC"
            window: vRow.window
            versionsInfo: vRow.versionsInfo
            n: vRow.n
            whole: vRow.whole
            isRef: vRow.rels.length > 0 && vRow.rels[0].kind === "ref"
            prog: vRow.prog
            unsupported: vRow.ld.unsupported === true
            x: vRow.narrow ? 44 : 44 + vRow.wVer + 10 + vRow.wRel + 10
            width: vRow.narrow ? Math.max(70, Math.min(300, vRow.wNarrow - 116)) : vRow.wRul
            y: vRow.narrow ? relC.y + (relC.visible ? relC.height : 0) + 6 : Math.round((line.height - height) / 2)
        }

        Text {
            id: drCell
            objectName: "vDr"
            readonly property string tip: vRow.versionsInfo.tips.dr
            x: rulC.x + rulC.width + 10
            width: 44
            anchors.verticalCenter: rulC.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: vRow.n && Vt.has(vRow.n.dr) ? String(Math.round(Number(vRow.n.dr))) : "-"
            textFormat: Text.PlainText
            color: vRow.n ? vRow.window.parchment : vRow.window.dim
            font.family: vRow.window.mono
            font.pixelSize: Sz.t12
            HoverHandler { id: drHover }
            ToolTip.visible: drHover.hovered
            ToolTip.text: tip
        }
        Text {
            objectName: "vPeak"
            readonly property string tip: vRow.versionsInfo.tips.tp
            x: rulC.x + rulC.width + 64
            width: 52
            anchors.verticalCenter: rulC.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: vRow.n && Vt.has(vRow.n.peak) ? vRow.versionsInfo.num1(vRow.n.peak) : "-"
            textFormat: Text.PlainText
            color: vRow.hot ? Pal.red14 : vRow.n ? vRow.window.parchment : vRow.window.dim
            font.family: vRow.window.mono
            font.pixelSize: Sz.t12
            HoverHandler { id: peakHover }
            ToolTip.visible: peakHover.hovered
            ToolTip.text: tip
        }

        Glyph {
            id: vPick
            objectName: "vPick"
            readonly property int at: vRow.versionsInfo.pickIndex(vRow.r)
            visible: vRow.several && vRow.versionsInfo.playableForCompare(vRow.r)
            x: line.width - 36 - width
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 34
            glyphText: at >= 0 ? "☑" : "☐"
            lit: at >= 0
            tip: at >= 0 ? "In the comparison as " + "ABC".charAt(at) + ", tap to take it out"
                         : "Compare this version (up to three)"
            onTapped: vRow.versionsInfo.togglePick(vRow.r)
        }
        Glyph {
            id: vStar
            objectName: "vStar"
            visible: vRow.several && !(vRow.sub && !vRow.r.wayKey)
            x: line.width - 2 - width
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 34
            glyphText: vRow.r.starred === true ? "★" : "☆"
            lit: vRow.r.starred === true
            tip: vRow.r.starred === true ? "Always played. Tap to undo" : "Always play this version"
            onTapped: vRow.versionsInfo.toggleStar(vRow.r)
        }
    }

    Rectangle {
        objectName: "detRule"
        visible: vRow.detOpen
        x: 38
        y: det.y
        width: 2
        height: det.height
        color: Pal.ink51
    }
    // Built only while open: most rows never show theirs.
    Loader {
        id: det
        objectName: "det"
        active: vRow.detOpen
        x: 50
        y: line.height + 4
        width: vRow.width - 60
        height: item ? item.implicitHeight : 0
        sourceComponent: VersionDetails {
            window: vRow.window
            versionsInfo: vRow.versionsInfo
            row: vRow
            width: det.width
        }
    }

    // The row menu: each folder's path and folder, numbered when there are several, then the
    // whole version in words.
    function menuEntries() {
        var out = []
        var many = paths.length > 1
        var self = vRow
        paths.forEach(function(p, i) {
            out.push({ text: "Copy path" + (many ? " " + (i + 1) : ""),
                       act: function() { self.window.copyToClipboard(self.versionsInfo.fullPath(p)) } })
        })
        paths.forEach(function(p, i) {
            out.push({ text: "Open folder" + (many ? " " + (i + 1) : ""),
                       act: function() { self.window.openFolder(p) } })
        })
        out.push({ text: "Copy details", act: function() { self.window.copyToClipboard(self.versionsInfo.rowDetails(self.r)) } })
        return out
    }
    function openMenu(x, y) {
        var m = menuComp.createObject(vRow)
        var entries = menuEntries()
        for (var i = 0; i < entries.length; ++i) {
            var it = entryComp.createObject(vRow, { text: entries[i].text })
            it.triggered.connect(entries[i].act)
            m.addItem(it)
        }
        menu = m
        m.popup(line, x, y)
    }
    // The open row menu, made afresh for each right click.
    property var menu: null
    Component {
        id: menuComp
        VeMenu {
            objectName: "rowMenu"
            onClosed: destroy()
        }
    }
    Component {
        id: entryComp
        VeMenuItem {}
    }
}
