// A folder picker whose dialog the test answers: tryOpen() says what `answer` says.
import QtQuick

Item {
    property bool answer: true
    property int opens: 0
    signal picked(string path)
    signal noDialog()
    function tryOpen() { opens += 1; return answer }
}
