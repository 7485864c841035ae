import QtQuick

// A refused save, a place that could not be reached at start, or a first run that ended without an
// album database, at the foot of every screen; a tap clears it.
Rectangle {
    id: saveNoteBox
    required property var window
    visible: window.saveNote !== ""
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 96
    width: Math.min(saveNoteText.implicitWidth + 32, window.width - 48)
    height: saveNoteText.height + 20
    radius: 6
    color: Pal.ink42
    border.width: 1
    border.color: Pal.red14
    Text {
        id: saveNoteText
        anchors.centerIn: parent
        width: Math.min(implicitWidth, saveNoteBox.width - 32)
        text: window.saveNote
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: Pal.paper11
        font.family: window.body
        font.pixelSize: Sz.t13
    }
    TapHandler { onTapped: window.saveNote = "" }

    property bool settingUp: false
    Component.onCompleted: settingUp = library.settingUp
    // True while a card over the whole window hides the wall (the folder question): the note of a
    // first run that ended waits for it to go, so the listener reads it as the wall first shows.
    property bool held: false
    property bool endedNoteDue: false
    onHeldChanged: sayEndedNote()
    function sayEndedNote() {
        if (!endedNoteDue || held)
            return
        endedNoteDue = false
        showPlaceNote("Records keep the names of their folders and tags until an album database is installed.")
    }

    // A refused save shows for six seconds, the timer starting again with each message; the note
    // of a place that could not be reached at start for fifteen, if nothing replaced it.
    function showPlaceNote(note) {
        window.saveNote = note
        placeNoteTimer.shown = note
        placeNoteTimer.start()
    }
    Timer { id: saveNoteTimer; interval: 6000; onTriggered: saveNoteBox.window.saveNote = "" }
    Timer {
        id: placeNoteTimer
        interval: 15000
        property string shown: ""
        onTriggered: if (saveNoteBox.window.saveNote === shown) saveNoteBox.window.saveNote = ""
    }
    Connections {
        target: library
        function onSaveFailed(message) {
            saveNoteBox.window.saveNote = message
            saveNoteTimer.restart()
        }
        // A first run that ended without an album database: said once, as the wall first shows.
        function onSettingUpChanged() {
            var ended = saveNoteBox.settingUp && !library.settingUp && library.folders.length > 0
            saveNoteBox.settingUp = library.settingUp
            if (ended && mbdl.failed && !mbdl.errorOffersCheck) {
                saveNoteBox.endedNoteDue = true
                saveNoteBox.sayEndedNote()
            }
        }
    }
}
