import QtQuick

// The basement of the tracklist: the folder the record lives in, quiet until the pointer is on it;
// a click opens it, a right click offers to copy its full path or open it.
Column {
    id: folder
    required property var window
    readonly property string path: window.album && window.album.path ? String(window.album.path) : ""
    visible: path !== ""

    Item { width: 1; height: 16 }
    Rectangle {
        width: parent.width
        height: 1
        color: Pal.ink28
    }
    Item { width: 1; height: 12 }
    Row {
        width: parent.width
        spacing: 10
        Text {
            text: "FOLDER"
            textFormat: Text.PlainText
            topPadding: 2
            color: Pal.gold27
            font.family: folder.window.mono
            font.pixelSize: Sz.t10
            font.letterSpacing: 2.5
        }
        // Plain text under one MouseArea for both buttons: a selectable text would take the right
        // press and the menu would never open.
        Text {
            id: folderPath
            objectName: "folderPath"
            width: parent.width - 70
            text: folder.window.folderDisplay(folder.path)
            textFormat: Text.PlainText
            // Between the words and the folders' names; a name wider than the line alone is cut.
            wrapMode: Text.Wrap
            color: folderArea.containsMouse ? folder.window.gold : Pal.gold27
            font.family: folder.window.mono
            font.pixelSize: Sz.t11
            MouseArea {
                id: folderArea
                objectName: "folderArea"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: function(mouse) {
                    if (mouse.button === Qt.RightButton)
                        folderMenu.popup()
                    else
                        folder.window.openFolder(folder.path)
                }
            }
            VeMenu {
                id: folderMenu
                objectName: "folderMenu"
                VeMenuItem {
                    text: "Copy path"
                    onTriggered: folder.window.copyToClipboard(paths.full(folder.path))
                }
                VeMenuItem {
                    text: "Open folder"
                    onTriggered: folder.window.openFolder(folder.path)
                }
            }
        }
    }
}
