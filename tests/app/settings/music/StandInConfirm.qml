// The screen's confirmation popup as its callers see it: filled, opened, and answered by the test.
import QtQuick

QtObject {
    property string title: ""
    property string body: ""
    property string okLabel: "Ναι"
    property string cancelLabel: "Άκυρο"
    property var act: null
    property bool opened: false
    property int opens: 0
    function open() { opened = true; opens += 1 }
    function close() {
        opened = false
        title = ""
        body = ""
        okLabel = "Ναι"
        cancelLabel = "Άκυρο"
        act = null
    }
    function ok() {
        var a = act
        close()
        if (a)
            a()
    }
}
