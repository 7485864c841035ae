// The window stand-in of the frame's tests, counting the problem-report dialogs the foot opens.
import QtQuick
import "../qml"

StandInWindow {
    property int reports: 0
    function openReport() { reports += 1 }
}
