import QtQuick
import QtQuick.Controls

// The music folders group of the settings screen: the folders, a typed path and the way to add one.
Column {
    id: group
    required property var window
    required property var view
    property string problem: ""
    property bool pasting: false
    objectName: "musicGroup"
    visible: view.group === "music"
    spacing: 8

    // Shows the field for typing a folder path, with the keys in it.
    function beginAddByHand() {
        pasting = true
        pathField.forceActiveFocus()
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

    Connections {
        target: library
        function onSaveFailed(message) { group.problem = message }
        function onFoldersChanged() { group.problem = "" }
    }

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
                color: group.window.parchment
                font.family: group.window.mono
                font.pixelSize: Sz.t13
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "×"
                textFormat: Text.PlainText
                color: group.window.dim
                font.pixelSize: Sz.t18
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: library.removeFolder(row.fkey) }
            }
        }
    }
    Text {
        visible: group.problem !== ""
        width: parent.width
        wrapMode: Text.WordWrap
        text: group.problem
        textFormat: Text.PlainText
        color: Pal.red19
        font.family: group.window.body
        font.pixelSize: Sz.t12
    }
    Row {
        spacing: 8
        visible: group.pasting
        width: parent.width
        TextField {
            id: pathField
            objectName: "settingsPath"
            width: parent.width - 86
            placeholderText: "…or paste a folder path here"
            placeholderTextColor: group.window.dim
            color: group.window.parchment
            font.family: group.window.mono
            font.pixelSize: Sz.t13
            background: Rectangle { radius: 6; color: Pal.grey02; border.color: Pal.ink56 }
            onAccepted: group.addTyped()
            VeFieldMenu { field: pathField }
        }
    }
    Rectangle {
        width: addLabel.implicitWidth + 40
        height: 38
        radius: 19
        color: addHover.hovered ? group.window.gold : "transparent"
        border.color: addHover.hovered ? group.window.gold : Pal.ink61
        HoverHandler { id: addHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: view.startAddFolder() }
        Text {
            id: addLabel
            anchors.centerIn: parent
            text: "+  Add a music folder"
            textFormat: Text.PlainText
            color: addHover.hovered ? Pal.ink17 : group.window.parchment
            font.family: group.window.body
            font.pixelSize: Sz.t15
        }
    }
}
