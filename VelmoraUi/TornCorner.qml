import QtQuick
import QtQuick.Shapes

// Marks a record that is not all here by tearing the bottom-right corner of what it covers.
Item {
    id: tc

    property real leg: 0.56
    property color behind: Pal.ink05
    property string label: "NOT ALL HERE"
    property real labelSize: 9
    property string labelFamily: ""

    readonly property real legPx: width * leg
    // Fixed offsets across the diagonal, so every torn corner tears the same way.
    readonly property var jags: [0, 0.55, -0.35, 0.75, -0.15, 0.95, -0.55, 0.25, 0]

    function edgePoint(i) {
        // From (w - L, h) to (w, h - L); the offset runs along the diagonal's normal.
        var t = i / (jags.length - 1)
        var px = width - legPx + t * legPx
        var py = height - t * legPx
        var off = jags[i] * 0.055 * legPx / Math.SQRT2
        return Qt.point(px - off, py - off)
    }

    Shape {
        anchors.fill: parent
        visible: tc.visible && tc.width > 0

        // The shadow under the tear.
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: tc.width - tc.legPx * 1.25; y1: tc.height - tc.legPx * 1.25
                x2: tc.width; y2: tc.height
                GradientStop { position: 0.5; color: Qt.rgba(0, 0, 0, 0) }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.42) }
            }
            startX: tc.width - tc.legPx * 1.25; startY: tc.height
            PathLine { x: tc.width; y: tc.height - tc.legPx * 1.25 }
            PathLine { x: tc.width; y: tc.height }
            PathLine { x: tc.width - tc.legPx * 1.25; y: tc.height }
        }

        // The missing corner, bounded by the torn edge.
        ShapePath {
            strokeWidth: -1
            fillColor: tc.behind
            startX: tc.width; startY: tc.height
            PathPolyline {
                path: {
                    var pts = [Qt.point(tc.width, tc.height)]
                    for (var i = 0; i < tc.jags.length; ++i)
                        pts.push(tc.edgePoint(i))
                    pts.push(Qt.point(tc.width, tc.height))
                    return pts
                }
            }
        }

        // The torn edge itself.
        ShapePath {
            fillColor: "transparent"
            strokeColor: Pal.gold21
            strokeWidth: Math.max(1, 0.007 * tc.width)
            PathPolyline {
                path: {
                    var pts = []
                    for (var i = 0; i < tc.jags.length; ++i)
                        pts.push(tc.edgePoint(i))
                    return pts
                }
            }
        }
    }

    Text {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: tc.labelSize * 0.6
        anchors.bottomMargin: tc.labelSize * 0.45
        text: tc.label
        textFormat: Text.PlainText
        color: Pal.red14
        font.family: tc.labelFamily
        font.pixelSize: tc.labelSize
        font.letterSpacing: tc.labelSize * 0.09
    }
}
