import QtQuick
import QtQuick.Window

Window {
    id: win
    width: 1280
    height: 800
    minimumWidth: 880
    visible: !appService.startHidden
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "#15151a"
    title: "Velmora"

    readonly property int chromeTop: 34
    // No body font is packaged in this build yet.
    readonly property string body: "DejaVu Sans"
    readonly property color gold: Pal.paper06
    readonly property color parchment: Pal.paper13
    readonly property color dim: Pal.paper07
    property string saveNote: ""
    property bool securityLineClosed: false

    function bringBack() {
        if (win.visibility === Window.Minimized || !win.visible)
            win.showNormal()
        win.raise()
        win.requestActivate()
    }

    function openReport() {
        reportDialog.open()
    }

    // A refused save shows for six seconds, the timer starting again with each message; the note
    // of a place that could not be reached at start for fifteen, if nothing replaced it.
    Timer { id: saveNoteTimer; interval: 6000; onTriggered: win.saveNote = "" }
    Timer {
        id: placeNoteTimer
        interval: 15000
        property string shown: ""
        onTriggered: if (win.saveNote === shown) win.saveNote = ""
    }
    Connections {
        target: library
        function onSaveFailed(message) {
            win.saveNote = message
            saveNoteTimer.restart()
        }
    }
    Component.onCompleted: {
        if (library.placeNote !== "") {
            win.saveNote = library.placeNote
            placeNoteTimer.shown = library.placeNote
            placeNoteTimer.start()
        }
    }

    // The notices in front of every screen: a refused save, a security problem of this version,
    // the DoP question and a previous run that ended badly.
    Rectangle {
        id: saveNoteBox
        objectName: "saveNoteBox"
        parent: win.contentItem
        z: 1000
        visible: win.saveNote !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 96
        width: Math.min(saveNoteText.implicitWidth + 32, win.width - 48)
        height: saveNoteText.height + 20
        radius: 6
        color: Pal.ink42
        border.width: 1
        border.color: Pal.red14
        Text {
            id: saveNoteText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, saveNoteBox.width - 32)
            text: win.saveNote
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Pal.paper11
            font.family: win.body
            font.pixelSize: Sz.t13
        }
        TapHandler { onTapped: win.saveNote = "" }
    }

    Rectangle {
        id: securityLine
        objectName: "securityLine"
        parent: win.contentItem
        z: 999
        visible: mbdl.appInsecure && !win.securityLineClosed
        anchors.horizontalCenter: parent.horizontalCenter
        y: win.chromeTop + 12
        width: Math.min(securityRow.implicitWidth + 40, win.width - 48)
        height: securityRow.height + 18
        radius: 6
        color: Pal.ink42
        border.width: 1
        border.color: Pal.red14
        Row {
            id: securityRow
            anchors.centerIn: parent
            spacing: 16
            Text {
                text: "This Velmora has a security problem."
                textFormat: Text.PlainText
                color: Pal.paper11
                font.family: win.body
                font.pixelSize: Sz.t13
            }
            Text {
                objectName: "securityLink"
                visible: mbdl.appPage !== ""
                text: mbdl.appFromPackage ? "Update it with your package manager ›" : "Get " + mbdl.appLatest + " ›"
                textFormat: Text.PlainText
                color: win.gold
                font.family: win.body
                font.pixelSize: Sz.t13
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: Qt.openUrlExternally(mbdl.appPage) }
            }
            Text {
                objectName: "securityCross"
                text: "✕"
                textFormat: Text.PlainText
                color: win.dim
                font.pixelSize: Sz.t13
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: win.securityLineClosed = true }
            }
        }
    }

    Rectangle {
        id: endedBadlyBar
        objectName: "endedBadlyBar"
        parent: win.contentItem
        z: 999
        visible: problemReport.endedBadly
        anchors.horizontalCenter: parent.horizontalCenter
        y: 54
        width: Math.min(endedRow.implicitWidth + 32, win.width - 48)
        height: endedRow.height + 20
        radius: 8
        color: Pal.ink42
        border.width: 1
        border.color: Pal.ink72
        // Presses on the bar stay in the bar.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        Row {
            id: endedRow
            anchors.centerIn: parent
            spacing: 18
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Velmora closed unexpectedly last time. Send us a problem report?"
                textFormat: Text.PlainText
                color: win.parchment
                font.family: win.body
                font.pixelSize: Sz.t14
            }
            Text {
                objectName: "notNow"
                anchors.verticalCenter: parent.verticalCenter
                text: "Not now"
                textFormat: Text.PlainText
                color: win.dim
                font.family: win.body
                font.pixelSize: Sz.t14
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: problemReport.dismissEndedBadly()
                }
            }
            Text {
                objectName: "sendReport"
                anchors.verticalCenter: parent.verticalCenter
                text: "Send…"
                textFormat: Text.PlainText
                color: win.gold
                font.family: win.body
                font.pixelSize: Sz.t14
                font.underline: true
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        problemReport.dismissEndedBadly()
                        win.openReport()
                    }
                }
            }
        }
    }

    Rectangle {
        id: dopAskBar
        objectName: "dopAskBar"
        parent: win.contentItem
        z: 1003
        visible: engine.dopQuestion !== "" && engine.fmtPath === "DoP" && (engine.playing || engine.paused)
        anchors.horizontalCenter: parent.horizontalCenter
        y: 54
        width: Math.min(dopColumn.implicitWidth + 40, win.width - 48)
        height: dopColumn.height + 28
        radius: 8
        color: Pal.ink42
        border.width: 1
        border.color: win.gold
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        Column {
            id: dopColumn
            anchors.centerIn: parent
            spacing: 10
            Text {
                width: Math.min(implicitWidth, win.width - 88)
                text: "Do you hear the music normally?"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: win.parchment
                font.family: win.body
                font.pixelSize: Sz.t15
            }
            Text {
                width: Math.min(implicitWidth, win.width - 88)
                text: engine.dopQuestion + " is getting this DSD record as DoP. If you hear only a faint hiss or nothing, "
                      + "answer No and it will play as PCM. Your answer decides how this DAC plays DSD."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: win.dim
                font.family: win.body
                font.pixelSize: Sz.t13
            }
            Row {
                spacing: 22
                Text {
                    objectName: "dopYes"
                    text: "Yes"
                    textFormat: Text.PlainText
                    color: win.gold
                    font.family: win.body
                    font.pixelSize: Sz.t14
                    font.underline: true
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: engine.answerDop(1)
                    }
                }
                Text {
                    objectName: "dopNo"
                    text: "No"
                    textFormat: Text.PlainText
                    color: win.gold
                    font.family: win.body
                    font.pixelSize: Sz.t14
                    font.underline: true
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: engine.answerDop(0)
                    }
                }
            }
        }
    }

    ReportDialog {
        id: reportDialog
        host: win
    }
}
