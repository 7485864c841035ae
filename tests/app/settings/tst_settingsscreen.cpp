// The settings screen's frame and controls over stand-ins of the core objects that the tests
// drive: the library's folders, the engine's output, the album database's update line.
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
    property QtObject mbdl: StandInUpdates {}
}
)";

// The shared stand-ins of the settings tests.
const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

} // namespace

int main(int argc, char **argv)
{
    QmlStandIns setup(standIns, {}, standInTypes);
    return runQuickTest(argc, argv, "settingsscreen", VELMORA_SOURCE_DIR "/tests/app/settings/qml", setup);
}

