import QtQuick
import QtQuick.Controls
import "musicwords.js" as Words

// The music folders group of the settings screen: the folders with their counts and drives, the
// ways to add, look and rescan, how the look is going, and a typed path for when no chooser opens.
Column {
    id: group
    required property var window
    required property var view
    readonly property bool addRowShown: addRow.visible
    objectName: "musicGroup"
    visible: view.group === "music"
    spacing: 14

    function beginAddByHand() {
        addRow.visible = true
        pathField.forceActiveFocus()
    }
    // A chooser closed without a choice says nothing, so a tap on Add ends any search for a
    // moved folder: what is picked next is added.
    function addFolder() {
        view.relocating = ""
        if (!view.nativePicker || !view.folderPickerLoader.item.tryOpen())
            beginAddByHand()
    }
    // The questions copy what they need when they open, and are built here rather than in a row:
    // every change of the list rebuilds the rows, and the answer may come after that.
    function askRemove(key, leaf, n) {
        var pop = view.confirmPop
        pop.ask("Remove \u201c" + Words.oneLine(leaf) + "\u201d from your library?",
                Words.leaveSentence(n) + "Your music files are not touched. Nothing is deleted from the disk.",
                "Remove", "Cancel", function() { library.removeFolder(key) })
    }
    function askRemoveHeld(key, count) {
        var pop = view.confirmPop
        pop.ask("Remove the " + count + " records that were not found?",
                "They leave the library with what Velmora learned about them. Your stars and corrections stay. Your music files are not touched.",
                "Remove them", "Keep them", function() { library.answerMoved(key, true) })
    }
    // The typed text stays after a refusal, so the listener sees why and can mend it.
    function addTyped() {
        var text = pathField.text
        if (text === "")
            return
        view.folderError = ""
        var typed = paths.typedFolder(text)
        if (typed.problem) {
            view.folderError = typed.problem
            return
        }
        if (typed.path === "")
            return
        library.addFolder(typed.path)
        if (view.folderError === "") {
            pathField.text = ""
            addRow.visible = false
        }
    }

    Text {
        text: "LIBRARY FOLDERS"
        textFormat: Text.PlainText
        color: group.window.gold
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Velmora scans these folders for your music. Locations are added explicitly. Every record is one you chose."
        textFormat: Text.PlainText
        color: group.window.dim
        font.family: group.window.body
        font.pixelSize: Sz.t14
    }
    Column {
        objectName: "folderRows"
        width: parent.width
        spacing: 8
        Repeater {
            model: library.folders
            SettingsMusicFolderRow { window: group.window; view: group.view; owner: group }
        }
    }
    Text {
        objectName: "noFolders"
        visible: library.folders.length === 0
        text: "No folders yet. Add your music folder to begin."
        textFormat: Text.PlainText
        color: group.window.dim
        font.family: group.window.body
        font.pixelSize: Sz.t15
        font.italic: true
    }

    Column {
        id: actions
        width: parent.width
        spacing: 10
        SettingsMusicActions {
            id: buttons
            window: group.window
            view: group.view
            width: parent.width
            onAddTapped: group.addFolder()
        }
        SettingsMusicProgress {
            window: group.window
            width: parent.width
            stalled: buttons.stalled
        }
        SettingsMusicNotes {
            window: group.window
            view: group.view
            width: parent.width
        }

        Text {
            objectName: "pasteLink"
            text: addRow.visible ? "Cancel" : "or paste a path manually"
            textFormat: Text.PlainText
            color: group.window.dim
            font.family: group.window.body
            font.pixelSize: Sz.t13
            font.underline: true
            TapHandler {
                onTapped: {
                    addRow.visible = !addRow.visible
                    if (addRow.visible)
                        pathField.forceActiveFocus()
                }
            }
        }
        Row {
            id: addRow
            objectName: "addRow"
            visible: false
            width: parent.width
            spacing: 8
            TextField {
                id: pathField
                objectName: "pathField"
                width: addRow.width - 86
                placeholderText: "Paste a folder path, then Enter\u2026"
                placeholderTextColor: group.window.dim
                color: group.window.parchment
                font.family: group.window.mono
                font.pixelSize: Sz.t13
                background: Rectangle { radius: 6; color: Pal.grey02; border.width: 1; border.color: Pal.ink56 }
                onTextChanged: group.view.folderError = ""
                onAccepted: group.addTyped()
                VeFieldMenu { field: pathField }
            }
            Rectangle {
                objectName: "addTyped"
                width: 74
                height: pathField.height
                radius: 19
                color: group.window.gold
                Text {
                    anchors.centerIn: parent
                    text: "Add"
                    textFormat: Text.PlainText
                    color: Pal.ink17
                    font.family: group.window.body
                    font.pixelSize: Sz.t14
                }
                TapHandler { onTapped: group.addTyped() }
            }
        }
        Text {
            objectName: "folderError"
            visible: group.view.folderError !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: group.view.folderError
            textFormat: Text.PlainText
            color: Pal.red19
            font.family: group.window.body
            font.pixelSize: Sz.t13
        }
    }
}
