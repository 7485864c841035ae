import QtQuick
import QtQuick.Controls

// A round switch of the wall's top bar; its glyph is drawn by `painter`. `wall` is the wall's root:
// its `window` gives the inks. Where it stands is the bar's choice.
Rectangle {
    id: rs

    required property var wall
    readonly property var window: wall.window

    property string tip: ""
    property string mode: ""
    property var painter: null
    signal tapped()
    width: 40
    height: 40
    radius: 20
    color: rsHov.hovered ? Pal.ink40 : "transparent"
    readonly property color ink: rsHov.hovered ? rs.window.gold : rs.window.dim
    onInkChanged: glyph.requestPaint()
    onModeChanged: glyph.requestPaint()
    Canvas {
        id: glyph
        anchors.centerIn: parent
        width: 20
        height: 20
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.clearRect(0, 0, width, height)
            if (rs.painter)
                rs.painter(ctx, rs.ink)
        }
    }
    HoverHandler { id: rsHov; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: rs.tapped() }
    ToolTip.visible: rsHov.hovered
    ToolTip.delay: 500
    ToolTip.text: rs.tip
}
