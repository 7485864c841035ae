import QtQuick

// The librarian's log, kept after its run. Two voices: the counts it mutters while working,
// indented and quieter, and the answers the listener comes back for; the newest line stands out.
Column {
    id: runLog
    required property var window
    objectName: "runLog"
    visible: library.organiseLog.length > 0
    spacing: 3
    Repeater {
        model: library.organiseLog
        Text {
            required property string modelData
            required property int index
            // The colon after the second number is part of the data, so a blank counts as well.
            readonly property bool counting: /^\d+ of \d+[:\s]/.test(modelData)
            readonly property bool opens: /^(Working out|Fetching|\d+ albums|Also)/.test(modelData)
            readonly property bool last: index === library.organiseLog.length - 1
            objectName: "logLine" + index
            leftPadding: counting ? 22 : 0
            topPadding: opens && index > 0 ? 10 : 0
            width: runLog.width - leftPadding
            wrapMode: Text.WordWrap
            text: counting ? modelData : "· " + modelData
            textFormat: Text.PlainText
            color: last ? runLog.window.parchment : counting ? Pal.gold04 : Pal.gold20
            font.family: runLog.window.body
            font.pixelSize: counting ? 13 : 14
            font.italic: counting
        }
    }
}
