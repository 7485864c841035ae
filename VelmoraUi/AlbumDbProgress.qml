import QtQuick

// The album database's one progress display: a sentence over a thin bar. Each caller works out the
// sentence and the fraction from the download; this only draws them, and keeps the bar moving by
// itself through steps that report no count.
Column {
    id: prog
    required property var window
    property string line: ""
    property real fraction: -1
    property bool failed: false
    property int align: Text.AlignLeft
    property bool creeping: false
    property string stepKey: ""
    // The creeping position, kept between ticks and while hidden.
    property real shown: 0
    readonly property real barFrac: creeping ? Math.max(fraction, shown) : fraction

    spacing: 6

    onStepKeyChanged: shown = 0
    onCreepingChanged: if (!creeping) shown = 0

    // Each second covers a six-hundredth of what is left up to 97 %: quick at first, never still,
    // never full. Real progress lifts the creeping value so the bar does not fall back within a step.
    Timer {
        objectName: "creepTimer"
        interval: 1000
        repeat: true
        running: prog.creeping && prog.visible
        onTriggered: prog.shown = Math.max(prog.fraction, prog.shown + (0.97 - prog.shown) / 600)
    }

    Text {
        objectName: "progressLine"
        width: prog.width
        wrapMode: Text.WordWrap
        horizontalAlignment: prog.align
        text: prog.line
        textFormat: Text.PlainText
        color: prog.failed ? Pal.red15 : prog.window.dim
        font.family: prog.window.body
        font.pixelSize: Sz.t13
    }

    Rectangle {
        id: track
        objectName: "progressTrack"
        visible: prog.fraction >= 0
        width: prog.width * 0.6
        height: 3
        radius: 2
        x: prog.align === Text.AlignHCenter ? (prog.width - width) / 2 : 0
        color: Pal.ink07

        Rectangle {
            id: filled
            objectName: "progressFill"
            height: parent.height
            radius: 2
            color: prog.window.gold
            clip: true
            width: track.width * Math.max(0.01, Math.min(1, prog.barFrac))
            Behavior on width { NumberAnimation { duration: 900 } }

            Rectangle {
                id: wave
                objectName: "progressWave"
                visible: prog.creeping
                width: 40
                height: parent.height
                x: -40
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.55) }
                    GradientStop { position: 1.0; color: "transparent" }
                }
                NumberAnimation on x {
                    running: prog.creeping && prog.visible
                    from: -40
                    to: filled.width
                    duration: 2000
                    loops: Animation.Infinite
                }
            }
        }
    }
}
