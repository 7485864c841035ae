import QtQuick

// The listener's say over the librarian: it starts on its own, so the row offers only to stop
// it, to continue after a stop, and to look at the records again; and while the library works,
// a bar and a sentence about the phase.
Row {
    id: run
    required property var window
    objectName: "runRow"
    spacing: 12

    readonly property bool busy: library.scanning || sleeves.coversFetching

    // The sentence for phase p with d of t steps done and e seconds left (-1: no estimate).
    function progressText(p, t, d, e) {
        const fixed = {
            reading: "reading your folders…",
            saving: "saving…",
            owed: "seeing what is left to do…",
            waiting: "waiting for the library…",
            organise: "putting your shelves in order…"
        }
        if (Object.prototype.hasOwnProperty.call(fixed, p))
            return fixed[p]
        if (t <= 0)
            return "working…"
        const words = {
            identify: "identifying",
            check: "checking every file is whole",
            refresh: "updating shelves and credits",
            works: "finding the pieces on each record",
            people: "who plays on what",
            albums: "checking your music"
        }
        const word = Object.prototype.hasOwnProperty.call(words, p) ? words[p] : "albums"
        // An estimated total that fell short never shows more done than its total.
        let s = d < t ? word + " " + d + " of " + t : word + " · " + d + " found"
        if (e >= 0 && d < t)
            s += e < 45 ? " · a few seconds left" : " · ~" + Math.ceil(e / 60) + " min left"
        return s
    }

    RecordsPill {
        objectName: "stopForNow"
        window: run.window
        visible: run.busy
        look: "stop"
        pad: 36
        height: 38
        label: "Stop for now"
        onClicked: library.stopForNow()
    }
    RecordsPill {
        objectName: "lookAgain"
        window: run.window
        visible: !run.busy
        look: "quiet"
        pad: 36
        height: 38
        label: "Look at my records again"
        onClicked: library.lookAgain()
    }
    RecordsPill {
        objectName: "continueNow"
        window: run.window
        visible: library.librarianStopped && !run.busy
        pad: 36
        height: 38
        label: "Continue now"
        onClicked: library.organiseLibrary()
    }
    Row {
        id: runProgress
        objectName: "runProgress"
        anchors.verticalCenter: parent.verticalCenter
        visible: library.scanning && library.organiseLog.length > 0
        spacing: 10
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 130
            height: 4
            radius: 2
            color: Pal.ink56
            clip: true
            // Moves even in a phase that cannot count: on a slow machine such a phase lasts
            // minutes, and the movement is what says that something is happening.
            Rectangle {
                id: sweep
                objectName: "runSweep"
                visible: library.scanTotal <= 0
                x: -34
                width: 34
                height: parent.height
                radius: 2
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 0.5; color: run.window.gold }
                    GradientStop { position: 1; color: "transparent" }
                }
                SequentialAnimation on x {
                    objectName: "runSweepMove"
                    running: sweep.visible && library.scanning
                    loops: Animation.Infinite
                    NumberAnimation { from: -34; to: 130; duration: 1600; easing.type: Easing.InOutSine }
                    NumberAnimation { from: 130; to: -34; duration: 1600; easing.type: Easing.InOutSine }
                }
            }
            Rectangle {
                objectName: "runFill"
                visible: library.scanTotal > 0
                height: parent.height
                radius: 2
                width: 130 * Math.min(1, Math.max(0, library.scanTotal > 0 ? library.scanDone / library.scanTotal : 0))
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Pal.gold18 }
                    GradientStop { position: 1; color: run.window.gold }
                }
                Behavior on width { NumberAnimation { duration: Sz.gentle } }
            }
        }
        Text {
            objectName: "runText"
            anchors.verticalCenter: parent.verticalCenter
            // Within the group's width: a narrow window wraps the sentence instead of cutting it
            // at the window's edge.
            width: Math.min(implicitWidth, Math.max(120, run.width - runProgress.x - 140))
            wrapMode: Text.Wrap
            text: run.progressText(library.scanPhase, library.scanTotal, library.scanDone, library.scanEtaSec)
            textFormat: Text.PlainText
            color: run.window.dim
            font.family: run.window.body
            font.pixelSize: Sz.t13
            font.italic: true
        }
    }
}
