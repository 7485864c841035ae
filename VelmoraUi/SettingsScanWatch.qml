import QtQuick

// Tells a disk that has gone silent from one that is only slow: the walk's beat is read once a
// second, since its change signal comes far too seldom to time a stall by.
Item {
    id: watch
    // The clock that ticks while armed; a test stops it and calls tick() itself.
    property bool clockRuns: true
    property int lastBeat: 0
    property int stillSec: 0
    readonly property bool armed: library.scanning === true
                                  && (library.scanPhase === "reading" || library.scanPhase === "albums")
    readonly property bool stalled: stillSec >= 20
    visible: false

    function tick() {
        if (!armed)
            return
        var beat = library.scanBeat
        if (beat !== lastBeat) {
            lastBeat = beat
            stillSec = 0
        } else {
            stillSec += 1
        }
    }
    onArmedChanged: {
        stillSec = 0
        lastBeat = library.scanBeat
    }
    onStalledChanged: if (stalled) library.thisRootLooksStuck()

    Timer {
        interval: 1000
        repeat: true
        running: watch.armed && watch.clockRuns
        onTriggered: watch.tick()
    }
}
