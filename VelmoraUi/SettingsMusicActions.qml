import QtQuick
import QtQuick.Controls
import "musicwords.js" as Words

// The music group's row of actions: add a folder, the light look, the full rescan, the check of
// the music files, why some albums have no cover, and the watchdog of a silent disk.
Flow {
    id: flow
    required property var window
    required property var view
    readonly property alias stalled: scanWatch.stalled
    readonly property alias scanWatch: scanWatch
    signal addTapped()
    spacing: 12

    // The two looks grey while one runs, and say why when hovered, never silently dead.
    component LookPill: Rectangle {
        id: pill
        property string label: ""
        property string busyTip: ""
        readonly property bool busy: library.scanning === true
        signal pressed()
        width: pillText.implicitWidth + 32
        height: 38
        radius: 19
        color: !busy && pillHov.hovered ? Pal.ink24 : "transparent"
        border.width: 1
        border.color: busy ? Pal.ink54 : (pillHov.hovered ? flow.window.gold : Pal.ink61)
        readonly property alias tip: busyPop
        ToolTip {
            id: busyPop
            visible: pill.busy && pillHov.hovered
            delay: 400
            text: pill.busyTip
        }
        Text {
            id: pillText
            anchors.centerIn: parent
            text: pill.label
            textFormat: Text.PlainText
            color: pill.busy ? Pal.gold08 : (pillHov.hovered ? flow.window.parchment : flow.window.dim)
            font.family: flow.window.body
            font.pixelSize: Sz.t14
        }
        HoverHandler { id: pillHov; cursorShape: pill.busy ? Qt.ArrowCursor : Qt.PointingHandCursor }
        TapHandler { onTapped: if (!pill.busy) pill.pressed() }
    }

    function pressHealth() {
        if (library.healthRunning) {
            library.stopMusicHealth()
            return
        }
        var col = view.setCol
        if (!library.musicIsLocal() && col && !col.healthAsked) {
            col.healthAsked = true
            return
        }
        library.checkMusicHealth()
    }

    Rectangle {
        objectName: "addFolder"
        width: addText.implicitWidth + 36
        height: 38
        radius: 19
        color: flow.window.gold
        Text {
            id: addText
            anchors.centerIn: parent
            text: "+  Add folder\u2026"
            textFormat: Text.PlainText
            color: Pal.ink17
            font.family: flow.window.body
            font.pixelSize: Sz.t14
        }
        TapHandler { onTapped: flow.addTapped() }
    }
    LookPill {
        objectName: "lookNew"
        label: "Look for new music"
        busyTip: "It is already looking. This becomes available again when it finishes."
        onPressed: library.incrementalScan()
    }
    LookPill {
        objectName: "rescanAll"
        label: "Rescan all"
        busyTip: "It is already looking. Let it finish, or press Stop first."
        onPressed: library.rescan()
    }
    Rectangle {
        objectName: "healthButton"
        readonly property bool running: library.healthRunning === true
        width: healthTxt.implicitWidth + 32
        height: 38
        radius: 19
        color: healthHov.hovered ? Pal.ink24 : "transparent"
        border.width: 1
        border.color: running ? Pal.red06 : (healthHov.hovered ? flow.window.gold : Pal.ink61)
        Text {
            id: healthTxt
            objectName: "healthTxt"
            anchors.centerIn: parent
            text: Words.healthText(library.healthRunning, library.healthDone, library.healthTotal, library.healthFound)
            textFormat: Text.PlainText
            color: parent.running ? Pal.paper09 : (healthHov.hovered ? flow.window.parchment : flow.window.dim)
            font.family: flow.window.body
            font.pixelSize: Sz.t14
        }
        HoverHandler { id: healthHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: flow.pressHealth() }
    }
    Text {
        objectName: "noCover"
        visible: !library.scanning && sleeves.coversPending === 0 && sleeves.coversMissing > 0
        width: Math.min(implicitWidth, flow.width)
        height: Math.max(38, implicitHeight)
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        text: Words.noCoverLine(sleeves.coversMissing, library.albumCount, sleeves.coversNoArt, sleeves.coversUnknown)
        textFormat: Text.PlainText
        color: Pal.gold12
        font.family: flow.window.body
        font.pixelSize: Sz.t13
        font.italic: true
    }
    SettingsScanWatch { id: scanWatch; objectName: "scanWatch" }
}
