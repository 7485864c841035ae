import QtQuick

// Where a correction goes: always into the library, and into the files only when the listener
// turns that on for this save. Files that cannot take tags are named before anybody tries.
Rectangle {
    id: dest
    objectName: "editDestination"
    required property var editor
    readonly property var win: editor.window
    readonly property alias fileRow: fileRow
    readonly property alias fileSwitch: fileSwitch
    readonly property alias fileTitle: fileTitle
    readonly property alias fileText: fileText
    readonly property alias undoLink: undoLink
    height: destCol.implicitHeight + 24
    color: Pal.ink06
    border.width: 1
    border.color: Pal.ink56
    radius: 7

    readonly property string blockedSentence: {
        var names = editor.wInfo && editor.wInfo.blocked ? editor.wInfo.blocked : []
        var lead = names.length > 0
                ? "This album's audio (" + names.join(", ") + ") cannot store tags. An SACD image's table of contents is read-only."
                : "None of this album's tracks names a file that could store tags."
        return lead + " Nothing is lost: the library keeps your fix, and it survives a rescan."
    }

    Column {
        id: destCol
        x: 13
        y: 12
        width: parent.width - 26
        spacing: 11

        Row {
            width: parent.width
            spacing: 11
            Text {
                width: 34
                horizontalAlignment: Text.AlignHCenter
                text: "✓"
                textFormat: Text.PlainText
                color: dest.win.gold
                font.pixelSize: Sz.t16
            }
            Column {
                width: parent.width - 45
                spacing: 3
                Text {
                    text: "Fix it in my library"
                    textFormat: Text.PlainText
                    color: dest.win.parchment
                    font.family: dest.win.body
                    font.pixelSize: Sz.t14
                }
                Text {
                    width: parent.width
                    text: "Stored as an override. Your files are never opened, and the fix survives a rescan."
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: dest.win.dim
                    font.family: dest.win.body
                    font.pixelSize: Sz.t12
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: Pal.ink35 }

        Row {
            id: fileRow
            objectName: "fileRow"
            width: parent.width
            spacing: 11
            opacity: dest.editor.canWriteFiles ? 1.0 : 0.45
            Rectangle {
                id: fileSwitch
                objectName: "fileSwitch"
                width: 34
                height: 19
                radius: 10
                border.width: 1
                border.color: Pal.ink61
                color: dest.editor.writeFiles ? dest.win.gold : Pal.ink53
                Rectangle {
                    objectName: "fileKnob"
                    y: 2
                    x: dest.editor.writeFiles ? 18 : 3
                    width: 13
                    height: 13
                    radius: 7
                    color: dest.editor.writeFiles ? Pal.ink17 : Pal.gold14
                    Behavior on x { NumberAnimation { duration: 110; easing.type: Easing.Linear } }
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    enabled: dest.editor.canWriteFiles
                    onClicked: dest.editor.writeFiles = !dest.editor.writeFiles
                }
            }
            Column {
                width: parent.width - 45
                spacing: 3
                Text {
                    id: fileTitle
                    objectName: "fileTitle"
                    text: dest.editor.canWriteFiles ? "Also write into the files" : "Also write into the files (not possible here)"
                    textFormat: Text.PlainText
                    color: dest.win.parchment
                    font.family: dest.win.body
                    font.pixelSize: Sz.t14
                }
                Text {
                    id: fileText
                    objectName: "fileText"
                    width: parent.width
                    text: !dest.editor.canWriteFiles ? dest.blockedSentence
                          : dest.editor.writeFiles
                            ? "Rewrites the tags inside your audio files, so other players see the fix too. The original tags are saved first, and playback must be stopped."
                            : "Off. The fix stays in Velmora and your files are left exactly as they are."
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: dest.win.dim
                    font.family: dest.win.body
                    font.pixelSize: Sz.t12
                }
                Text {
                    id: undoLink
                    objectName: "undoLink"
                    visible: dest.editor.canRevert
                    text: "Restore the original file tags"
                    textFormat: Text.PlainText
                    color: dest.win.gold
                    font.family: dest.win.body
                    font.pixelSize: Sz.t12
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -3
                        cursorShape: Qt.PointingHandCursor
                        onClicked: dest.editor.revert()
                    }
                }
            }
        }
    }
}
