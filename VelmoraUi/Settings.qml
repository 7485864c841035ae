import QtQuick
import QtQuick.Controls

// The settings screen as far as this build has settings: the music folders and the sound output.
// The other groups (general, playback, remote, album database) come with their own work.
Item {
    id: page
    required property var window
    objectName: "settingsView"
    property string group: "folders"
    property string problem: ""
    property bool pasting: false

    function startAddFolder() {
        openGroup("folders")
        if (picker.status !== Loader.Ready || !picker.item.tryOpen()) {
            pasting = true
            pathField.forceActiveFocus()
        }
    }
    function openGroup(name) {
        if (name === "folders" || name === "sound")
            group = name
    }
    function addTyped() {
        var typed = paths.typedFolder(pathField.text)
        problem = typed.problem
        if (typed.path === "")
            return
        library.addFolder(typed.path)
        if (problem === "")
            pathField.text = ""
    }

    Loader { id: picker; source: "FolderPicker.qml" }
    Connections {
        target: picker.item
        ignoreUnknownSignals: true
        function onPicked(path) { page.problem = ""; library.addFolder(path) }
        function onNoDialog() { page.pasting = true; pathField.forceActiveFocus() }
    }
    Connections {
        target: library
        function onSaveFailed(message) { page.problem = message }
        function onFoldersChanged() { page.problem = "" }
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 40
        contentHeight: col.height
        clip: true
        ScrollBar.vertical: VeScrollBar {}
        Column {
            id: col
            width: parent.width - 16
            spacing: 16

            Row {
                spacing: 24
                Repeater {
                    model: [{ id: "folders", label: "Music folders" }, { id: "sound", label: "Sound" }]
                    Text {
                        required property var modelData
                        text: modelData.label
                        textFormat: Text.PlainText
                        color: page.group === modelData.id ? page.window.gold : page.window.dim
                        font.family: page.window.body
                        font.pixelSize: Sz.t18
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: page.group = parent.modelData.id }
                    }
                }
            }

            Column {
                visible: page.group === "folders"
                width: parent.width
                spacing: 8
                Repeater {
                    model: library.folders
                    Rectangle {
                        id: row
                        required property string modelData
                        required property int index
                        readonly property string fkey: library.folderKeys[index] || modelData
                        width: parent.width
                        height: 44
                        radius: 6
                        color: Pal.ink17
                        border.color: Pal.ink56
                        Text {
                            x: 12
                            width: parent.width - 60
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            color: page.window.parchment
                            font.family: page.window.mono
                            font.pixelSize: Sz.t13
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: "×"
                            textFormat: Text.PlainText
                            color: page.window.dim
                            font.pixelSize: Sz.t18
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            TapHandler { onTapped: library.removeFolder(row.fkey) }
                        }
                    }
                }
                Text {
                    visible: page.problem !== ""
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: page.problem
                    textFormat: Text.PlainText
                    color: Pal.red19
                    font.family: page.window.body
                    font.pixelSize: Sz.t12
                }
                Row {
                    spacing: 8
                    visible: page.pasting
                    width: parent.width
                    TextField {
                        id: pathField
                        objectName: "settingsPath"
                        width: parent.width - 86
                        placeholderText: "…or paste a folder path here"
                        placeholderTextColor: page.window.dim
                        color: page.window.parchment
                        font.family: page.window.mono
                        font.pixelSize: Sz.t13
                        background: Rectangle { radius: 6; color: Pal.grey02; border.color: Pal.ink56 }
                        onAccepted: page.addTyped()
                        VeFieldMenu { field: pathField }
                    }
                }
                Rectangle {
                    width: addLabel.implicitWidth + 40
                    height: 38
                    radius: 19
                    color: addHover.hovered ? page.window.gold : "transparent"
                    border.color: addHover.hovered ? page.window.gold : Pal.ink61
                    HoverHandler { id: addHover; cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: page.startAddFolder() }
                    Text {
                        id: addLabel
                        anchors.centerIn: parent
                        text: "+  Add a music folder"
                        textFormat: Text.PlainText
                        color: addHover.hovered ? Pal.ink17 : page.window.parchment
                        font.family: page.window.body
                        font.pixelSize: Sz.t15
                    }
                }
            }

            Column {
                visible: page.group === "sound"
                width: Math.min(parent.width, 520)
                spacing: 12
                Text {
                    text: "Output"
                    textFormat: Text.PlainText
                    color: page.window.dim
                    font.family: page.window.body
                    font.pixelSize: Sz.t13
                }
                OutputPicker { window: page.window }
                // The box's own text places its square at the start; without one the style centres
                // the square over the label.
                CheckBox {
                    id: showAll
                    objectName: "showAllOutputs"
                    text: "List every output, not only the useful ones"
                    checked: page.window.showAllOutputs
                    onToggled: page.window.showAllOutputs = checked
                    contentItem: Text {
                        leftPadding: showAll.indicator.width + 8
                        text: showAll.text
                        textFormat: Text.PlainText
                        color: page.window.parchment
                        font.family: page.window.body
                        font.pixelSize: Sz.t14
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }

            // The page's foot: this copy's version, whether a newer one is out, and problem reports.
            Column {
                objectName: "settingsFoot"
                width: Math.min(parent.width, 520)
                spacing: 10
                topPadding: 24
                Rectangle { width: parent.width; height: 1; color: Pal.ink40 }
                Text {
                    objectName: "versionLine"
                    text: "Velmora " + appVersion
                    textFormat: Text.PlainText
                    color: page.window.dim
                    font.family: page.window.body
                    font.pixelSize: Sz.t13
                }
                AppUpdateLine {
                    objectName: "appUpdateLine"
                    window: page.window
                    width: parent.width
                }
                Text {
                    objectName: "reportLink"
                    text: "Send a problem report…"
                    textFormat: Text.PlainText
                    color: reportHover.hovered ? page.window.parchment : page.window.gold
                    font.family: page.window.body
                    font.pixelSize: Sz.t13
                    HoverHandler { id: reportHover; cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: page.window.openReport() }
                }
            }
        }
    }
}
