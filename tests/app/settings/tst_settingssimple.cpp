// The settings screen's simple page, its playback block and its radio group over stand-ins of the
// core objects that record what the page asked of them: the library's folders and looks, the
// engine's status, the album database's update line, the remote.
#include "qmlstandins.h"

#include <QtCore/QLocale>

using namespace velmora;
using namespace velmora::test;

namespace {

// Small enough to be written as QML: each counts what the screen asked of it.
const char *const standIns = R"(
import QtQuick
QtObject {
    property QtObject library: QtObject {
        property var folders: []
        property var folderKeys: []
        property bool scanning: false
        // What folderInfo answers, by key; a key not listed gets the library's empty answer.
        property var infos: ({})
        property var asked: []
        property int looks: 0
        property var added: []
        signal saveFailed(string message)
        function folderInfo(k) {
            asked = asked.concat([k])
            return infos[k] !== undefined ? infos[k] : { albums: -1, connected: true }
        }
        function incrementalScan() { looks += 1 }
        function addFolder(p) { added = added.concat([p]) }
        function removeFolder(k) {}
    }
    property QtObject remote: StandInRemote {}
    property QtObject engine: QtObject {
        property bool playing: false
        property bool paused: false
        property bool volumeKeysSet: false
        property string currentDevice: ""
        property int statusLevel: 1
        property string formatInfo: ""
        property string fmtRate: ""
        function setDevice(k) {}
    }
    property QtObject mbdl: QtObject {
        property bool active: false
        property bool checking: false
        property bool failed: false
        property bool catalogueNamed: true
        property bool appAhead: false
        property bool appNewer: false
        property bool appSame: false
        property bool appKnown: false
        property bool appFromPackage: false
        property var appCheckedAt: ""
        property string appLatest: ""
        property string appDay: ""
        property string appNewsDay: ""
        property string appPage: ""
        signal changed()
        function checkApp() {}
    }
}
)";

// The shared stand-ins of the settings tests.
const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

} // namespace

int main(int argc, char **argv)
{
    // The counts are written with the locale's grouping; the tests read an English one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QmlStandIns setup(standIns, {}, standInTypes);
    return runQuickTest(argc, argv, "settingssimple", VELMORA_SOURCE_DIR "/tests/app/settings/simple", setup);
}

