// The problem-report dialog. Composing and sending reports is not in this build: the dialog says
// so instead of pretending to send anything.
import QtQuick
import QtQuick.Controls

Popup {
    id: dialog
    required property var host
    modal: true
    anchors.centerIn: Overlay.overlay
    padding: 24
    onOpened: {
        console.info("[report] stand-in: composing and sending problem reports is not in this build")
        closeLink.forceActiveFocus()
    }
    background: Rectangle {
        color: Pal.ink42
        border.color: Pal.red14
        radius: 8
    }
    Column {
        spacing: 14
        Text {
            text: "Problem reports cannot be sent from this version yet."
            textFormat: Text.PlainText
            color: dialog.host.parchment
            font.family: dialog.host.body
            font.pixelSize: Sz.t14
        }
        Text {
            id: closeLink
            text: "Close"
            textFormat: Text.PlainText
            color: dialog.host.gold
            font.family: dialog.host.body
            font.pixelSize: Sz.t14
            font.underline: true
            Keys.onReturnPressed: dialog.close()
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.close()
            }
        }
    }
}
