import QtQuick
import QtQuick.Controls

// The one place where the listener sends the publisher a problem report: two optional questions,
// what a report carries and never carries, the text itself on request, and the report's code once
// the server has taken it.
Popup {
    id: dialog
    required property var host
    property string code: ""
    property string problem: ""
    property bool showLog: false

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 600) - 40)
    padding: 24
    onOpened: {
        code = ""
        problem = ""
        showLog = false
        what.forceActiveFocus()
    }
    background: PopupGround { color: Pal.ink23; border.color: Pal.ink72 }

    Connections {
        target: problemReport
        function onSent(code, ref) { if (ref === "") dialog.code = code }
        function onFailed(message, ref) { if (ref === "") dialog.problem = message }
    }

    component Btn: Rectangle {
        id: btn
        property string label: ""
        property bool gold: false
        property bool busy: false
        signal clicked()
        readonly property bool lit: hover.hovered && !busy
        width: btnText.implicitWidth + 36
        height: 36
        radius: 18
        border.width: 1
        color: lit ? Pal.ink24 : "transparent"
        border.color: lit ? dialog.host.gold : (gold ? Pal.red06 : Pal.ink58)
        opacity: busy ? 0.6 : 1
        Text {
            id: btnText
            anchors.centerIn: parent
            text: btn.label
            textFormat: Text.PlainText
            color: btn.lit ? dialog.host.gold : (btn.gold ? Pal.red19 : dialog.host.dim)
            font.family: dialog.host.body
            font.pixelSize: Sz.t14
        }
        HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: if (!btn.busy) btn.clicked() }
    }
    component Label: Text {
        textFormat: Text.PlainText
        color: dialog.host.dim
        font.family: dialog.host.body
        font.pixelSize: Sz.t11
        font.letterSpacing: 1.2
        font.capitalization: Font.AllUppercase
    }
    component Item2: Row {
        id: line
        property string text: ""
        property bool yes: true
        width: parent ? parent.width : 0
        spacing: 8
        Text {
            width: 14
            text: line.yes ? "✓" : "✕"
            textFormat: Text.PlainText
            color: line.yes ? dialog.host.gold : dialog.host.dim
            font.pixelSize: Sz.t14
        }
        Text {
            width: line.width - 22
            text: line.text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: line.yes ? dialog.host.parchment : dialog.host.dim
            font.family: dialog.host.body
            font.pixelSize: Sz.t14
        }
    }

    contentItem: Column {
        spacing: 14
        Text {
            text: "Send a problem report"
            textFormat: Text.PlainText
            color: dialog.host.parchment
            font.family: dialog.host.body
            font.pixelSize: Sz.t21
        }
        Column {
            objectName: "thanks"
            visible: dialog.code !== ""
            width: parent.width
            spacing: 10
            Text {
                objectName: "thanksText"
                width: parent.width
                text: "Sent. Thank you. Your report is " + dialog.code + ". Mention it if you write to us."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: dialog.host.parchment
                font.family: dialog.host.body
                font.pixelSize: Sz.t15
            }
            Btn {
                anchors.right: parent.right
                label: "Close"
                onClicked: dialog.close()
            }
        }
        Column {
            objectName: "form"
            visible: dialog.code === ""
            width: parent.width
            spacing: 14
            Column {
                width: parent.width
                spacing: 6
                Label { text: "What happened? (optional)" }
                ScrollView {
                    width: parent.width
                    height: 84
                    TextArea {
                        id: what
                        objectName: "what"
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        placeholderText: "What did you press, and what did you expect?"
                        placeholderTextColor: dialog.host.dim
                        color: dialog.host.parchment
                        font.family: dialog.host.body
                        font.pixelSize: Sz.t14
                        background: Rectangle { radius: 6; color: Pal.grey02; border.width: 1; border.color: Pal.ink56 }
                    }
                }
            }
            Column {
                width: parent.width
                spacing: 6
                Label { text: "Your email, if you would like an answer (optional)" }
                TextField {
                    id: email
                    objectName: "email"
                    width: parent.width
                    placeholderText: "name@example.org"
                    placeholderTextColor: dialog.host.dim
                    color: dialog.host.parchment
                    font.family: dialog.host.body
                    font.pixelSize: Sz.t14
                    background: Rectangle { radius: 6; color: Pal.grey02; border.width: 1; border.color: Pal.ink56 }
                }
            }
            Column {
                width: parent.width
                spacing: 7
                Label { text: "What is sent" }
                Item2 { text: Qt.platform.os === "linux" ? "Velmora's log from the last two days" : "Velmora's log from this session and the one before" }
                Item2 { text: "The version of Velmora and of your system, and the sound output in use" }
                Item2 { text: "If Velmora froze or closed by itself: where in the program it stopped" }
                Item2 { text: "Your music, covers, playlists and library are not sent"; yes: false }
                Item2 { text: "Your user name and home folder are replaced by ~"; yes: false }
                Text {
                    width: parent.width
                    text: "The log names the folders and albums Velmora was working on."
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: dialog.host.dim
                    font.family: dialog.host.body
                    font.pixelSize: Sz.t13
                }
                Text {
                    objectName: "seeIt"
                    text: dialog.showLog ? "Hide it" : "See it"
                    textFormat: Text.PlainText
                    color: dialog.host.gold
                    font.family: dialog.host.body
                    font.pixelSize: Sz.t13
                    font.underline: true
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler {
                        onTapped: {
                            dialog.showLog = !dialog.showLog
                            if (dialog.showLog)
                                logText.text = problemReport.preview()
                        }
                    }
                }
                ScrollView {
                    visible: dialog.showLog
                    width: parent.width
                    height: 180
                    TextArea {
                        id: logText
                        objectName: "logText"
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.NoWrap
                        textFormat: TextEdit.PlainText
                        color: dialog.host.parchment
                        font.family: dialog.host.mono
                        font.pixelSize: Sz.t11
                        background: Rectangle { radius: 6; color: Pal.grey02; border.width: 1; border.color: Pal.ink56 }
                    }
                }
            }
            Text {
                objectName: "problemLine"
                visible: dialog.problem !== ""
                width: parent.width
                text: dialog.problem
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Pal.red19
                font.family: dialog.host.body
                font.pixelSize: Sz.t14
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                Btn {
                    objectName: "cancelReport"
                    label: "Cancel"
                    onClicked: dialog.close()
                }
                Btn {
                    objectName: "sendButton"
                    gold: true
                    busy: problemReport.sending
                    label: problemReport.sending ? "Sending…" : "Send report"
                    onClicked: {
                        dialog.problem = ""
                        problemReport.send(what.text, email.text, "")
                    }
                }
            }
        }
    }
}
