import QtQuick
import "pathtext.js" as PathText

// One disk the pictures could move to: its name and mount point, its free room, and whether the
// pictures are here now or would not fit. Only another disk with room takes a tap.
Rectangle {
    id: row
    required property var window
    required property var view
    required property var modelData
    objectName: "volRow"

    readonly property bool current: !!modelData.current
    readonly property bool enough: !!modelData.enough
    readonly property string name: PathText.oneLine(modelData.name)
    readonly property string root: PathText.oneLine(modelData.root)
    readonly property string statusText: (modelData.freeText || "")
                                         + (current ? " free · here now" : enough ? " free" : " free · not enough")
    height: 52
    radius: 6
    border.width: 1
    color: hover.hovered && !current ? Pal.ink24 : "transparent"
    border.color: current ? Pal.ink61 : hover.hovered ? window.gold : Pal.ink56
    opacity: enough || current ? 1.0 : 0.45

    Row {
        id: inner
        x: 14
        width: row.width - 28
        height: row.height
        spacing: 12
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: inner.width - 220
            spacing: 2
            Text {
                objectName: "volName"
                width: parent.width
                text: row.name !== "" ? row.name : row.root
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.window.parchment
                font.family: row.window.body
                font.pixelSize: Sz.t14
            }
            Text {
                objectName: "volRoot"
                visible: row.name !== "" && row.name !== row.root
                width: parent.width
                text: row.root
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: Pal.gold06
                font.family: row.window.mono
                font.pixelSize: Sz.t11
            }
        }
        Text {
            objectName: "volFree"
            anchors.verticalCenter: parent.verticalCenter
            width: 190
            horizontalAlignment: Text.AlignRight
            text: row.statusText
            textFormat: Text.PlainText
            elide: Text.ElideLeft
            color: row.current ? row.window.gold : row.window.dim
            font.family: row.window.body
            font.pixelSize: Sz.t13
        }
    }
    HoverHandler { id: hover; cursorShape: row.current ? Qt.ArrowCursor : Qt.PointingHandCursor }
    TapHandler {
        onTapped: {
            if (row.current || !row.enough)
                return
            row.view.cacheTarget = row.modelData.target || ""
            row.view.cacheError = ""
        }
    }
}
