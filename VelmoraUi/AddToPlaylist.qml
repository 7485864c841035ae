import QtQuick
import QtQuick.Controls

// Adds tracks to a playlist, existing or new.
FocusScope {
    id: addOv
    required property var window
    objectName: "addOv"
    anchors.fill: parent
    visible: false
    property var pending: []
    property bool naming: false

    function openFor(tracks) {
        pending = tracks
        naming = false
        addNameF.text = ""
        visible = true
        forceActiveFocus()
    }
    function hide() { visible = false }
    onVisibleChanged: if (!visible) focus = false

    Keys.onEscapePressed: hide()

    Rectangle {
        anchors.fill: parent
        color: Pal.veil07
        MouseArea { anchors.fill: parent; onClicked: addOv.hide() }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 300
        height: col.height
        color: Pal.ink17
        border.color: Pal.ink56
        border.width: 1
        radius: 10
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        Column {
            id: col
            width: parent.width
            Text {
                leftPadding: 18; topPadding: 15; bottomPadding: 9
                text: "ADD TO PLAYLIST"
                textFormat: Text.PlainText
                color: addOv.window.gold
                font.family: addOv.window.body
                font.pixelSize: Sz.t12
                font.letterSpacing: 2
            }
            Repeater {
                model: library.playlists
                Rectangle {
                    id: row
                    required property var modelData
                    objectName: "playlist-" + modelData.name
                    width: col.width
                    height: 38
                    color: hover.containsMouse ? Pal.ink29 : "transparent"
                    // A mouse area, not a tap handler: the tap must not also reach what lies under the card.
                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            // Adding rebuilds these rows, this one too: everything is taken first.
                            var ov = addOv
                            var name = row.modelData.name
                            library.addToPlaylist(name, ov.pending)
                            ov.hide()
                        }
                    }
                    Text {
                        x: 18
                        width: parent.width - 70
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: addOv.window.parchment
                        font.family: addOv.window.body
                        font.pixelSize: Sz.t15
                    }
                    Text {
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: String(row.modelData.tracks ? row.modelData.tracks.length : 0)
                        textFormat: Text.PlainText
                        color: Pal.gold15
                        font.family: addOv.window.mono
                        font.pixelSize: Sz.t11
                    }
                }
            }
            Rectangle { width: col.width; height: 1; color: Pal.ink40 }
            Text {
                objectName: "newPlaylist"
                visible: !addOv.naming
                leftPadding: 18; topPadding: 11; bottomPadding: 13
                text: "+ New playlist…"
                textFormat: Text.PlainText
                color: addOv.window.gold
                font.family: addOv.window.body
                font.pixelSize: Sz.t15
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        addOv.naming = true
                        addNameF.forceActiveFocus()
                    }
                }
            }
            Item {
                visible: addOv.naming
                width: col.width
                height: addNameF.height + 22
                TextField {
                    id: addNameF
                    objectName: "addNameF"
                    x: 14
                    y: 9
                    width: parent.width - 28
                    placeholderText: "Name…"
                    placeholderTextColor: Pal.gold15
                    color: addOv.window.parchment
                    font.family: addOv.window.body
                    font.pixelSize: Sz.t15
                    background: Rectangle { color: Pal.ink04; radius: 5; border.color: addOv.window.gold; border.width: 1 }
                    onAccepted: {
                        var name = text.trim()
                        if (name !== "") {
                            library.createPlaylist(name)
                            library.addToPlaylist(name, addOv.pending)
                        }
                        addOv.hide()
                    }
                    Keys.onEscapePressed: addOv.hide()
                    VeFieldMenu { field: addNameF }
                }
            }
        }
    }
}
