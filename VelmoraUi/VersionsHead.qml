import QtQuick
import "versions.js" as Vt

// The labels over the columns of the version rows, placed by the rows' own column rule.
Item {
    id: head
    required property var window
    required property var versionsInfo
    readonly property var cols: Vt.columns(width)
    readonly property real relX: 44 + cols.wVer + 10
    readonly property real rulX: relX + cols.wRel + 10
    height: visible ? verLabel.implicitHeight + 4 : 0

    component Label: Text {
        textFormat: Text.PlainText
        color: head.window.dim
        font.family: head.window.mono
        font.pixelSize: Sz.t10
        font.letterSpacing: 1.5
    }

    Label { id: verLabel; objectName: "headVersion"; x: 44; text: "VERSION" }
    Label { objectName: "headRel"; x: head.relX; text: "VS THE REFERENCE" }
    Item {
        x: head.rulX
        width: Math.max(0, head.cols.wRul - 54)
        height: verLabel.implicitHeight
        Label { objectName: "headLo"; text: String(head.versionsInfo.lufsLo); font.letterSpacing: 1 }
        Label { objectName: "headHi"; anchors.right: parent.right; text: String(head.versionsInfo.lufsHi); font.letterSpacing: 0 }
    }
    Label {
        objectName: "headLufs"
        x: head.rulX + head.cols.wRul - 50
        width: 50
        horizontalAlignment: Text.AlignRight
        text: "LUFS"
    }
    Label {
        id: drLabel
        objectName: "headDr"
        x: head.rulX + head.cols.wRul + 10
        width: 44
        horizontalAlignment: Text.AlignRight
        text: "DR"
    }
    Label {
        objectName: "headPeak"
        x: drLabel.x + 54
        width: 52
        horizontalAlignment: Text.AlignRight
        text: "PEAK"
    }
}
