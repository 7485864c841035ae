import QtQuick
import QtQuick.Controls
import "comparewords.js" as Cw

// The comparison of the page's versions at the top of the open list: what is compared, the
// buttons that switch between them, the loudness choice and the blind test. Everything it shows is
// the comparison session's; the page only passes the listener's taps and keys on. Its texts that
// take taps keep the drag-threshold policy: a Text takes the press itself, and the page's Flickable
// under it would then cancel an exclusive grab.
Rectangle {
    id: cmpPanel
    required property var window
    required property var versionsInfo
    readonly property var vi: versionsInfo
    readonly property alias songMenu: songMenu
    visible: vi.cmpOpen
    height: visible ? cmpCol.height + 32 : 0
    radius: 10
    color: Pal.ink25
    border.width: 1
    border.color: Pal.ink51
    Component.onCompleted: vi.cmpPanel = cmpPanel

    function openSongMenu(line) { songMenu.popup(line, 0, line.height + 4) }

    Column {
        id: cmpCol
        objectName: "cmpCol"
        x: 18
        y: 16
        width: parent.width - 36
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(cHead.implicitHeight, cStopT.implicitHeight)
            Text {
                id: cHead
                objectName: "cHead"
                anchors.left: parent.left
                anchors.right: cStopT.left
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: Cw.heading({ blindOn: cmpPanel.vi.blindOn, blindIntro: cmpPanel.vi.blindIntro,
                                   blindDone: cmpPanel.vi.blindDone, ended: cmpPanel.vi.cmpEnded,
                                   endWhy: cmpPanel.vi.cmpEndWhy, round: cmpPanel.vi.blindRound,
                                   rounds: cmpPanel.vi.blindRounds, from: cmpPanel.vi.cmpFrom })
                textFormat: Text.PlainText
                // Wrapped rather than cut: after the end its last words are the way to play again.
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: cmpPanel.vi.cmpEnded && headHov.hovered ? cmpPanel.window.parchment : cmpPanel.window.gold
                font.family: cmpPanel.vi.cmpEnded ? cmpPanel.window.body : cmpPanel.window.mono
                font.pixelSize: cmpPanel.vi.cmpEnded ? Sz.t15 : Sz.t11
                font.letterSpacing: cmpPanel.vi.cmpEnded ? 0 : 2
                HoverHandler {
                    id: headHov
                    cursorShape: cmpPanel.vi.cmpEnded ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
                TapHandler {
                    enabled: cmpPanel.vi.cmpEnded
                    onTapped: cmpPanel.vi.cmpPlay()
                }
            }
            Text {
                id: cStopT
                objectName: "cStopT"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: Cw.exitText(cmpPanel.vi.blindOn, cmpPanel.vi.cmpPrep, cmpPanel.vi.cmpEnded)
                textFormat: Text.PlainText
                color: stopHov.hovered ? cmpPanel.window.gold : cmpPanel.window.dim
                font.family: cmpPanel.window.body
                font.pixelSize: Sz.t14
                HoverHandler { id: stopHov; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    onTapped: cmpPanel.vi.blindOn ? cmpPanel.vi.blindStop() : cmpPanel.vi.stopCompare()
                }
            }
            VeMenu {
                id: songMenu
                objectName: "songMenu"
                Instantiator {
                    model: cmpPanel.vi.cmpOpen && cmpPanel.window.album && cmpPanel.window.album.tracklist
                           ? cmpPanel.window.album.tracklist.length : 0
                    delegate: VeMenuItem {
                        required property int index
                        readonly property var track: cmpPanel.window.album.tracklist[index]
                        objectName: "songItem"
                        text: Cw.songItem(index, track && track.title ? String(track.title) : "", cmpPanel.vi.cmpSong)
                        onTriggered: cmpPanel.vi.chooseSong(index)
                    }
                    onObjectAdded: function(i, o) { songMenu.insertItem(i, o) }
                    onObjectRemoved: function(i, o) { songMenu.removeItem(o) }
                }
            }
        }

        Text {
            id: cmpSongLine
            objectName: "cmpSongLine"
            width: parent.width
            visible: cmpPanel.vi.cmpOpen && !cmpPanel.vi.blindOn
            text: "Song: " + (cmpPanel.vi.cmpSong !== "" ? cmpPanel.vi.cmpSong : "-")
                  + (cmpPanel.vi.canChangeSong ? "   ›  another song" : "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: songHov.hovered ? cmpPanel.window.parchment : cmpPanel.window.gold
            font.family: cmpPanel.window.body
            font.pixelSize: Sz.t14
            HoverHandler {
                id: songHov
                cursorShape: cmpPanel.vi.canChangeSong ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
            TapHandler {
                enabled: cmpPanel.vi.canChangeSong
                onTapped: cmpPanel.openSongMenu(cmpSongLine)
            }
        }

        CompareButtons {
            id: cmpGrid
            objectName: "cmpGrid"
            window: cmpPanel.window
            versionsInfo: cmpPanel.vi
            width: parent.width
        }

        CompareLoudness {
            window: cmpPanel.window
            versionsInfo: cmpPanel.vi
            width: parent.width
        }

        BlindPanel {
            window: cmpPanel.window
            versionsInfo: cmpPanel.vi
            panel: cmpPanel
            width: parent.width
        }
    }

    // The keys switch versions while a comparison plays on the record page; a text field with the
    // focus keeps its keys: Left and Right move its cursor, digits are typed.
    readonly property bool typing: !!window.activeFocusItem && window.activeFocusItem.cursorPosition !== undefined
    Shortcut { sequence: "Left"; enabled: cmpPanel.vi.cmpKeys && !cmpPanel.typing; onActivated: cmpPanel.vi.cmpStep(-1) }
    Shortcut { sequence: "Right"; enabled: cmpPanel.vi.cmpKeys && !cmpPanel.typing; onActivated: cmpPanel.vi.cmpStep(1) }
    Shortcut { sequence: "1"; enabled: cmpPanel.vi.cmpKeys && !cmpPanel.typing; onActivated: cmpPanel.vi.cmpKey(0) }
    Shortcut { sequence: "2"; enabled: cmpPanel.vi.cmpKeys && !cmpPanel.typing; onActivated: cmpPanel.vi.cmpKey(1) }
    Shortcut { sequence: "3"; enabled: cmpPanel.vi.cmpKeys && !cmpPanel.typing; onActivated: cmpPanel.vi.cmpKey(2) }
}
