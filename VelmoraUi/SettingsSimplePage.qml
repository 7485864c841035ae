import QtQuick

// The simple page of the settings screen: cards in plain words, the door to the rest, and which
// Velmora this is. It keeps nothing itself: every toggle shows the property the Advanced groups
// and the window use, so the two pages always agree.
Column {
    id: page
    required property var window
    required property var view
    spacing: 26

    Text {
        objectName: "simpleTitle"
        text: "Settings"
        textFormat: Text.PlainText
        color: page.window.parchment
        font.family: page.window.body
        font.pixelSize: Sz.t38
    }

    Grid {
        id: cardGrid
        objectName: "cardGrid"
        width: page.width
        columns: width >= 820 ? 2 : 1
        spacing: 22
        readonly property real cardW: (width - (columns - 1) * spacing) / columns
        readonly property real row1H: columns === 2 ? Math.max(musicCard.wantH, soundCard.wantH) : -1
        readonly property real row2H: columns === 2 ? Math.max(remoteCard.wantH, endCard.wantH) : -1

        SimpleCard {
            id: musicCard
            objectName: "musicCard"
            window: page.window
            width: cardGrid.cardW
            height: cardGrid.row1H > 0 ? cardGrid.row1H : wantH
            icon: "folder"
            title: "Your music"
            blurb: library.folders.length > 0 ? "Velmora shows the records it finds in these folders."
                                              : "Tell Velmora where your music is."

            Column {
                width: parent.width
                spacing: 2
                Repeater {
                    model: library.folders.slice(0, 4)
                    SettingsSimpleFolderRow {
                        window: page.window
                        width: parent.width
                    }
                }
            }
            Text {
                objectName: "moreFolders"
                visible: library.folders.length > 4
                text: "and " + (library.folders.length - 4) + " more  ›"
                textFormat: Text.PlainText
                color: moreHov.hovered ? page.window.gold : page.window.dim
                font.family: page.window.body
                font.pixelSize: Sz.t13
                HoverHandler { id: moreHov; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: page.view.openGroup("music") }
            }
            Row {
                topPadding: 4
                spacing: 12
                PlainBtn {
                    objectName: "addFolderBtn"
                    window: page.window
                    label: "+  Add a folder"
                    onClicked: page.view.startAddFolder()
                }
                PlainBtn {
                    objectName: "lookBtn"
                    window: page.window
                    gold: true
                    off: library.scanning
                    label: library.scanning ? "Looking…" : "Look for new music"
                    onClicked: if (!library.scanning) library.incrementalScan()
                }
            }
            SettingsBoundToggle {
                objectName: "libraryResumeToggle"
                window: page.window
                width: parent.width
                label: "Open the library where I left it"
                source: page.window
                prop: "libraryResume"
            }
            SettingsBoundToggle {
                objectName: "versionsShelfToggle"
                window: page.window
                width: parent.width
                label: "Show the Versions shelf"
                note: "Albums you have in more than one version, next to New arrivals."
                source: page.window
                prop: "versionsShelf"
            }
            SettingsBoundToggle {
                objectName: "showComposersToggle"
                window: page.window
                width: parent.width
                label: "Show composers among the artists"
                note: "Those with no albums of their own. They are always under composers."
                source: page.window
                prop: "showComposers"
            }
        }

        SimpleCard {
            id: soundCard
            objectName: "soundCard"
            window: page.window
            width: cardGrid.cardW
            height: cardGrid.row1H > 0 ? cardGrid.row1H : wantH
            icon: "sound"
            title: "Sound"
            blurb: "Where the music comes out."

            OutputPicker {
                objectName: "simpleOutputPicker"
                window: page.window
                width: parent.width
            }
            Text {
                objectName: "soundStatus"
                readonly property int level: engine.statusLevel
                // Only while an output plays: a failure to open one leaves its words in formatInfo.
                visible: !page.window.phoneOut && engine.formatInfo !== "" && engine.fmtRate !== ""
                width: parent.width
                wrapMode: Text.WordWrap
                text: level === 0 ? "Bit-perfect. Nothing touches the sound on its way out."
                    : level === 1 ? "Shared. Other programs can sound through the same output."
                    : "Altered. The sound is being changed on its way out."
                textFormat: Text.PlainText
                color: level === 0 ? Pal.green02 : level === 1 ? Pal.gold23 : Pal.red12
                font.family: page.window.body
                font.pixelSize: Sz.t13
            }
        }

        SimpleCard {
            id: remoteCard
            objectName: "remoteCard"
            window: page.window
            width: cardGrid.cardW
            height: cardGrid.row2H > 0 ? cardGrid.row2H : wantH
            icon: "phone"
            title: "Phone and TV"
            blurb: "Use your phone or your television to choose the music."

            SettingsBoundToggle {
                objectName: "simpleRemoteToggle"
                window: page.window
                width: parent.width
                label: "Let my devices control Velmora"
                source: remote
                prop: "enabled"
            }
            Item {
                width: parent.width
                height: 40
                Text {
                    objectName: "remoteDevices"
                    readonly property var outs: remote.remoteOutputs || []
                    anchors.left: parent.left
                    anchors.right: connectBtn.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: !remote.enabled ? ""
                        : outs.length === 0 ? "No device is connected right now."
                        : "Connected now: " + outs.map(function(o) { return o.name }).join(" · ")
                    textFormat: Text.PlainText
                    color: page.window.dim
                    font.family: page.window.body
                    font.pixelSize: Sz.t13
                }
                PlainBtn {
                    id: connectBtn
                    objectName: "connectBtn"
                    window: page.window
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    label: "Connect a device"
                    off: !remote.enabled
                    // One tap brings up the code itself; a window already open is left as it is.
                    onClicked: {
                        page.view.openGroup("remote")
                        if ((remote.pin || "") === "")
                            remote.beginPairing()
                    }
                }
            }
        }

        SimpleCard {
            id: endCard
            objectName: "endCard"
            window: page.window
            width: cardGrid.cardW
            height: cardGrid.row2H > 0 ? cardGrid.row2H : wantH
            icon: "radio"
            title: "When a record ends"
            blurb: "Velmora can keep going with music of yours that fits."

            SettingsBoundToggle {
                objectName: "simpleAfterEndToggle"
                window: page.window
                width: parent.width
                label: "Keep playing after the end"
                source: page.window
                prop: "radioAfterEnd"
                // Touching it answers the question asked at the end of a queue.
                onFlipped: page.window.radioAfterAsked = true
            }
            SettingsBoundToggle {
                objectName: "simpleResumeToggle"
                window: page.window
                width: parent.width
                label: "Start where I left off when I open Velmora"
                source: page.window
                prop: "resumeSession"
            }
        }
    }

    Rectangle {
        id: door
        objectName: "advancedDoor"
        width: page.width
        height: 76
        radius: 14
        border.width: 1
        border.color: doorHov.hovered ? Pal.gold10 : Pal.ink56
        color: doorHov.hovered ? Pal.ink40 : "transparent"
        Column {
            x: 28
            anchors.verticalCenter: parent.verticalCenter
            width: doorChev.x - 16 - x
            spacing: 3
            Text {
                text: "Advanced"
                textFormat: Text.PlainText
                color: doorHov.hovered ? page.window.gold : page.window.parchment
                font.family: page.window.body
                font.pixelSize: Sz.t18
            }
            Text {
                objectName: "doorWhat"
                width: parent.width
                elide: Text.ElideRight
                text: "DSD mode · the album database · where pictures are kept · how the radio chooses · always on"
                textFormat: Text.PlainText
                color: page.window.dim
                font.family: page.window.body
                font.pixelSize: Sz.t13
            }
        }
        Text {
            id: doorChev
            objectName: "doorChev"
            anchors.right: parent.right
            anchors.rightMargin: 26
            anchors.verticalCenter: parent.verticalCenter
            text: "›"
            textFormat: Text.PlainText
            color: page.window.dim
            font.pixelSize: Sz.t26
        }
        HoverHandler { id: doorHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: page.view.openGroup("sound") }
    }

    Text {
        objectName: "simpleVersion"
        text: "Velmora " + appVersion
        textFormat: Text.PlainText
        color: Pal.gold27
        font.family: page.window.body
        font.pixelSize: Sz.t12
    }
    AppUpdateLine {
        objectName: "appUpdateLine"
        window: page.window
        width: page.width
    }
}
