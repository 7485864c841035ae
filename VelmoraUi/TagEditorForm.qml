import QtQuick
import QtQuick.Controls

// The tag editor's form: the album's three fields, the tracks' titles and performers, where the
// change goes and what went wrong. Track edits go straight into the editor's lists, always as new
// lists, so the bindings that read them follow.
Column {
    id: editCol
    objectName: "editCol"
    required property var editor
    readonly property var win: editor.window
    readonly property alias eTitle: eTitle
    readonly property alias eArtist: eArtist
    readonly property alias eGenre: eGenre
    readonly property alias trackList: trkList
    readonly property alias trackBar: trkBar
    readonly property alias trackBlock: trackBlock
    readonly property alias destination: dest
    readonly property alias errLine: errLine
    spacing: 15

    component Label: Text {
        textFormat: Text.PlainText
        color: Pal.gold15
        font.family: editCol.win.mono
        font.pixelSize: Sz.t10
        font.letterSpacing: 2
    }
    component AlbumField: TextField {
        id: af
        width: parent.width
        color: editCol.win.parchment
        font.family: editCol.win.body
        selectByMouse: true
        selectionColor: editCol.win.gold
        selectedTextColor: Pal.ink17
        background: Rectangle {
            color: Pal.ink02
            radius: 6
            border.width: 1
            border.color: af.activeFocus ? editCol.win.gold : Pal.ink58
        }
        VeFieldMenu { field: af }
    }
    component RowField: TextField {
        id: rf
        height: 27
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 8
        rightPadding: 8
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        font.family: editCol.win.body
        selectByMouse: true
        selectionColor: editCol.win.gold
        selectedTextColor: Pal.ink17
        background: Rectangle {
            radius: 4
            color: rf.activeFocus ? Pal.ink02 : "transparent"
            border.width: 1
            border.color: rf.activeFocus ? editCol.win.gold : "transparent"
        }
        VeFieldMenu { field: rf }
    }

    Column {
        width: parent.width
        spacing: 5
        Label { text: "ALBUM TITLE" }
        AlbumField { id: eTitle; objectName: "eTitle"; font.pixelSize: Sz.t21 }
    }

    Row {
        width: parent.width
        spacing: 14
        Column {
            width: (editCol.width - 14) / 2
            spacing: 5
            Label { text: "ALBUM ARTIST" }
            AlbumField { id: eArtist; objectName: "eArtist"; font.pixelSize: Sz.t17 }
        }
        Column {
            width: (editCol.width - 14) / 2
            spacing: 5
            Label { text: "GENRE" }
            AlbumField { id: eGenre; objectName: "eGenre"; font.pixelSize: Sz.t17 }
        }
    }

    Column {
        id: trackBlock
        objectName: "trackBlock"
        width: parent.width
        spacing: 5
        visible: editCol.editor.trackTitles.length > 0
        // The rows lose 16 px to the list's bar lane; the heading stands over the performer text.
        readonly property int rowWidth: width - 18
        readonly property int artistWidth: Math.round(rowWidth * 0.32)
        Item {
            id: tracksHdr
            objectName: "tracksHdr"
            width: parent.width
            height: titlesLabel.height
            Label { id: titlesLabel; text: "TRACK TITLES" }
            Label {
                objectName: "performerLabel"
                x: Math.round(trackBlock.rowWidth - 9 - trackBlock.artistWidth) + 1 + 8
                text: "PERFORMER"
            }
        }
        Rectangle {
            objectName: "trackFrame"
            width: parent.width
            height: Math.min(140, trkCol.implicitHeight)
            color: "transparent"
            border.width: 1
            border.color: Pal.ink56
            radius: 7
            clip: true
            Flickable {
                id: trkList
                objectName: "trackList"
                anchors.fill: parent
                anchors.margins: 1
                contentWidth: width
                contentHeight: trkCol.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: VeScrollBar {
                    id: trkBar
                    objectName: "trackBar"
                    // A hidden handle made eleven tracks look like four.
                    policy: trkCol.implicitHeight > 140 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }
                Column {
                    id: trkCol
                    width: trkList.width - 16
                    Repeater {
                        // By count: an edit reassigns the list and must not rebuild the row typed in.
                        model: editCol.editor.trackTitles.length
                        Item {
                            id: trkRow
                            required property int index
                            objectName: "trackRow" + index
                            width: trkCol.width
                            height: 34
                            Text {
                                id: trkNum
                                x: 11
                                anchors.verticalCenter: parent.verticalCenter
                                text: trkRow.index < 9 ? "0" + (trkRow.index + 1) : String(trkRow.index + 1)
                                textFormat: Text.PlainText
                                color: Pal.gold12
                                font.family: editCol.win.mono
                                font.pixelSize: Sz.t11
                            }
                            RowField {
                                id: trkTitle
                                objectName: "trkTitle"
                                x: trkNum.x + trkNum.width + 9
                                width: trkArtist.x - 6 - x
                                text: editCol.editor.trackTitles[trkRow.index] || ""
                                color: editCol.win.parchment
                                font.pixelSize: Sz.t15
                                onTextEdited: {
                                    var list = editCol.editor.trackTitles.slice()
                                    list[trkRow.index] = text
                                    editCol.editor.trackTitles = list
                                }
                            }
                            RowField {
                                id: trkArtist
                                objectName: "trkArtist"
                                width: trackBlock.artistWidth
                                x: trkRow.width - 9 - width
                                text: editCol.editor.trackArtists[trkRow.index] || ""
                                color: Pal.paper04
                                font.pixelSize: Sz.t13
                                placeholderText: "as album"
                                placeholderTextColor: Pal.gold01
                                // A set text leaves the cursor at its end, and a long name's tail
                                // reads as somebody else.
                                onTextChanged: if (!activeFocus) cursorPosition = 0
                                onTextEdited: {
                                    var list = editCol.editor.trackArtists.slice()
                                    list[trkRow.index] = text
                                    editCol.editor.trackArtists = list
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    TagEditorDestination {
        id: dest
        editor: editCol.editor
        width: parent.width
    }

    Text {
        id: errLine
        objectName: "editError"
        width: parent.width
        visible: editCol.editor.errText !== ""
        text: editCol.editor.errText
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Pal.red12
        font.family: editCol.win.body
        font.pixelSize: Sz.t13
    }
}
