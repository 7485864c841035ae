import QtQuick

// The simple page of the settings screen: a few cards in plain words and the door to the rest.
Column {
    id: page
    required property var window
    required property var view
    spacing: 30
    Text {
        text: "Settings"
        textFormat: Text.PlainText
        color: page.window.parchment
        font.family: page.window.body
        font.pixelSize: Sz.t38
    }
    Rectangle {
        objectName: "advancedDoor"
        width: parent.width
        height: 52
        radius: 8
        color: doorHover.hovered ? Pal.ink40 : "transparent"
        Text {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Advanced  ›"
            textFormat: Text.PlainText
            color: page.window.parchment
            font.family: page.window.body
            font.pixelSize: Sz.t16
        }
        HoverHandler { id: doorHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: page.view.openGroup("sound") }
    }
}
