// The settings screen's music folders group and the screen's answers about moving a folder, over
// stand-ins of the library, the sleeve counts and the application service that record what the
// screen asked of them. Paths are the program's own.
#include "qmlstandins.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Calls are kept as plain strings in call order, such as "relocateFolder /a /b", with " true"
// added only when a third argument is given. The arrays are replaced through concat, not pushed
// to, because QML sends a change signal only on assignment and bindings would miss a push. With
// walking "/m/a" and no slow root, thisRootLooksStuck sets slowRoot to "/m/a" and slowRootAlone to
// true; skipSlowRootForNow then moves that path into leavingRoot. A key missing from infos gets
// albums -1 and connected true. The library's reset leaves the sleeve counts and appService's
// restarts alone, so a test that changes those must set them back itself.
const char *const standIns = R"(
import QtQuick
QtObject {
    property QtObject library: QtObject {
        property var folders: []
        property var folderKeys: []
        // Keyed by folder key; what folderInfo answers for it.
        property var infos: ({})
        property var calls: []
        // The refusal addFolder makes, before it returns, as the library does.
        property string refuseAdd: ""
        property bool local: true
        property bool scanning: false
        property string scanPhase: ""
        property int scanDone: 0
        property int scanTotal: 0
        property int scanRead: 0
        property int scanEtaSec: -1
        property int scanBeat: 0
        property string slowRoot: ""
        property bool slowRootAlone: false
        property bool slowRootLast: false
        property string leavingRoot: ""
        property string walking: ""
        property int albumCount: 0
        property int arrivingCount: 0
        property var arrivingFolders: []
        property int skippedCount: 0
        property var skippedFolders: []
        property var notAllHereRecords: []
        property bool healthRunning: false
        property int healthDone: 0
        property int healthTotal: 0
        property int healthFound: 0
        property string healthNote: ""
        property string dbNote: ""
        signal saveFailed(string message)
        signal relocateAsk(string root, string now, int found, int checked)
        signal relocateDone(string root, string why)
        function note(c) { calls = calls.concat([c]) }
        function reset() {
            folders = []; folderKeys = []; infos = ({}); calls = []; refuseAdd = ""; local = true
            scanning = false; scanPhase = ""; scanDone = 0; scanTotal = 0; scanRead = 0; scanEtaSec = -1
            scanBeat = 0; slowRoot = ""; slowRootAlone = false; slowRootLast = false; leavingRoot = ""
            walking = ""; albumCount = 0; arrivingCount = 0; arrivingFolders = []; skippedCount = 0
            skippedFolders = []; notAllHereRecords = []; healthRunning = false; healthDone = 0
            healthTotal = 0; healthFound = 0; healthNote = ""; dbNote = ""
        }
        function folderInfo(k) { return infos[k] || ({ albums: -1, connected: true }) }
        function addFolder(p) {
            note("addFolder " + p)
            if (refuseAdd !== "")
                saveFailed(refuseAdd)
        }
        function removeFolder(k) { note("removeFolder " + k) }
        function relocateFolder(root, now, anyway) {
            note("relocateFolder " + root + " " + now + (anyway === undefined ? "" : " " + anyway))
            return ""
        }
        function answerMoved(k, remove) { note("answerMoved " + k + " " + remove) }
        function undoMove(k) { note("undoMove " + k) }
        function incrementalScan() { note("incrementalScan") }
        function rescan() { note("rescan") }
        function musicIsLocal() { return local }
        function checkMusicHealth() { note("checkMusicHealth") }
        function stopMusicHealth() { note("stopMusicHealth") }
        // As the walk does: the folder it is in becomes the slow one, unless one is set.
        function thisRootLooksStuck() {
            note("thisRootLooksStuck")
            if (slowRoot === "" && walking !== "") {
                slowRoot = walking
                slowRootAlone = true
            }
        }
        function dismissSlowRoot() { note("dismissSlowRoot"); slowRoot = "" }
        function skipSlowRootForNow() { note("skipSlowRootForNow"); leavingRoot = slowRoot; slowRoot = "" }
    }
    property QtObject sleeves: QtObject {
        property int coversMissing: 0
        property int coversNoArt: 0
        property int coversUnknown: 0
        property int coversPending: 0
    }
    property QtObject appService: QtObject {
        property bool restartWorks: true
        property int restarts: 0
        function restart() { restarts += 1; return restartWorks }
    }
    property QtObject engine: StandInEngine {}
    property QtObject remote: StandInRemote {}
    property QtObject mbdl: StandInUpdates {}
}
)";

// The shared stand-ins of the settings tests.
const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

} // namespace

// Nothing here touches the objects a test drives: they exist only as the QML text above, so a
// property or function the screen newly reads is added there and needs no C++ type or
// registration.
int main(int argc, char **argv)
{
    // The empty braces mean that no extra named values go to the tests, unlike the settings tests
    // that pass a log or licence folder. The directory is needed because the text uses
    // StandInEngine, StandInRemote and StandInUpdates without defining them. The object is a local
    // of main, so it stays alive until the run below has returned.
    QmlStandIns setup(standIns, {}, standInTypes);
    // The result is handed back as the exit code, which is how a failed test reaches whoever
    // started the program. The path is joined from string literals at compile time, so the program
    // reads its QML tests from the source tree it was built from, and that tree has to be present
    // when it runs.
    return runQuickTest(argc, argv, "settingsmusic", VELMORA_SOURCE_DIR "/tests/app/settings/music", setup);
}

