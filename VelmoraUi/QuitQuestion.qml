import QtQuick

// Quitting during an album-database step that cannot be paused asks first.
Item {
    id: closeOv
    required property var window
    objectName: "closeOv"
    anchors.fill: parent
    visible: false
    property bool confirmed: false
    property bool quitAll: false
    // The album database's download service is not part of this build; only the library's step counts.
    readonly property bool downloadStep: typeof mbdl !== "undefined" && mbdl !== null && mbdl.uninterruptible === true
    readonly property bool indexStep: library.unstoppable === true
    readonly property bool stepRunning: downloadStep || indexStep

    onStepRunningChanged: if (visible && !stepRunning) visible = false

    Rectangle {
        anchors.fill: parent
        color: Pal.veil07
        MouseArea { anchors.fill: parent; onClicked: closeOv.visible = false }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 380
        height: col.height + 40
        color: Pal.ink17
        border.color: Pal.ink56
        radius: 10
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        Column {
            id: col
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 18
            Text {
                objectName: "quitText"
                width: parent.width
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                color: closeOv.window.parchment
                font.family: closeOv.window.body
                font.pixelSize: Sz.t14
                text: closeOv.indexStep && !closeOv.downloadStep
                      ? "Velmora is finishing an index of the album database. This step can't be paused, and on a slow disk it can take a few minutes. If you close now, it starts over next time."
                      : "The album database is being prepared. This step can't be paused. If you close now, it will start over next time (about a few minutes)."
            }
            Row {
                spacing: 10
                Repeater {
                    model: ["Keep preparing", "Close anyway"]
                    Rectangle {
                        id: pill
                        required property string modelData
                        objectName: modelData
                        width: label.implicitWidth + 32
                        height: 34
                        radius: 17
                        color: hover.hovered ? closeOv.window.gold : "transparent"
                        border.color: hover.hovered ? closeOv.window.gold : Pal.ink61
                        HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
                        TapHandler {
                            onTapped: {
                                closeOv.visible = false
                                if (pill.modelData !== "Close anyway")
                                    return
                                closeOv.confirmed = true
                                if (closeOv.quitAll)
                                    appService.quit()
                                else
                                    closeOv.window.close()
                            }
                        }
                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: pill.modelData
                            textFormat: Text.PlainText
                            color: hover.hovered ? Pal.ink17 : closeOv.window.dim
                            font.family: closeOv.window.body
                            font.pixelSize: Sz.t14
                        }
                    }
                }
            }
        }
    }
}
