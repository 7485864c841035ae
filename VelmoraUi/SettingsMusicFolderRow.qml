import QtQuick
import "musicwords.js" as Words

// One music folder of the settings screen: where it is, how many records it holds, its drive,
// what became of its records after a move, and the ways to find it again or let it go.
Rectangle {
    id: row
    required property var window
    required property var view
    // The group, which asks the questions: a question's action must outlive the row.
    required property var owner
    required property string modelData
    required property int index

    readonly property string fkey: library.folderKeys[index] || modelData
    // Counts change only when a look starts or ends, so that is when the row asks again.
    readonly property var info: { library.scanning; return library.folderInfo(fkey) }
    readonly property int albums: info && info.albums !== undefined ? info.albums : -1
    readonly property bool here: info ? info.connected !== false : true
    readonly property string leaf: modelData === "" ? modelData : (paths.leaf(modelData) || modelData)
    readonly property string disk: info && info.disk ? info.disk : ""
    readonly property string held: info && info.held ? info.held : ""
    readonly property string movedFrom: info && info.movedFrom ? info.movedFrom : ""
    readonly property bool canFind: !here && view.nativePicker

    objectName: "folderRow-" + index
    width: parent ? parent.width : 0
    height: held !== "" || movedFrom !== "" ? 84 : 58
    radius: 6
    color: Pal.ink14
    border.width: 1
    border.color: Pal.ink56

    function findIt() {
        view.relocating = fkey
        if (!view.folderPickerLoader.item.tryOpen())
            view.relocating = ""
    }

    Column {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: (row.canFind ? findLink.x : removeBtn.x) - 12 - x
        spacing: 3
        Text {
            objectName: "folderPath"
            width: parent.width
            text: Words.oneLine(row.modelData)
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: row.here ? row.window.parchment : row.window.dim
            font.family: row.window.mono
            font.pixelSize: Sz.t13
        }
        Text {
            objectName: "folderDetail"
            width: parent.width
            text: Words.detailLine(row.here, row.albums, row.disk)
            visible: text !== ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: row.here ? row.window.dim : row.window.gold
            font.family: row.window.body
            font.pixelSize: Sz.t12
        }
        Row {
            objectName: "moveLine"
            visible: row.held !== "" || row.movedFrom !== ""
            spacing: 12
            Text {
                objectName: "moveNote"
                text: row.held !== ""
                      ? row.held.split("/")[0] + " of " + row.held.split("/")[1] + " records were not found in the new place."
                      : "Moved from " + Words.oneLine(row.movedFrom) + "."
                textFormat: Text.PlainText
                color: row.window.gold
                font.family: row.window.body
                font.pixelSize: Sz.t12
            }
            Repeater {
                model: row.held !== "" ? ["Keep them", "Remove them"] : (row.movedFrom !== "" ? ["Undo"] : [])
                Text {
                    id: moveLink
                    required property string modelData
                    objectName: "moveLink-" + modelData
                    text: modelData
                    textFormat: Text.PlainText
                    font.underline: true
                    color: moveHov.hovered ? row.window.parchment : row.window.gold
                    font.family: row.window.body
                    font.pixelSize: Sz.t12
                    HoverHandler { id: moveHov; cursorShape: Qt.PointingHandCursor }
                    TapHandler {
                        onTapped: {
                            if (moveLink.modelData === "Keep them")
                                library.answerMoved(row.fkey, false)
                            else if (moveLink.modelData === "Remove them")
                                row.owner.askRemoveHeld(row.fkey, row.held.split("/")[0])
                            else
                                library.undoMove(row.fkey)
                        }
                    }
                }
            }
        }
    }

    Text {
        id: findLink
        objectName: "findLink"
        visible: row.canFind
        anchors.right: removeBtn.left
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: "Moved? Find it\u2026"
        textFormat: Text.PlainText
        color: findHov.hovered ? row.window.parchment : row.window.gold
        font.family: row.window.body
        font.pixelSize: Sz.t12
        HoverHandler { id: findHov; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: row.findIt() }
    }

    Rectangle {
        id: removeBtn
        objectName: "removeFolder"
        x: parent.width - 12 - width
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        radius: 15
        color: "transparent"
        border.width: 1
        border.color: Pal.ink61
        Text {
            anchors.centerIn: parent
            text: "\u00d7"
            textFormat: Text.PlainText
            color: row.window.dim
            font.pixelSize: Sz.t18
        }
        TapHandler { onTapped: row.owner.askRemove(row.fkey, row.leaf, row.albums) }
    }
}
