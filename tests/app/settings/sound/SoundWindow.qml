// The main window as the sound group uses it: the engine's cached device list, the one "show all
// outputs" preference, and the now-playing queue that starts its track again.
import QtQuick
import "../qml"

StandInWindow {
    property var deviceCache: []
    property int asked: 0
    property var npList: ["/m/Ann - One/01.flac", "/m/Ann - One/02.flac", "/m/Ann - One/03.flac"]
    property int npIndex: 1
    property string npKey: "/m/Ann - One"
    function askDevices() {
        asked += 1
        engine.listDevicesLater()
    }
    function visibleDevices(all) {
        return deviceCache.filter(function(d) { return all || d.category === "primary" })
    }
    function playFrom(list, i, key) {
        engine.note("playFrom " + i + " " + key)
        engine.play(list[i])
    }
}
