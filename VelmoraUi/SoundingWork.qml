import QtQuick

// The work of the track that sounds, as the details worker answers it, and the folder and track it
// belongs to, so that a row counts the other performances only once its own answer has come.
Item {
    id: sounding
    visible: false
    required property var window
    property var work: ({})
    property string workFor: ""
    readonly property string dir: window.npAlbum && window.npAlbum.path ? String(window.npAlbum.path) : ""
    readonly property string asked: dir !== "" && window.npIndex >= 0 && !window.isTrackQueue(window.npKey)
                                    ? dir + "|" + window.npIndex : ""
    onAskedChanged: {
        work = ({})
        workFor = ""
        if (asked !== "")
            library.workLater(dir, window.npIndex)
    }
    Connections {
        target: library
        function onWorkReady(d, index, w) {
            if (d + "|" + index === sounding.asked) {
                sounding.work = w || ({})
                sounding.workFor = sounding.asked
            }
        }
    }
}
