import QtQuick
import "pathtext.js" as PathText

// One music folder on the simple page: its path, and its drive and count or that it is away.
Item {
    id: row
    required property var window
    required property string modelData
    required property int index

    // Two folders at the same place on different drives differ only by their keys.
    readonly property string fkey: {
        var keys = library.folderKeys || []
        return index < keys.length && keys[index] ? keys[index] : modelData
    }
    // Asked again when a look starts and when it ends, so a count catches up; never on a timer.
    readonly property var info: {
        library.scanning
        return library.folderInfo(fkey)
    }
    readonly property int albums: info && info.albums !== undefined ? Number(info.albums) : -1
    readonly property bool here: !info || info.connected === undefined || !!info.connected
    readonly property string status: {
        var parts = []
        if (info && info.disk)
            parts.push(String(info.disk))
        if (!here)
            parts.push("not connected")
        else if (albums > 0)
            parts.push(window.groupNum(albums) + (albums === 1 ? " record" : " records"))
        return parts.join(" · ")
    }

    height: 34

    Text {
        objectName: "fPath"
        anchors.left: parent.left
        anchors.right: fCount.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideLeft // the end of a path is the part people recognise
        // One line whatever the name holds: a line break in it shows as a mark, not a second line.
        text: PathText.oneLine(row.modelData)
        textFormat: Text.PlainText
        color: row.here ? row.window.parchment : row.window.dim
        font.family: row.window.body
        font.pixelSize: Sz.t15
    }
    Text {
        id: fCount
        objectName: "fCount"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.status
        textFormat: Text.PlainText
        color: row.here ? row.window.dim : row.window.gold
        font.family: row.window.body
        font.pixelSize: Sz.t13
    }
}
