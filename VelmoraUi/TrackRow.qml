import QtQuick
import QtQuick.Controls
import "tracklist.js" as Tl

// One track of the record page: its number within its disc, a cross on a file that did not arrive
// whole, its title (the part's name on a record laid out in works), the count of other performances
// of the part that sounds, "+" for a playlist and its length. A click plays it.
Rectangle {
    id: row
    required property var page
    required property int index
    required property var modelData
    property int shownNo: index + 1

    readonly property var window: page.window
    readonly property var album: window.album || ({})
    readonly property var wi: page.worksInfo
    readonly property bool synthetic: album.synthetic === true
    // While the phone holds the output this machine's pointer still names the track it played
    // before the hand-over; only the phone's track is lit then.
    readonly property bool isPlaying: (!window.phoneOut && window.albumKey(album) === window.npKey && index === window.npIndex)
                                      || (!window.phoneOut && !!window.radioPlace && !!album.path
                                          && window.radioPlace.dir === album.path && window.radioPlace.index === index)
                                      || window.phoneRowSounding(album.path || "", index)
    readonly property bool noPath: !modelData.path
    readonly property bool nah: page.isNahTrack(modelData.path || "")
    readonly property string movement: {
        var mv = wi && wi.movements ? wi.movements[String(index)] : undefined
        return mv ? String(mv) : ""
    }
    readonly property int perfCount: {
        var w = window.npWork
        if (!isPlaying || !w || window.npWorkFor !== (album.path || "") + "|" + index)
            return 0
        return Number(w.others || 0)
    }
    readonly property bool perfsOpen: !!wi && wi.perfsIndex === index

    width: parent ? parent.width : 0
    // A title that wraps makes the row taller; one line keeps it at 44.
    height: title.lineCount > 1 ? Math.max(44, title.height + 20) : 44
    radius: 6
    // Fills that show against the page: the lit and hovered rows must stand out from it.
    color: isPlaying ? Pal.ink40 : hover.hovered ? Pal.ink14 : "transparent"
    // The track the page was opened on, brought into view without playing it.
    readonly property bool marked: index === page.marked
    border.width: marked ? 1 : 0
    border.color: Pal.gold12

    HoverHandler { id: hover }
    // A MouseArea and not a TapHandler: the click that closes the output list over the tracklist
    // must not play the track under it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: function(mouse) {
            if (mouse.button === Qt.RightButton) {
                menuLoader.active = true
                menuLoader.item.popup()
            }
            else
                row.window.playTrack(row.index)
        }
    }

    Text {
        objectName: "trkNo"
        visible: !row.synthetic
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        text: Tl.twoDigits(row.shownNo)
        textFormat: Text.PlainText
        color: row.isPlaying ? row.window.gold : Pal.gold12
        font.family: row.window.mono
        font.pixelSize: Sz.t12
    }
    Text {
        id: cross
        objectName: "trkNah"
        visible: row.nah
        x: row.synthetic ? 16 : 52
        anchors.verticalCenter: parent.verticalCenter
        text: "✕"
        textFormat: Text.PlainText
        color: Pal.red14
        font.family: row.window.mono
        font.pixelSize: Sz.t13
    }
    Text {
        id: title
        objectName: "trkTitle"
        x: (row.synthetic ? 16 : 52) + (row.nah ? 22 : 0)
        width: (perf.visible ? perf.x - 10 : add.x - 22) - x
        anchors.verticalCenter: parent.verticalCenter
        text: row.movement !== "" ? row.movement : (row.modelData.title || "")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: row.noPath || row.nah ? row.window.dim : row.isPlaying ? Pal.paper14 : row.window.parchment
        font.family: row.window.body
        font.pixelSize: Sz.t17
    }
    // Made only on the sounding row whose part has other performances: most rows never need it.
    Loader {
        id: perf
        objectName: "trkPerfSlot"
        active: row.perfCount > 0
        visible: active
        anchors.right: add.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: Text {
            objectName: "trkPerf"
            text: (row.perfsOpen ? "▾ " : "▸ ") + row.perfCount
            textFormat: Text.PlainText
            color: perfArea.containsMouse ? Pal.paper14 : row.window.gold
            font.family: row.window.body
            font.pixelSize: Sz.t14
            MouseArea {
                id: perfArea
                anchors.fill: parent
                anchors.margins: -6
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: row.wi.togglePerfs(row.index)
                ToolTip.visible: containsMouse
                ToolTip.text: qsTr("Other performances of this part")
            }
        }
    }
    // Keeps its place while hidden, so the title does not reflow under the pointer.
    Text {
        id: add
        objectName: "trkAdd"
        opacity: hover.hovered ? 1 : 0
        anchors.right: dur.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "+"
        textFormat: Text.PlainText
        color: row.window.gold
        font.pixelSize: Sz.t16
        MouseArea {
            anchors.fill: parent
            anchors.margins: -5
            onClicked: row.page.addOverlay.openFor([row.window.enrichTrack(row.modelData, row.album)])
        }
    }
    Text {
        id: dur
        objectName: "trkDur"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: library.trackClock(row.modelData.time || "")
        textFormat: Text.PlainText
        color: row.window.dim
        font.family: row.window.mono
        font.pixelSize: Sz.t13
    }

    // Made on the first right click: a menu per row would cost every long record its opening time.
    Loader {
        id: menuLoader
        objectName: "trackMenuLoader"
        active: false
        sourceComponent: trackMenuComp
    }
    Component {
        id: trackMenuComp
        VeMenu {
            objectName: "trackMenu"
            VeMenuItem {
                text: "Play"
                onTriggered: row.window.playTrack(row.index)
            }
            VeMenuItem {
                text: "Start radio from here"
                enabled: !!row.modelData.radioDir || (!!row.album.path && !row.synthetic)
                onTriggered: {
                    var t = row.modelData.title || ""
                    if (row.modelData.radioDir)
                        row.window.startRadio(row.modelData.radioDir, t, row.modelData.radioTrackIndex)
                    else
                        row.window.startRadio(row.album.path, t, row.index)
                }
            }
        }
    }
}
