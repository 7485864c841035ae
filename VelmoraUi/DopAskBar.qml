import QtQuick

// Whether the DAC plays DoP: asked while a DSD record plays as DoP; the answer decides how it plays DSD.
Rectangle {
    id: dopAskBar
    required property var window
    visible: engine.dopQuestion !== "" && engine.fmtPath === "DoP" && (engine.playing || engine.paused)
    anchors.horizontalCenter: parent.horizontalCenter
    y: 54
    width: Math.min(dopColumn.implicitWidth + 40, window.width - 48)
    height: dopColumn.height + 28
    radius: 8
    color: Pal.ink42
    border.width: 1
    border.color: window.gold
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
    Column {
        id: dopColumn
        anchors.centerIn: parent
        spacing: 10
        Text {
            width: Math.min(implicitWidth, window.width - 88)
            text: "Do you hear the music normally?"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: window.parchment
            font.family: window.body
            font.pixelSize: Sz.t15
        }
        Text {
            width: Math.min(implicitWidth, window.width - 88)
            text: engine.dopQuestion + " is getting this DSD record as DoP. If you hear only a faint hiss or nothing, "
                  + "answer No and it will play as PCM. Your answer decides how this DAC plays DSD."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: window.dim
            font.family: window.body
            font.pixelSize: Sz.t13
        }
        Row {
            spacing: 22
            Text {
                objectName: "dopYes"
                text: "Yes"
                textFormat: Text.PlainText
                color: window.gold
                font.family: window.body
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
                color: window.gold
                font.family: window.body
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
