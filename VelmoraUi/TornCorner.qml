import QtQuick

// The mark of a record that is not all here, or that has audible flaws: the sleeve's bottom-right
// corner torn away, with a short word where the corner was. The tear line is fixed so the mark
// never flickers; nothing of it exists while it is hidden.
Item {
    id: mark
    property real leg: 0.56
    property color behind: Pal.ink05
    property string label: "NOT ALL HERE"
    property real labelSize: 9
    property string labelFamily: ""

    Loader {
        anchors.fill: parent
        active: mark.visible
        sourceComponent: Item {
            Canvas {
                id: tear
                objectName: "tear"
                anchors.fill: parent
                renderStrategy: Canvas.Cooperative
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    var w = width, h = height
                    if (w <= 0 || h <= 0)
                        return
                    var L = w * mark.leg
                    var c = getContext("2d")
                    c.reset()
                    var offsets = [0.0, 0.55, -0.35, 0.75, -0.15, 0.95, -0.55, 0.25, 0.0]
                    var pts = []
                    for (var i = 0; i <= 8; ++i) {
                        var t = i / 8
                        var d = offsets[i] * 0.055 * L
                        pts.push([w - L + L * t + d * 0.707, h - L * t + d * 0.707])
                    }
                    // The shadow of the paper lifting before it tears.
                    var g = c.createLinearGradient(w - 0.55 * L, h - 0.55 * L, w, h)
                    g.addColorStop(0.0, "rgba(0,0,0,0.0)")
                    g.addColorStop(1.0, "rgba(0,0,0,0.42)")
                    c.beginPath()
                    c.moveTo(w - 1.25 * L, h)
                    c.lineTo(w, h - 1.25 * L)
                    c.lineTo(w, h)
                    c.closePath()
                    c.fillStyle = g
                    c.fill()
                    // The missing corner.
                    c.beginPath()
                    c.moveTo(pts[0][0], pts[0][1])
                    for (var k = 1; k < pts.length; ++k)
                        c.lineTo(pts[k][0], pts[k][1])
                    c.lineTo(w, h)
                    c.closePath()
                    c.fillStyle = mark.behind
                    c.fill()
                    // The crumb of torn paper along the edge.
                    c.beginPath()
                    c.moveTo(pts[0][0], pts[0][1])
                    for (var m = 1; m < pts.length; ++m)
                        c.lineTo(pts[m][0], pts[m][1])
                    c.lineWidth = Math.max(1, 0.007 * w)
                    c.strokeStyle = Pal.gold21
                    c.stroke()
                }
            }
            Text {
                objectName: "tornLabel"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 0.6 * mark.labelSize
                anchors.bottomMargin: 0.45 * mark.labelSize
                text: mark.label
                textFormat: Text.PlainText
                color: Pal.red14
                font.family: mark.labelFamily
                font.pixelSize: mark.labelSize
                font.letterSpacing: 0.09 * mark.labelSize
            }
        }
    }
}
