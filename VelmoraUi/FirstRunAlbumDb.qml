import QtQuick
import "numbers.js" as Numbers

// The album database on the first-run screen: the shared progress line, and "Try again" after a
// failed download that another try could mend. It keeps its place while nothing runs, so nothing below it moves.
Column {
    id: block
    required property var window
    objectName: "albumDbBlock"

    // The six build steps after unpacking; they report no count.
    readonly property bool preparing: mbdl.active && (mbdl.phase === "fixed" || mbdl.phase === "steps") && mbdl.step > 0
    // The read-back from the disk has a count; the quick check has none.
    readonly property bool counted: mbdl.verifying && mbdl.bytesTotal > 0
    readonly property string amounts: Numbers.amountsText(mbdl.bytesHave, mbdl.bytesTotal, 2)
    readonly property string line: mbdl.failed ? mbdl.errorText
                                 : counted ? "Checking the album database  ·  " + amounts
                                 : mbdl.verifying ? "Checking the album database. This can take a few minutes."
                                 : preparing ? "Preparing the album database · step " + mbdl.step + " of 6"
                                 : mbdl.stageText + (mbdl.bytesTotal > 0 ? "  ·  " + amounts : "")
    readonly property real fraction: counted ? mbdl.bytesHave / mbdl.bytesTotal
                                   : preparing ? 0
                                   : mbdl.active && mbdl.bytesTotal > 0 ? mbdl.bytesHave / mbdl.bytesTotal
                                   : -1

    spacing: 6
    opacity: mbdl.active || mbdl.failed ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    AlbumDbProgress {
        id: progress
        objectName: "albumDbProgress"
        window: block.window
        width: block.width
        align: Text.AlignHCenter
        failed: mbdl.failed
        line: block.line
        fraction: block.fraction
        creeping: block.preparing && !mbdl.failed && !block.counted
        stepKey: mbdl.phase + mbdl.step + (mbdl.verifying ? "v" : "")
    }

    Rectangle {
        objectName: "tryAgain"
        visible: mbdl.failed && mbdl.errorOffersCheck
        anchors.horizontalCenter: parent.horizontalCenter
        width: 150
        height: 34
        radius: 17
        color: tryHov.hovered ? block.window.gold : "transparent"
        border.width: 1
        border.color: tryHov.hovered ? block.window.gold : Pal.ink61
        HoverHandler { id: tryHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: mbdl.retry() }
        Text {
            anchors.centerIn: parent
            text: "Try again"
            textFormat: Text.PlainText
            color: tryHov.hovered ? Pal.ink17 : block.window.parchment
            font.family: block.window.body
            font.pixelSize: Sz.t14
        }
    }
}
