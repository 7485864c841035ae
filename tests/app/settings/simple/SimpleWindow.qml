// The main window as the simple page, the playback block and the radio group use it: the shared
// stand-in plus the settings they show, with the window's own defaults.
import QtQuick
import "../qml"
import "qrc:/VelmoraUi/numbers.js" as Numbers

StandInWindow {
    property bool libraryResume: false
    property bool versionsShelf: true
    property bool showComposers: true
    property bool resumeSession: true
    property bool radioWander: true
    property bool radioAfterEnd: true
    property bool radioAfterAsked: true
    property string radioTransitions: "normal"
    property bool phoneOut: false
    function groupNum(n) { return Numbers.groupNum(n) }
}
