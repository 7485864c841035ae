import QtQuick

// The remote group's box of pairing and devices. It follows the server's pairing window: the
// invitation while none is open, the code as a square and as digits while one is, and always the
// devices connected and paired. The seconds left are read from the server, never counted here.
Rectangle {
    id: box
    required property var window
    required property var view
    readonly property bool open: (remote.pin || "") !== ""
    // The server's seconds left as last read; its notify fires only when a window opens or closes.
    property int pinLeft: 0
    readonly property bool pinCopied: pinCopy.copied
    readonly property int connected: remote.clientCount || 0
    readonly property int paired: remote.pairedCount || 0

    function countdown(s) {
        var sec = s % 60
        return "Expires in " + Math.floor(s / 60) + ":" + (sec < 10 ? "0" : "") + sec + " · one code pairs one device"
    }
    function clientLine(c) {
        var name = c && c.name ? String(c.name) : ""
        var platform = c && c.platform ? String(c.platform) : ""
        return "· " + (name !== "" ? name : "Unnamed") + (platform !== "" ? "  (" + platform + ")" : "")
    }
    // Made here, where it outlives the row that asked; the server is copied for the same reason.
    function forgetAll() {
        var n = paired
        var server = remote
        box.view.confirmPop.ask(n === 1 ? "Forget the paired device?" : "Forget all " + n + " devices?",
                                n === 1 ? "It will have to pair again." : "Each will have to pair again.",
                                n === 1 ? "Forget it" : "Forget all", "Cancel",
                                function() { server.revokeAll() })
    }

    objectName: "pairingBox"
    height: col.height + 34
    radius: 6
    color: Pal.ink14
    border.width: 1
    border.color: open ? window.gold : Pal.ink56

    Timer {
        objectName: "pinPoll"
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: box.open
        onTriggered: box.pinLeft = remote.pinSecondsLeft || 0
    }

    Column {
        id: col
        x: 17
        y: 17
        width: box.width - 34
        spacing: 13

        Text {
            objectName: "pinAbortedNote"
            visible: !box.open && (remote.pinAborted || "") !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: (remote.pinAborted || "") + " Open a new one if it was you."
            textFormat: Text.PlainText
            color: Pal.red16
            font.family: box.window.body
            font.pixelSize: Sz.t13
        }
        Text {
            objectName: "pairInvite"
            visible: !box.open
            width: parent.width
            wrapMode: Text.WordWrap
            text: "A new device must be paired from here. Nothing can connect on its own."
            textFormat: Text.PlainText
            color: box.window.dim
            font.family: box.window.body
            font.pixelSize: Sz.t13
        }
        Rectangle {
            objectName: "pairButton"
            visible: !box.open
            width: 158
            height: 34
            radius: 6
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.lighter(box.window.gold, 1.3) }
                GradientStop { position: 1; color: Qt.darker(box.window.gold, 1.18) }
            }
            Text {
                anchors.centerIn: parent
                text: "Pair a device"
                textFormat: Text.PlainText
                color: Pal.ink30
                font.family: box.window.body
                font.bold: true
                font.pixelSize: Sz.t14
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: remote.beginPairing() }
        }

        SettingsRemoteQr {
            window: box.window
            width: parent.width
            visible: box.open && payload !== ""
            payload: box.open ? (remote.pairPayload || "") : ""
        }
        Text {
            visible: box.open
            width: parent.width
            wrapMode: Text.WordWrap
            text: "OR ENTER THIS CODE ON YOUR DEVICE"
            textFormat: Text.PlainText
            color: box.window.dim
            font.family: box.window.mono
            font.pixelSize: Sz.t11
            font.letterSpacing: 2
        }
        Row {
            visible: box.open
            spacing: 18
            TextEdit {
                id: pinText
                objectName: "pinText"
                anchors.verticalCenter: parent.verticalCenter
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: remote.pin || ""
                color: box.window.gold
                selectionColor: box.window.gold
                selectedTextColor: Pal.ink17
                font.family: box.window.mono
                font.pixelSize: Sz.t40
                font.letterSpacing: 8
            }
            SettingsRemoteCopy {
                id: pinCopy
                objectName: "pinCopy"
                window: box.window
                target: pinText
                anchors.verticalCenter: parent.verticalCenter
                width: labelWidth + 24
                height: 30
                labelSize: Sz.t13
            }
        }
        Text {
            objectName: "pinCountdown"
            visible: box.open
            text: box.countdown(box.pinLeft)
            textFormat: Text.PlainText
            color: box.window.dim
            font.family: box.window.body
            font.pixelSize: Sz.t13
        }
        Text {
            objectName: "pairCancel"
            visible: box.open
            text: "Cancel"
            textFormat: Text.PlainText
            color: box.window.dim
            font.family: box.window.body
            font.pixelSize: Sz.t14
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: remote.endPairing() }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Pal.ink40
        }
        Text {
            objectName: "connectedLine"
            width: parent.width
            wrapMode: Text.WordWrap
            text: box.connected === 0 ? "No device connected."
                : box.connected + (box.connected === 1 ? " device connected now" : " devices connected now")
            textFormat: Text.PlainText
            color: box.window.parchment
            font.family: box.window.body
            font.pixelSize: Sz.t14
        }
        Repeater {
            model: remote.clients || []
            Text {
                required property var modelData
                objectName: "clientLine"
                width: col.width
                elide: Text.ElideRight
                text: box.clientLine(modelData)
                textFormat: Text.PlainText
                color: box.window.dim
                font.family: box.window.body
                font.pixelSize: Sz.t13
            }
        }
        Row {
            objectName: "pairedRow"
            visible: box.paired > 0
            spacing: 14
            Text {
                objectName: "pairedLine"
                anchors.verticalCenter: parent.verticalCenter
                text: box.paired + (box.paired === 1 ? " device paired" : " devices paired")
                textFormat: Text.PlainText
                color: box.window.dim
                font.family: box.window.body
                font.pixelSize: Sz.t13
            }
            Text {
                objectName: "forgetAll"
                anchors.verticalCenter: parent.verticalCenter
                text: "Forget all"
                textFormat: Text.PlainText
                color: box.window.gold
                font.family: box.window.body
                font.pixelSize: Sz.t13
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: box.forgetAll() }
            }
        }
    }
}
