// The settings screen's confirmation and data-removal popups and the foot that leads to them,
// over stand-ins of the application service, the library and the desktop's folder opener that
// record what the screen asked of them and answer when the test says.
#include "qmlstandins.h"

using namespace velmora::test;

namespace {

const char *const standIns = R"(
import QtQuick
QtObject {
    // Measures answer only when a test emits dataMeasured, so every answer can come late.
    property QtObject appService: QtObject {
        property var measures: []
        property int cancels: 0
        property var removals: []
        property bool removeStarts: false
        signal dataMeasured(double bytes, string left)
        function measureData(keep) { measures = measures.concat([keep]) }
        function cancelMeasure() { cancels += 1 }
        function removeDataAndQuit(keep) { removals = removals.concat([keep]); return removeStarts }
        function restart() { return false }
    }
    property QtObject library: QtObject {
        property var folders: []
        property var folderKeys: []
        property var removed: []
        signal saveFailed(string message)
        function addFolder(p) {}
        function removeFolder(k) { removed = removed.concat([k]) }
    }
    property QtObject paths: QtObject {
        property var opened: []
        function open(p) { opened = opened.concat([p]) }
        function display(p) { return p }
        function leaf(p) { return p }
    }
    property QtObject engine: StandInEngine {}
    property QtObject remote: StandInRemote {}
    property QtObject mbdl: StandInUpdates {}
}
)";

// The shared stand-ins of the settings tests.
const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

} // namespace

int main(int argc, char **argv)
{
    // As on this platform: no log folder; the licences beside the program.
    QmlStandIns setup(standIns, {{QStringLiteral("logFolder"), QString()}, {QStringLiteral("licenceFolder"), QStringLiteral("/opt/velmora/licenses")}}, standInTypes);
    return runQuickTest(argc, argv, "settingspopups", VELMORA_SOURCE_DIR "/tests/app/settings/popups", setup);
}

