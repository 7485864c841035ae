import QtQuick

// One card of the simple settings page: a glyph, a title, one sentence, and below it whatever the
// card declares inside itself. Its user sets the size; `wantH` is what its content needs.
Rectangle {
    id: sc
    required property var window
    property string icon: ""
    property string title: ""
    property string blurb: ""
    default property alias content: scBody.children
    readonly property real wantH: scBody.y + scBody.height + 26

    radius: 14
    color: Pal.ink40

    Canvas {
        id: scGlyph
        objectName: "scGlyph"
        x: 28
        y: 27
        width: 26
        height: 26
        // Painted when first shown and when resized; nothing it draws from changes while the screen lives.
        onPaint: {
            var c = getContext("2d")
            c.reset()
            c.strokeStyle = sc.window.gold
            c.fillStyle = sc.window.gold
            c.lineWidth = 1.7
            c.lineCap = "round"
            c.lineJoin = "round"
            if (sc.icon === "folder") {
                c.beginPath()
                c.moveTo(3, 7)
                c.lineTo(3, 21)
                c.lineTo(23, 21)
                c.lineTo(23, 9.5)
                c.lineTo(12, 9.5)
                c.lineTo(9.5, 6)
                c.lineTo(3, 6)
                c.closePath()
                c.stroke()
            } else if (sc.icon === "sound") {
                c.beginPath()
                c.rect(5.5, 3, 15, 20)
                c.stroke()
                c.beginPath()
                c.arc(13, 15.5, 3.6, 0, 2 * Math.PI, false)
                c.stroke()
                c.beginPath()
                c.arc(13, 7.6, 1.2, 0, 2 * Math.PI, false)
                c.fill()
            } else if (sc.icon === "phone") {
                c.beginPath()
                c.rect(7.5, 2.5, 11, 21)
                c.stroke()
                c.beginPath()
                c.moveTo(11.5, 19.5)
                c.lineTo(14.5, 19.5)
                c.stroke()
            } else {
                c.beginPath()
                c.arc(13, 13, 2.2, 0, 2 * Math.PI, false)
                c.fill()
                for (var r of [5.5, 9.5]) {
                    c.beginPath()
                    c.arc(13, 13, r, -0.9, 0.9, false)
                    c.stroke()
                    c.beginPath()
                    c.arc(13, 13, r, Math.PI - 0.9, Math.PI + 0.9, false)
                    c.stroke()
                }
            }
        }
    }
    Text {
        objectName: "scTitle"
        x: scGlyph.x + scGlyph.width + 14
        anchors.verticalCenter: scGlyph.verticalCenter
        text: sc.title
        textFormat: Text.PlainText
        color: sc.window.parchment
        font.family: sc.window.body
        font.pixelSize: Sz.t21
    }
    Column {
        id: scBody
        objectName: "scBody"
        x: 28
        y: 70
        width: sc.width - 56
        spacing: 14
        Text {
            objectName: "scBlurb"
            width: scBody.width
            wrapMode: Text.WordWrap
            text: sc.blurb
            textFormat: Text.PlainText
            color: sc.window.dim
            font.family: sc.window.body
            font.pixelSize: Sz.t15
        }
    }
}
