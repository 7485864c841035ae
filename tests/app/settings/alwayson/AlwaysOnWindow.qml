// The window stand-in of the always-on tests, counting what the group and the foot ask of it.
import QtQuick
import "../qml"

StandInWindow {
    property int quitAsks: 0
    property int reports: 0
    function quitOrAsk() { quitAsks += 1 }
    function openReport() { reports += 1 }
}
