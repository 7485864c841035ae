import QtQuick
import QtQuick.Controls

// The record page's outlined button: a word, or a round button with a drawn mark in compact mode.
Rectangle {
    id: pill
    required property var window
    property string glyph: ""
    property string label: ""
    property string tip: ""
    property bool on: false
    property bool iconOnly: false
    property bool muted: false
    signal clicked()

    readonly property bool round: iconOnly && glyph !== ""
    readonly property color ink: hover.hovered ? window.gold : window.parchment
    height: 34
    radius: 17
    width: round ? 34 : content.implicitWidth + 30
    opacity: muted ? 0.4 : 1
    color: hover.hovered ? Pal.ink40 : "transparent"
    border.width: 1
    border.color: hover.hovered || on ? window.gold : Pal.ink56

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        Canvas {
            id: mark
            width: 16
            height: 16
            visible: pill.glyph !== ""
            anchors.verticalCenter: parent.verticalCenter
            onPaint: {
                var c = getContext("2d")
                c.reset()
                c.strokeStyle = pill.ink
                c.fillStyle = pill.ink
                c.lineWidth = 1.4
                if (pill.glyph === "radio") {
                    c.beginPath(); c.arc(8, 8, 1.8, 0, 2 * Math.PI); c.fill()
                    c.beginPath(); c.arc(8, 8, 4.6, -0.75, 0.75); c.stroke()
                    c.beginPath(); c.arc(8, 8, 4.6, Math.PI - 0.75, Math.PI + 0.75); c.stroke()
                    c.beginPath(); c.arc(8, 8, 7.2, -0.7, 0.7); c.stroke()
                    c.beginPath(); c.arc(8, 8, 7.2, Math.PI - 0.7, Math.PI + 0.7); c.stroke()
                } else if (pill.glyph === "info") {
                    c.beginPath(); c.arc(8, 8, 6.8, 0, 2 * Math.PI); c.stroke()
                    c.beginPath(); c.arc(8, 4.9, 1.1, 0, 2 * Math.PI); c.fill()
                    c.beginPath(); c.moveTo(8, 7.2); c.lineTo(8, 11.8); c.stroke()
                } else if (pill.glyph === "add") {
                    c.beginPath()
                    c.moveTo(1, 3.5); c.lineTo(10, 3.5)
                    c.moveTo(1, 7.5); c.lineTo(10, 7.5)
                    c.moveTo(1, 11.5); c.lineTo(7, 11.5)
                    c.moveTo(12.5, 8.5); c.lineTo(12.5, 15)
                    c.moveTo(9.25, 11.75); c.lineTo(15.75, 11.75)
                    c.stroke()
                }
            }
            Connections {
                target: pill
                function onInkChanged() { mark.requestPaint() }
                function onGlyphChanged() { mark.requestPaint() }
            }
        }
        Text {
            objectName: "pillLabel"
            visible: !pill.round
            anchors.verticalCenter: parent.verticalCenter
            text: pill.label
            textFormat: Text.PlainText
            color: hover.hovered || pill.on ? pill.window.gold : pill.window.parchment
            font.family: pill.window.body
            font.pixelSize: Sz.t13
        }
    }
    HoverHandler {
        id: hover
        cursorShape: pill.muted ? Qt.ArrowCursor : Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: {
            if (!pill.muted)
                pill.clicked()
        }
    }
    readonly property string tipText: round ? label + (tip !== "" ? "\n" + tip : "") : tip
    ToolTip.visible: hover.hovered && tipText !== ""
    ToolTip.delay: round ? 250 : 600
    ToolTip.text: tipText
}
