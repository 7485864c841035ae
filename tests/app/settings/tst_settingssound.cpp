// The sound group of the settings screen over a stand-in engine that records what the group asked
// of it, in order, and plays like the real one does: a play request starts playing at once, and a
// pause applies only to what plays.
#include "qmlstandins.h"

using namespace velmora::test;

namespace {

const char *const standIns = R"(
import QtQuick
QtObject {
    property QtObject engine: QtObject {
        property bool playing: false
        property bool paused: false
        property double position: 0
        property string currentDevice: "default"
        property string formatInfo: ""
        property int statusLevel: 1
        property bool nativeDsdPossible: true
        property var modes: ({})
        property var calls: []
        property int listings: 0
        signal deviceChanged()
        signal dsdModeChanged()
        signal statusChanged()
        function note(c) { calls = calls.concat([c]) }
        function reset() {
            playing = false; paused = false; position = 0; currentDevice = "default"
            formatInfo = ""; statusLevel = 1; nativeDsdPossible = true; modes = ({}); calls = []; listings = 0
        }
        function listDevicesLater() { listings += 1 }
        function noteDeviceChosen(id) { note("noteDeviceChosen " + id) }
        function setDevice(id) {
            currentDevice = id === "" ? "default" : id
            note("setDevice " + id)
            deviceChanged()
        }
        function dsdMode(id) { return id === "default" ? "auto" : (modes[id] || "auto") }
        function setDsdMode(id, m) {
            var c = Object.assign({}, modes)
            c[id] = m
            modes = c
            note("setDsdMode " + id + " " + m)
            dsdModeChanged()
        }
        function play(path) { playing = true; paused = false; position = 0; note("play " + path) }
        function seek(ms) { position = Math.max(0, ms); note("seek " + ms) }
        function pause() {
            if (playing) { playing = false; paused = true }
            note("pause")
        }
    }
}
)";

} // namespace

int main(int argc, char **argv)
{
    QmlStandIns setup(standIns);
    return runQuickTest(argc, argv, "settingssound", VELMORA_SOURCE_DIR "/tests/app/settings/sound", setup);
}

