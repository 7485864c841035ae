import QtQuick

// One word of the wall's quiet word lines: plain text, a thin gold underline under the chosen one.
// The holding line sets `label`, binds `on` and acts on `clicked()`. `wall` is the wall's root: its
// `window` and `searchField` are used.
Item {
    id: lw

    required property var wall
    readonly property var window: wall.window

    property string label: ""
    property bool on: false

    signal clicked()

    width: lwTxt.implicitWidth
    height: 30

    Text {
        id: lwTxt
        objectName: "lwTxt"
        y: 3
        text: lw.label
        textFormat: Text.PlainText
        color: lw.on ? lw.window.gold : (lwHov.hovered ? lw.window.parchment : lw.window.dim)
        font.family: lw.window.body
        font.pixelSize: Sz.t15
    }

    Rectangle {
        objectName: "underline"
        y: 27
        width: lw.width
        height: 1
        color: lw.window.gold
        visible: lw.on
    }

    HoverHandler {
        id: lwHov
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        onTapped: {
            if (lw.wall.searchField)
                lw.wall.searchField.focus = false
            lw.clicked()
        }
    }
}
