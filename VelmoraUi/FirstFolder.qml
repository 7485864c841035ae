import QtQuick
import QtQuick.Controls

// The first question of a new listener: where is the music? Each folder given is read at once;
// the card stays, listing them, until the listener says that is all.
Rectangle {
    id: askFolder
    required property var window
    required property var picker
    objectName: "askFolder"
    anchors.fill: parent
    color: Pal.veil09
    visible: bare || asking

    property bool asking: false
    property string problem: ""
    readonly property bool bare: library.folders.length === 0
    readonly property var win: window

    Component.onCompleted: asking = library.folders.length === 0
    // A hidden field that kept the keys would swallow the listener's typing and Space.
    onVisibleChanged: if (!visible) askField.focus = false

    // An empty field does nothing and clears no refusal. A refused path stays in the field, so the
    // line never vanishes as if it had gone in: the library refuses inside addFolder.
    function addTyped() {
        if (askField.text === "")
            return
        problem = ""
        var typed = paths.typedFolder(askField.text)
        if (typed.path === "") {
            problem = typed.problem
            return
        }
        library.addFolder(typed.path)
        if (problem === "")
            askField.text = ""
    }
    function openChooser() {
        if (picker.status !== Loader.Ready || !picker.item.tryOpen()) {
            askCol.pasting = true
            askField.forceActiveFocus()
        }
    }

    // The card takes every press inside it. Its buttons are mouse areas, which hold the press they
    // take: a button that closes the card on a tap handler let that release fall through to the
    // crate under it.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    Connections {
        target: askFolder.picker.item
        ignoreUnknownSignals: true
        function onPicked(path) {
            askFolder.problem = ""
            library.addFolder(path)
        }
        function onNoDialog() {
            askCol.pasting = true
            askField.forceActiveFocus()
        }
    }
    Connections {
        target: library
        function onSaveFailed(message) { if (askFolder.visible) askFolder.problem = message }
        function onFoldersChanged() { askFolder.problem = "" }
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: askFolder.bare ? 640 : 620
        height: Math.min(askCol.height + (askFolder.bare ? 0 : 56), askFolder.height - 40)
        radius: 10
        color: askFolder.bare ? "transparent" : Pal.ink19
        border.color: Pal.ink61
        border.width: askFolder.bare ? 0 : 1

        Column {
            id: askCol
            property bool pasting: false
            anchors.centerIn: parent
            width: askFolder.bare ? card.width : card.width - 56
            spacing: askFolder.bare ? 0 : 18

            Column {
                visible: askFolder.bare
                width: parent.width
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "VELMORA"; textFormat: Text.PlainText
                       color: askFolder.win.parchment; font.family: askFolder.win.display; font.pixelSize: Sz.t40
                       font.letterSpacing: 14 }
                Item { width: 1; height: 12 }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "AUDIO PLAYER FOR THE MUSIC YOU OWN"
                       textFormat: Text.PlainText; color: Pal.gold03; font.family: askFolder.win.body
                       font.pixelSize: Sz.t12; font.letterSpacing: 3 }
                Item { width: 1; height: 22 }
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 64; height: 1; color: Pal.gold03 }
                Item { width: 1; height: 24 }
            }
            Text {
                width: parent.width
                horizontalAlignment: askFolder.bare ? Text.AlignHCenter : Text.AlignLeft
                text: askFolder.bare ? "Where is your music?" : "WHERE IS YOUR MUSIC?"
                textFormat: Text.PlainText
                color: askFolder.win.gold
                font.family: askFolder.win.body
                font.pixelSize: askFolder.bare ? Sz.t22 : Sz.t14
                font.letterSpacing: askFolder.bare ? 0 : 3
            }
            Item { visible: askFolder.bare; width: 1; height: 18 }
            Text {
                visible: askFolder.bare
                width: Math.min(parent.width, 430)
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "One folder is enough to start.\nYou can add more whenever you like."
                textFormat: Text.PlainText
                color: askFolder.win.dim
                font.family: askFolder.win.body
                font.pixelSize: Sz.t15
            }
            Item { visible: askFolder.bare; width: 1; height: 24 }

            Flickable {
                id: folderList
                objectName: "folderList"
                visible: !askFolder.bare
                width: parent.width
                height: Math.min(rows.height, 190)
                contentHeight: rows.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: VeScrollBar {}
                Column {
                    id: rows
                    width: folderList.width - 16
                    spacing: 6
                    Repeater {
                        model: library.folders
                        Rectangle {
                            id: aRow
                            required property string modelData
                            required property int index
                            readonly property string fkey: library.folderKeys[index] || modelData
                            property var info: library.folderInfo(fkey)
                            readonly property int albums: info && info.albums !== undefined ? info.albums : -1
                            readonly property bool here: info && info.connected !== undefined ? info.connected : true
                            objectName: "folderRow"
                            width: rows.width
                            height: 44
                            radius: 6
                            color: Pal.ink14
                            border.color: Pal.ink56
                            Connections {
                                target: library
                                function onScanningChanged() { aRow.info = library.folderInfo(aRow.fkey) }
                            }
                            onFkeyChanged: info = library.folderInfo(fkey)
                            Text {
                                objectName: "folderPath"
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: count.x - 10 - x
                                text: aRow.modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                color: askFolder.win.parchment
                                font.family: askFolder.win.mono
                                font.pixelSize: Sz.t12
                            }
                            Text {
                                id: count
                                objectName: "folderCount"
                                anchors.right: remove.left
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                readonly property bool strong: !aRow.here || aRow.albums >= 1
                                text: !aRow.here ? "not connected"
                                      : aRow.albums === 1 ? "1 record"
                                      : aRow.albums > 1 ? aRow.albums + " records"
                                      : library.scanning ? "reading…" : "nothing here yet"
                                textFormat: Text.PlainText
                                color: strong ? askFolder.win.gold : Pal.gold03
                                font.family: askFolder.win.body
                                font.pixelSize: Sz.t12
                            }
                            Rectangle {
                                id: remove
                                objectName: "folderRemove"
                                // The row's key as a value of its own: a change of the list rebuilds every row.
                                property string mine: aRow.fkey
                                width: 26; height: 26; radius: 13
                                anchors.right: parent.right
                                anchors.rightMargin: 9
                                anchors.verticalCenter: parent.verticalCenter
                                color: "transparent"
                                border.color: removeHover.hovered ? askFolder.win.gold : Pal.ink61
                                HoverHandler { id: removeHover; cursorShape: Qt.PointingHandCursor }
                                MouseArea { anchors.fill: parent; onClicked: library.removeFolder(remove.mine) }
                                Text { anchors.centerIn: parent; text: "×"; textFormat: Text.PlainText
                                       color: removeHover.hovered ? askFolder.win.gold : askFolder.win.dim
                                       font.pixelSize: Sz.t15 }
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "askProblem"
                visible: askFolder.problem !== ""
                width: parent.width
                wrapMode: Text.WordWrap
                text: askFolder.problem
                textFormat: Text.PlainText
                color: Pal.red19
                font.family: askFolder.win.body
                font.pixelSize: Sz.t12
            }

            Row {
                id: askPaste
                visible: !askFolder.bare || askCol.pasting
                width: parent.width
                spacing: 8
                TextField {
                    id: askField
                    objectName: "askField"
                    width: parent.width - 86
                    placeholderText: "…or paste a folder path here"
                    placeholderTextColor: askFolder.win.dim
                    color: askFolder.win.parchment
                    font.family: askFolder.win.mono
                    font.pixelSize: Sz.t13
                    background: Rectangle { radius: 6; color: Pal.grey02; border.color: Pal.ink56 }
                    onAccepted: askFolder.addTyped()
                    VeFieldMenu { field: askField }
                }
                Rectangle {
                    objectName: "addButton"
                    width: 74
                    height: askField.height
                    radius: 19
                    readonly property bool live: askField.text !== ""
                    color: live ? askFolder.win.gold : "transparent"
                    border.color: live ? askFolder.win.gold : Pal.ink61
                    Text { anchors.centerIn: parent; text: "Add"; textFormat: Text.PlainText
                           color: parent.live ? Pal.ink17 : askFolder.win.dim
                           font.family: askFolder.win.body; font.pixelSize: Sz.t14 }
                    MouseArea { anchors.fill: parent; onClicked: askFolder.addTyped() }
                }
            }
            Item { visible: askFolder.bare; width: 1; height: 6 }

            Item {
                width: parent.width
                height: mainButton.height
                Rectangle {
                    id: mainButton
                    objectName: "chooseFolder"
                    width: 210
                    height: askFolder.bare ? 46 : 38
                    radius: height / 2
                    x: askFolder.bare ? (parent.width - width) / 2 : 0
                    color: askFolder.bare || mainHover.hovered ? askFolder.win.gold : "transparent"
                    border.color: mainHover.hovered ? askFolder.win.gold : Pal.ink61
                    border.width: askFolder.bare ? 0 : 1
                    HoverHandler { id: mainHover; cursorShape: Qt.PointingHandCursor }
                    MouseArea { anchors.fill: parent; onClicked: askFolder.openChooser() }
                    Text {
                        anchors.centerIn: parent
                        text: askFolder.bare ? "Choose a folder" : "+  Add another folder"
                        textFormat: Text.PlainText
                        color: askFolder.bare || mainHover.hovered ? Pal.ink17 : askFolder.win.parchment
                        font.family: askFolder.win.body
                        font.pixelSize: askFolder.bare ? Sz.t17 : Sz.t15
                    }
                }
                Rectangle {
                    objectName: "thatsAll"
                    visible: !askFolder.bare
                    anchors.right: parent.right
                    width: 150; height: 38; radius: 19
                    color: askFolder.win.gold
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: askFolder.asking = false
                    }
                    Text { anchors.centerIn: parent; text: "That’s all"; textFormat: Text.PlainText; color: Pal.ink17
                           font.family: askFolder.win.body; font.pixelSize: Sz.t15 }
                }
            }
            Item { visible: askFolder.bare; width: 1; height: 16 }

            Text {
                objectName: "pasteLink"
                visible: askFolder.bare && !askCol.pasting
                anchors.horizontalCenter: parent.horizontalCenter
                text: "or paste a path"
                textFormat: Text.PlainText
                color: linkHover.hovered ? askFolder.win.parchment : askFolder.win.dim
                font.underline: linkHover.hovered
                font.family: askFolder.win.body
                font.pixelSize: Sz.t13
                HoverHandler { id: linkHover; cursorShape: Qt.PointingHandCursor }
                MouseArea { anchors.fill: parent; onClicked: { askCol.pasting = true; askField.forceActiveFocus() } }
            }
            Item { visible: askFolder.bare; width: 1; height: 26 }

            Text {
                objectName: "statement"
                width: askFolder.bare ? Math.min(470, parent.width) : parent.width
                x: askFolder.bare ? (parent.width - width) / 2 : 0
                horizontalAlignment: askFolder.bare ? Text.AlignHCenter : Text.AlignLeft
                wrapMode: Text.WordWrap
                text: "Your library stays where it is. Nothing is uploaded, nothing is renamed, not one file is touched. "
                      + "Velmora asks the internet for three things only: sleeves, artist photographs, and its own album database."
                      + (askFolder.win.albumDbSize ? " That database is " + askFolder.win.albumDbSize + ", and it arrives once." : "")
                textFormat: Text.PlainText
                color: Pal.gold03
                font.family: askFolder.win.body
                font.pixelSize: Sz.t12
                font.italic: true
            }
        }
    }
}
