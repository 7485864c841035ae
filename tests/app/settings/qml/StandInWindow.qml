// What the settings screen uses of the main window: its colours and faces, its screen and the
// rail's word for the library place, and the output list's answers.
import QtQuick
import "qrc:/VelmoraUi"

Item {
    id: win
    readonly property color gold: Pal.paper06
    readonly property color parchment: Pal.paper13
    readonly property color dim: Pal.paper07
    readonly property string body: "DejaVu Sans"
    readonly property string mono: "DejaVu Sans Mono"
    readonly property int chromeTop: 34
    property string screen: "settings"
    property string libraryPlaceName: "Artists"
    property bool showAllOutputs: false
    function visibleDevices(all) { return [] }
    function askDevices() {}
    function openReport() {}
    function replayAtSamePlace() {}
}
