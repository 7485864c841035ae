import QtQuick

// The sound group's upper section: where the music plays, how DSD reaches each exclusive output,
// and what the live signal path is. It stores nothing itself; every choice is the engine's.
Column {
    id: audioSection
    required property var window
    required property var view
    objectName: "audioSection"
    visible: view.group === "sound"
    width: parent ? parent.width : 0
    spacing: 14

    // Assigned whole by refreshDevices(), never bound: every new list rebuilds every row.
    property var deviceList: []

    // The DSD modes in their order: the key the engine stores, the pill's word, the legend's name.
    readonly property var dsdModes: {
        var all = [
            { k: "auto", pill: "Auto", name: "Auto" },
            { k: "native", pill: "Native", name: "Native DSD" },
            { k: "dop", pill: "DoP", name: "DoP" },
            { k: "pcm", pill: "PCM", name: "PCM" }
        ]
        return all.filter(function(m) { return m.k !== "native" || engine.nativeDsdPossible === true })
    }

    // The cached rows at once; the fresh listing replaces the cache only when it differs, and that
    // change comes back here once more.
    function refreshDevices() {
        window.askDevices()
        deviceList = window.visibleDevices(window.showAllOutputs)
    }

    // The engine opens an output only when a track starts, so a new output or DSD mode is made
    // audible by starting the same track again at the same place, paused if it was.
    function reroute(devId) {
        if (!(engine.playing || engine.paused) || devId !== engine.currentDevice)
            return
        var pos = engine.position
        var paused = engine.paused
        window.playFrom(window.npList, window.npIndex, window.npKey)
        if (pos > 0)
            engine.seek(pos)
        if (paused)
            engine.pause()
    }

    Component.onCompleted: refreshDevices()
    Connections {
        target: engine
        function onDeviceChanged() { audioSection.refreshDevices() }
    }
    Connections {
        target: audioSection.window
        function onShowAllOutputsChanged() { audioSection.refreshDevices() }
        function onDeviceCacheChanged() { audioSection.refreshDevices() }
    }

    Text {
        text: "AUDIO ENGINE"
        textFormat: Text.PlainText
        color: audioSection.window.gold
        font.family: audioSection.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
    Text {
        width: audioSection.width
        wrapMode: Text.Wrap
        text: "Choose where Velmora sends audio. A hardware (hw:) output plays exclusive and bit-perfect; "
              + "the shared system default may be resampled by the OS."
        textFormat: Text.PlainText
        color: audioSection.window.dim
        font.family: audioSection.window.body
        font.pixelSize: Sz.t14
    }
    Repeater {
        model: audioSection.deviceList
        SoundOutputRow {
            required property var modelData
            window: audioSection.window
            section: audioSection
            record: modelData
            modes: audioSection.dsdModes
            width: audioSection.width
        }
    }
    Text {
        objectName: "showAllLink"
        text: audioSection.window.showAllOutputs ? "Show fewer outputs" : "Show all outputs"
        textFormat: Text.PlainText
        color: audioSection.window.gold
        font.family: audioSection.window.body
        font.pixelSize: Sz.t13
        TapHandler { onTapped: audioSection.window.showAllOutputs = !audioSection.window.showAllOutputs }
    }
    SignalPath {
        window: audioSection.window
        width: audioSection.width
    }
    DsdLegend {
        window: audioSection.window
        modes: audioSection.dsdModes
        width: audioSection.width
    }
}
