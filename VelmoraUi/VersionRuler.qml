import QtQuick
import QtQuick.Controls
import "versions.js" as Vt

// Where a version's loudness stands on the scale common to the whole list, with its number at the
// end: the same ticks and reference line in every row, so the dots read against each other.
Item {
    id: ruler
    required property var window
    required property var versionsInfo
    property var n: null
    property bool whole: false
    property bool isRef: false
    property var prog: undefined
    property bool unsupported: false
    readonly property real rw: Math.max(0, width - 54)
    readonly property int lo: versionsInfo.lufsLo
    readonly property int hi: versionsInfo.lufsHi
    readonly property bool measured: !!n && Vt.has(n.lufs)
    height: 18

    Rectangle {
        objectName: "rulTrack"
        y: 8
        width: ruler.rw
        height: 2
        color: Pal.ink51
    }
    Repeater {
        objectName: "rulTicks"
        model: Math.max(0, ruler.hi - ruler.lo + 1)
        delegate: Rectangle {
            required property int index
            objectName: "rulTick"
            x: Vt.scaleX(ruler.lo + index, ruler.lo, ruler.hi, ruler.rw)
            y: 5
            width: 1
            height: 8
            color: Pal.ink64
        }
    }
    Rectangle {
        objectName: "rulRef"
        visible: ruler.versionsInfo.lufsRef !== null
        x: visible ? Vt.scaleX(ruler.versionsInfo.lufsRef, ruler.lo, ruler.hi, ruler.rw) : 0
        width: 1
        height: 18
        color: Pal.gold23
    }
    Rectangle {
        id: dot
        objectName: "rulDot"
        visible: ruler.measured
        readonly property string tip: (ruler.whole ? ruler.versionsInfo.tips.album : ruler.versionsInfo.tips.first)
                                      + "\n\n" + ruler.versionsInfo.tips.lufs
        x: visible ? Vt.scaleX(ruler.n.lufs, ruler.lo, ruler.hi, ruler.rw) - 6 : 0
        y: 3
        width: 12
        height: 12
        radius: 6
        border.width: 2
        border.color: ruler.whole ? ruler.window.gold : Pal.gold23
        color: ruler.whole && !ruler.isRef ? ruler.window.gold : "transparent"
        HoverHandler { id: dotHover }
        ToolTip.visible: dotHover.hovered
        ToolTip.text: tip
    }
    Text {
        id: num
        objectName: "rulNum"
        readonly property string tip: ruler.measured ? (ruler.whole ? ruler.versionsInfo.tips.album : ruler.versionsInfo.tips.first)
                                      : ruler.prog !== undefined ? "Being measured now"
                                      : ruler.unsupported ? "Surround can't be measured yet" : "Not measured yet"
        x: ruler.rw + 4
        width: 50
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: ruler.measured ? ruler.versionsInfo.num1(ruler.n.lufs)
              : ruler.prog !== undefined ? Math.round(100 * ruler.prog) + "%"
              : ruler.unsupported ? "n/a" : "-"
        textFormat: Text.PlainText
        font.italic: ruler.measured && !ruler.whole
        color: ruler.measured ? ruler.window.parchment : ruler.window.dim
        font.family: ruler.window.mono
        font.pixelSize: Sz.t12
        HoverHandler { id: numHover }
        ToolTip.visible: numHover.hovered
        ToolTip.text: tip
    }
}
