// The settings screen's pictures group over stand-ins of the core objects: the picture cache's
// keeper (its numbers, disks, answers and the move's progress, driven by the tests), and what the
// frame around the group reads of the library, the engine and the album database.
#include "qmlstandins.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Small enough to be written as QML: each records what the screen asked of it.
const char *const standIns = R"(
import QtQuick
QtObject {
    property QtObject library: StandInFolders {}
    property QtObject engine: StandInEngine {}
    property QtObject remote: StandInRemote {}
    // Answers what a test set, and records what the group asked.
    property QtObject pictureCache: QtObject {
        property bool cacheMoving: false
        property int cacheMoveDone: 0
        property int cacheMoveTotal: 0
        property int cacheMoveEta: -1
        property var info: ({})
        property var volumes: []
        property string answer: ""
        property var moves: []
        property int measures: 0
        property int volumeReads: 0
        property int continues: 0
        signal cacheChanged()
        function reset() {
            cacheMoving = false; cacheMoveDone = 0; cacheMoveTotal = 0; cacheMoveEta = -1
            info = ({}); volumes = []; answer = ""; moves = []; measures = 0; volumeReads = 0; continues = 0
        }
        function measureCache() { measures += 1 }
        function cacheInfo() { return info }
        function storageVolumes() { volumeReads += 1; return volumes }
        function moveCache(t) {
            moves = moves.concat([t])
            if (answer === "") {
                cacheMoving = true
                cacheChanged()
            }
            return answer
        }
        function continueMove() {
            continues += 1
            cacheMoving = true
            cacheMoveDone = 0
            cacheMoveTotal = 0
            cacheMoveEta = -1
            cacheChanged()
        }
    }
    property QtObject mbdl: StandInUpdates {}
}
)";

// The shared stand-ins of the settings tests.
const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

} // namespace

int main(int argc, char **argv)
{
    QmlStandIns setup(standIns, {}, standInTypes);
    return runQuickTest(argc, argv, "settingspictures", VELMORA_SOURCE_DIR "/tests/app/settings/pictures", setup);
}

