import QtQuick

// The remote group's warning that a firewall may drop what a phone sends: a button that asks the
// system to let the home network through, and the same rule as a command to run by hand. The box
// changes only through the server's warning.
Rectangle {
    id: box
    required property var window
    // The server's warning; its last line is the manual command.
    property string warning: ""
    readonly property string command: warning.substring(warning.lastIndexOf("\n") + 1)
    readonly property bool done: copyBtn.copied
    // The button and the command are for the firewall of a Linux desktop.
    readonly property bool offWindows: Qt.platform.os !== "windows"

    objectName: "firewallBox"
    height: col.height + 28
    radius: 6
    color: Pal.ink18
    border.width: 1
    border.color: Pal.ink67

    Column {
        id: col
        x: 16
        y: 14
        width: box.width - 32
        spacing: 9

        Row {
            width: parent.width
            spacing: 10
            Text {
                id: bang
                text: "!"
                textFormat: Text.PlainText
                color: Pal.gold23
                font.family: box.window.mono
                font.bold: true
                font.pixelSize: Sz.t14
            }
            Text {
                width: parent.width - bang.width - parent.spacing
                wrapMode: Text.WordWrap
                text: "A device may not be able to reach Velmora"
                textFormat: Text.PlainText
                color: box.window.parchment
                font.family: box.window.body
                font.pixelSize: Sz.t14
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "A firewall is switched on. Velmora is listening, but the firewall can drop the connection "
                  + "before it arrives, and a phone would simply find nothing. Let your own network through "
                  + "(asks for your password), or run the command below in a terminal:"
            textFormat: Text.PlainText
            color: box.window.dim
            font.family: box.window.body
            font.pixelSize: Sz.t13
        }
        Rectangle {
            objectName: "firewallAllow"
            visible: box.offWindows
            width: allowLabel.implicitWidth + 36
            height: 34
            radius: 17
            color: box.window.gold
            Text {
                id: allowLabel
                anchors.centerIn: parent
                text: "Allow through the firewall"
                textFormat: Text.PlainText
                color: Pal.ink17
                font.family: box.window.body
                font.pixelSize: Sz.t13
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: remote.allowThroughFirewall() }
        }
        Item {
            visible: box.offWindows
            width: parent.width
            height: Math.max(commandText.height, copyBtn.height)
            TextEdit {
                id: commandText
                objectName: "firewallCommand"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 100
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: box.command
                color: Pal.paper05
                selectionColor: box.window.gold
                selectedTextColor: Pal.ink17
                font.family: box.window.mono
                font.pixelSize: Sz.t11
            }
            SettingsRemoteCopy {
                id: copyBtn
                objectName: "firewallCopy"
                window: box.window
                target: commandText
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 72
                height: 28
                radius: 5
                labelSize: Sz.t12
            }
        }
    }
}
