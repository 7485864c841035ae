// What the update line reads of the album database's download: nothing known, never checked.
import QtQuick

QtObject {
    property bool active: false
    property bool checking: false
    property bool failed: false
    property bool catalogueNamed: true
    property bool appAhead: false
    property bool appNewer: false
    property bool appSame: false
    property bool appKnown: false
    property bool appFromPackage: false
    property var appCheckedAt: 0
    property string appLatest: ""
    property string appDay: ""
    property string appNewsDay: ""
    property string appPage: ""
    signal changed()
    function checkApp() {}
}
