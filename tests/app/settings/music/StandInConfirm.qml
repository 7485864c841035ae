// The screen's confirmation popup as its callers see it: filled, opened, and answered by the test.
// Its OK runs the action, then closes unless the action asked the next question.
import QtQuick

QtObject {
    property string title: ""
    property string body: ""
    property string okLabel: "Ναι"
    property string cancelLabel: "Άκυρο"
    property var act: null
    property bool opened: false
    function open() { opened = true }
    function close() {
        opened = false
        title = ""
        body = ""
        okLabel = "Ναι"
        cancelLabel = "Άκυρο"
        act = null
    }
    function accept() {
        var step = act
        var asked = title
        if (step)
            step()
        if (title === asked)
            close()
    }
}
