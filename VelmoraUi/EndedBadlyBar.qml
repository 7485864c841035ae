import QtQuick

// The previous run ended badly: the offer to send a problem report, in a band under the title bar.
Rectangle {
    id: endedBadlyBar
    required property var window
    visible: problemReport.endedBadly
    anchors.horizontalCenter: parent.horizontalCenter
    readonly property int gap: 8
    y: window.chromeTop + gap
    width: Math.min(endedRow.implicitWidth + 32, window.width - 48)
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
            color: window.parchment
            font.family: window.body
            font.pixelSize: Sz.t14
        }
        Text {
            objectName: "notNow"
            anchors.verticalCenter: parent.verticalCenter
            text: "Not now"
            textFormat: Text.PlainText
            color: window.dim
            font.family: window.body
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
            color: window.gold
            font.family: window.body
            font.pixelSize: Sz.t14
            font.underline: true
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    problemReport.dismissEndedBadly()
                    window.openReport()
                }
            }
        }
    }
}
