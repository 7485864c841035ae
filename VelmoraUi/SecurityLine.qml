import QtQuick

// This version has a security problem: where to get a newer one, until the line is closed.
Rectangle {
    id: securityLine
    required property var window
    visible: mbdl.appInsecure && !window.securityLineClosed
    anchors.horizontalCenter: parent.horizontalCenter
    y: window.chromeTop + 12
    width: Math.min(securityRow.implicitWidth + 40, window.width - 48)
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
            font.family: window.body
            font.pixelSize: Sz.t13
        }
        Text {
            objectName: "securityLink"
            visible: mbdl.appPage !== ""
            text: mbdl.appFromPackage ? "Update it with your package manager ›" : "Get " + mbdl.appLatest + " ›"
            textFormat: Text.PlainText
            color: window.gold
            font.family: window.body
            font.pixelSize: Sz.t13
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: Qt.openUrlExternally(mbdl.appPage) }
        }
        Text {
            objectName: "securityCross"
            text: "✕"
            textFormat: Text.PlainText
            color: window.dim
            font.pixelSize: Sz.t13
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: window.securityLineClosed = true }
        }
    }
}
