import QtQuick

// The live signal path in one line, in the engine's three levels: bit-perfect, shared and
// untouched as far as is known, altered or failed. It follows the engine's own reports.
Rectangle {
    id: box
    required property var window
    readonly property string reading: engine.formatInfo || ""
    objectName: "signalPath"
    height: 46
    radius: 6
    color: Pal.grey02
    border.width: 1
    border.color: Pal.grey03

    Text {
        objectName: "signalPathLine"
        anchors.centerIn: parent
        width: box.width - 24
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        text: box.reading === "" ? "Idle. Start a record to see the live signal path." : box.reading
        textFormat: Text.PlainText
        color: box.reading === "" ? box.window.dim
             : engine.statusLevel === 0 ? Pal.green04
             : engine.statusLevel === 1 ? Pal.gold23 : Pal.red12
        font.family: box.window.mono
        font.pixelSize: Sz.t13
        font.letterSpacing: 1
    }
}
