// The settings screen's always-on group and the foot under it, over a stand-in of the application
// service whose serving state the tests turn, and a window that counts its quit requests.
#include "qmlstandins.h"

using namespace velmora::test;

namespace {

const char *const standIns = R"(
import QtQuick
QtObject {
    // The service's two platform answers are constant in the program; here a test may set them
    // before the group is built.
    property QtObject appService: QtObject {
        property bool closeHides: true
        property bool autostarts: true
        property bool serving: false
        property string statusLine: ""
        function restart() { return false }
        function measureData(keep) {}
        function cancelMeasure() {}
    }
    property QtObject library: StandInFolders {}
    property QtObject engine: StandInEngine {}
    property QtObject remote: StandInRemote {}
    property QtObject mbdl: StandInUpdates {}
}
)";

const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

} // namespace

int main(int argc, char **argv)
{
    // No log folder (as on this platform) and no licences beside the program.
    QmlStandIns setup(standIns, {{QStringLiteral("logFolder"), QString()}, {QStringLiteral("licenceFolder"), QString()}},
                      standInTypes);
    return runQuickTest(argc, argv, "settingsalwayson", VELMORA_SOURCE_DIR "/tests/app/settings/alwayson", setup);
}
