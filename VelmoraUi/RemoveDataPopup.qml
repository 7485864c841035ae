import QtQuick
import QtQuick.Controls
import "numbers.js" as Numbers

// The one place where the listener removes everything the program keeps. It says what goes and
// how much (measured by the application service in the background), offers to keep the
// playlists, names what stays, and hands the removal to the service, which closes the program
// and has the data removed once it has gone. Opened by the foot's "Remove Velmora's data…".
Popup {
    id: pop
    required property var window
    property bool keepLists: true
    // What the removal would delete with the present choice; -1 while not known.
    property double bytes: -1
    // What would stay, one entry a line, from the answer to the present choice only.
    property string left: ""
    property string why: ""

    // True from the opening's reset to the close: only then does a choice start a measure and an
    // answer count.
    property bool live: false

    readonly property string sizePart: bytes >= 0 ? ": about " + Numbers.sizeText(bytes, 1) + "." : "."
    readonly property string explanation: "This removes the album database, the covers and artist photos Velmora kept, your library "
        + "and your settings" + sizePart
        + " Your music files are not touched. Velmora closes first, and your phone and TV will "
        + "need pairing again if you come back."

    // Reset before the first frame shows, so a popup closed with the box unticked never shows
    // the last visit's choice, size or failure.
    onAboutToShow: {
        live = false
        bytes = -1
        left = ""
        why = ""
        keepLists = true
        live = true
        appService.measureData(true)
    }
    // The list of what stays belongs to the choice it was measured for: it leaves with the size.
    onKeepListsChanged: {
        if (!live)
            return
        bytes = -1
        left = ""
        appService.measureData(keepLists)
    }
    onClosed: {
        live = false
        appService.cancelMeasure()
    }

    Connections {
        target: pop.live && typeof appService !== "undefined" ? appService : null
        function onDataMeasured(bytes, left) {
            if (!pop.live)
                return
            pop.bytes = bytes
            pop.left = left
        }
    }

    function removeAndClose() {
        if (!appService.removeDataAndQuit(keepLists))
            why = "Velmora could not start the removal. Nothing was removed."
    }

    objectName: "removePop"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 460
    padding: 22

    background: PopupGround { color: Pal.ink23; border.color: Pal.ink72 }

    contentItem: Column {
        spacing: 14
        Text {
            width: parent.width
            text: "Remove Velmora's data?"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Pal.red19
            font.family: pop.window.body
            font.pixelSize: Sz.t19
            font.weight: Font.Medium
        }
        Text {
            objectName: "removeExplanation"
            width: parent.width
            text: pop.explanation
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: pop.window.dim
            font.family: pop.window.body
            font.pixelSize: Sz.t14
            lineHeight: 1.35
        }
        Item {
            objectName: "keepListsRow"
            width: keepRow.width
            height: keepRow.height
            Row {
                id: keepRow
                spacing: 10
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 3
                    color: "transparent"
                    border.width: 1
                    border.color: Pal.ink72
                    Text {
                        objectName: "keepListsMark"
                        anchors.centerIn: parent
                        visible: pop.keepLists
                        text: "\u2713"
                        textFormat: Text.PlainText
                        color: pop.window.parchment
                        font.pixelSize: Sz.t14
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Keep my playlists"
                    textFormat: Text.PlainText
                    color: pop.window.parchment
                    font.family: pop.window.body
                    font.pixelSize: Sz.t14
                }
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: pop.keepLists = !pop.keepLists }
        }
        Text {
            objectName: "removeLeft"
            visible: pop.left !== ""
            width: parent.width
            text: "These will stay:\n" + pop.left
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: pop.window.dim
            font.family: pop.window.mono
            font.pixelSize: Sz.t11
        }
        Text {
            objectName: "removeWhy"
            visible: pop.why !== ""
            width: parent.width
            text: pop.why
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Pal.red15
            font.family: pop.window.body
            font.pixelSize: Sz.t13
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            VeShareBtn {
                objectName: "removeCancel"
                window: pop.window
                label: "Cancel"
                onClicked: pop.close()
            }
            VeShareBtn {
                objectName: "removeGo"
                window: pop.window
                danger: true
                label: "Remove and close"
                onClicked: pop.removeAndClose()
            }
        }
    }
}
