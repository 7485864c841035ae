import QtQuick
import QtQuick.Controls
import "musicwords.js" as Words

// How the look over the music folders is going, and what to do about a disk that is slow. Its
// band keeps 28 px while idle, so nothing below it moves when a look starts or ends.
Item {
    id: line
    required property var window
    property bool stalled: false
    readonly property bool shown: library.scanning === true
                                  && ["reading", "albums", "saving", "covers"].indexOf(library.scanPhase) >= 0
    readonly property string sentence: Words.progressSentence({
        scanning: library.scanning, leavingRoot: library.leavingRoot, slowRoot: library.slowRoot,
        slowRootAlone: library.slowRootAlone, slowRootLast: library.slowRootLast, stalled: line.stalled,
        phase: library.scanPhase, total: library.scanTotal, done: library.scanDone,
        read: library.scanRead, eta: library.scanEtaSec,
        leaf: function(p) { return p ? paths.leaf(p) : "" }
    })
    objectName: "progressLine"
    height: Math.max(28, scanFlow.implicitHeight)

    Flow {
        id: scanFlow
        objectName: "scanFlow"
        width: parent.width
        spacing: 10
        visible: line.shown
        Item {
            objectName: "scanBar"
            width: 130
            height: 24
            visible: library.scanTotal > 0
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 130
                height: 4
                radius: 2
                color: Pal.ink56
                Rectangle {
                    objectName: "scanFill"
                    height: parent.height
                    radius: 2
                    width: library.scanTotal > 0
                           ? 130 * Math.max(0, Math.min(1, library.scanDone / library.scanTotal)) : 0
                    Behavior on width { NumberAnimation { duration: Sz.gentle } }
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Pal.gold18 }
                        GradientStop { position: 1; color: line.window.gold }
                    }
                }
            }
        }
        Text {
            objectName: "scanText"
            height: 24
            width: Math.min(implicitWidth, Math.max(180, scanFlow.width - 140))
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            text: line.sentence
            textFormat: Text.PlainText
            color: line.window.dim
            font.family: line.window.body
            font.pixelSize: Sz.t13
            font.italic: true
        }
        Row {
            objectName: "slowButtons"
            height: 24
            spacing: 8
            visible: library.slowRoot !== ""
            Repeater {
                model: [
                    { label: "Wait", skip: false, tip: "Keep waiting for it." },
                    { label: "Skip it for now", skip: true,
                      tip: "Finish without that folder. Its albums stay exactly as they are (nothing is removed) and it is read again the next time you look." }
                ]
                Rectangle {
                    id: slowBtn
                    required property var modelData
                    objectName: "slow-" + modelData.label
                    readonly property alias tip: slowTip
                    width: slowTxt.implicitWidth + 18
                    height: 24
                    radius: 3
                    color: slowHov.hovered ? Pal.ink24 : "transparent"
                    border.width: 1
                    border.color: slowHov.hovered ? line.window.gold : Pal.ink61
                    ToolTip {
                        id: slowTip
                        visible: slowHov.hovered
                        delay: 400
                        text: slowBtn.modelData.tip
                    }
                    Text {
                        id: slowTxt
                        anchors.centerIn: parent
                        text: slowBtn.modelData.label
                        textFormat: Text.PlainText
                        color: slowHov.hovered ? line.window.parchment : line.window.dim
                        font.family: line.window.body
                        font.pixelSize: Sz.t12
                    }
                    HoverHandler { id: slowHov; cursorShape: Qt.PointingHandCursor }
                    TapHandler {
                        onTapped: {
                            if (slowBtn.modelData.skip)
                                library.skipSlowRootForNow()
                            else
                                library.dismissSlowRoot()
                        }
                    }
                }
            }
        }
    }
}
