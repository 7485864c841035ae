// What the first-run files use of the main window: its colours, faces and number wording (the
// window's own, from the file it loads them from) and the save note that its bar shows.
import QtQuick
import "qrc:/VelmoraUi"
import "qrc:/VelmoraUi/numbers.js" as Numbers

Item {
    id: win
    readonly property color gold: Pal.paper06
    readonly property color parchment: Pal.paper13
    readonly property color dim: Pal.paper07
    readonly property string body: "DejaVu Sans"
    readonly property string display: "DejaVu Sans"
    readonly property string mono: "DejaVu Sans Mono"
    property string albumDbSize: "about 2.5 GB to download and 6.3 GB on your disk"
    property string saveNote: ""
    function groupNum(n) { return Numbers.groupNum(n) }
    function timeLeft(sec) { return Numbers.timeLeft(sec) }
}
