import QtQuick

// A paired phone asks to send this computer's log with its own problem report. Nothing leaves
// until the listener says so here; a question left unanswered sends nothing.
Item {
    id: ask
    required property var window
    objectName: "phoneReportQuestion"
    anchors.fill: parent
    visible: waiting.length > 0
    // The questions not answered yet, oldest first: {ref, device}.
    property var waiting: []
    readonly property var shown: waiting.length > 0 ? waiting[0] : ({ ref: "", device: "" })

    function answer(send) {
        const ref = String(shown.ref)
        waiting = waiting.slice(1)
        remote.answerReport(ref, send)
    }

    Connections {
        target: remote
        function onReportAsked(ref, deviceName) {
            ask.waiting = ask.waiting.concat([{ ref: ref, device: deviceName }])
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Pal.veil07
        MouseArea { anchors.fill: parent }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 400
        height: col.height + 40
        color: Pal.ink17
        border.color: Pal.ink56
        radius: 10
        Column {
            id: col
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 18
            Text {
                objectName: "phoneReportText"
                width: parent.width
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                color: ask.window.parchment
                font.family: ask.window.body
                font.pixelSize: Sz.t14
                text: "The paired device \u201c" + ask.shown.device + "\u201d asks to send this computer's log with its problem report ("
                      + ask.shown.ref + "). The log names your music folders and files. Send it?"
            }
            Row {
                spacing: 10
                Repeater {
                    model: ["Don't send", "Send the log"]
                    Rectangle {
                        id: pill
                        required property string modelData
                        objectName: modelData
                        width: label.implicitWidth + 32
                        height: 34
                        radius: 17
                        color: hover.hovered ? ask.window.gold : "transparent"
                        border.color: hover.hovered ? ask.window.gold : Pal.ink61
                        HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: ask.answer(pill.modelData === "Send the log") }
                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: pill.modelData
                            textFormat: Text.PlainText
                            color: hover.hovered ? Pal.ink17 : ask.window.dim
                            font.family: ask.window.body
                            font.pixelSize: Sz.t14
                        }
                    }
                }
            }
        }
    }
}
