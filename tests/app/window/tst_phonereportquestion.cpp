// The window's question when a paired phone asks to send this computer's log, over a stand-in
// remote that the test fires and that records each answer.
#include "qmlstandins.h"

using namespace velmora::test;

namespace {

const char *const standIns = R"(
import QtQuick
QtObject {
    property QtObject remote: QtObject {
        signal reportAsked(string ref, string deviceName)
        property var answers: []
        function answerReport(ref, send) { answers = answers.concat([[ref, send]]) }
    }
}
)";

} // namespace

int main(int argc, char **argv)
{
    QmlStandIns setup(standIns);
    return runQuickTest(argc, argv, "phonereportquestion", VELMORA_SOURCE_DIR "/tests/app/window/phonereport", setup);
}
