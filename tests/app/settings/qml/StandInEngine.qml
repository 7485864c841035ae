// An engine that has played nothing and keeps the output it is handed.
import QtQuick

QtObject {
    property bool playing: false
    property bool paused: false
    property bool volumeKeysSet: false
    property string currentDevice: ""
    function setDevice(k) {}
}
