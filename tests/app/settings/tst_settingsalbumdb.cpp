// The album database's block of the settings over stand-ins of the download and the program's
// service that the tests put in each state and that record what the block asked of them.
#include "qmlstandins.h"

using namespace velmora::test;

namespace {

// Every property the block reads, at the values the download holds before its first look.
const char *const standIns = R"(
import QtQuick
QtObject {
    property QtObject mbdl: QtObject {
        property bool active: false
        property bool checking: false
        property bool failed: false
        property bool catalogueNamed: true
        property string errorText: ""
        property bool errorOffersCheck: true
        property string stageText: ""
        property real bytesHave: 0
        property real bytesTotal: -1
        property string phase: ""
        property int step: 0
        property bool verifying: false
        property bool resuming: false
        property bool pausedDownload: false
        property bool readyToRestart: false
        property bool lockedElsewhere: false
        property bool noDatabase: false
        property bool olderVersion: false
        property bool olderTextRules: false
        property string cannotOpen: ""
        property bool hasOffer: false
        property bool upToDate: false
        property string offerDay: ""
        property real offerBytes: 2700486985
        property string localDay: ""
        property var calls: []
        signal changed()
        function note(what) { calls = calls.concat([what]) }
        function checkForNewer() { note("checkForNewer") }
        function update() { note("update") }
        function retry() { note("retry") }
        function downloadAgain() { note("downloadAgain") }
        function cancel() { note("cancel") }
    }
    property QtObject appService: QtObject {
        property bool serving: false
        property bool restartAnswer: true
        property int restarts: 0
        function restart() { ++restarts; return restartAnswer }
    }
}
)";

} // namespace

int main(int argc, char **argv)
{
    QmlStandIns setup(standIns);
    return runQuickTest(argc, argv, "settingsalbumdb", VELMORA_SOURCE_DIR "/tests/app/settings/albumdb", setup);
}

