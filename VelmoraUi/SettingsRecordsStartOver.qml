import QtQuick

// Start over asks by a second tap within six seconds rather than a popup: it stands alone, and
// all it undoes comes back by itself.
RecordsPill {
    id: startOverBtn
    objectName: "startOverBtn"
    property bool sure: false
    readonly property Timer resetTimer: overReset
    look: "quiet"
    pad: 36
    height: 38
    armed: sure
    label: sure ? "Sure? Tap again. Your own edits and the sleeves stay" : "Start over, as on a fresh install"
    onClicked: {
        if (sure) {
            sure = false
            library.startOver()
        } else {
            sure = true
            overReset.restart()
        }
    }
    Timer {
        id: overReset
        interval: 6000
        repeat: false
        onTriggered: startOverBtn.sure = false
    }
}
