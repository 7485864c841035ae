import QtQuick

// How a version relates to the reference, in a few coloured words with their explanation.
Column {
    id: rel
    required property var versionsInfo
    required property var window
    property var r: ({})
    property bool firstSongOnly: false
    readonly property var entries: versionsInfo.relOf(r)
    spacing: 1

    Repeater {
        model: rel.entries
        delegate: Column {
            id: entry
            required property var modelData
            required property int index
            width: rel.width
            spacing: 1
            Item {
                width: parent.width
                height: label.implicitHeight
                Rectangle {
                    objectName: "relMark"
                    visible: entry.index === 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: rel.versionsInfo.relColor(entry.modelData.kind, true)
                }
                Text {
                    id: label
                    objectName: "relLabel"
                    x: entry.index === 0 ? 15 : 0
                    width: rel.width - 15
                    wrapMode: Text.WordWrap
                    text: String(entry.modelData.label || "")
                    textFormat: Text.PlainText
                    color: entry.index === 0 ? rel.versionsInfo.relColor(entry.modelData.kind, false) : rel.window.dim
                    font.family: rel.window.body
                    font.pixelSize: entry.index === 0 ? Sz.t14 : Sz.t13
                }
            }
            Text {
                objectName: "relDetail"
                visible: !!entry.modelData.detail
                x: 15
                width: rel.width - 15
                wrapMode: Text.WordWrap
                text: String(entry.modelData.detail || "")
                textFormat: Text.PlainText
                color: rel.window.dim
                font.family: rel.window.body
                font.pixelSize: Sz.t12
            }
        }
    }
    Text {
        objectName: "relFirstSong"
        visible: rel.firstSongOnly
        x: 15
        width: rel.width - 15
        wrapMode: Text.WordWrap
        text: "numbers from the first song"
        textFormat: Text.PlainText
        color: Pal.gold23
        font.family: rel.window.body
        font.pixelSize: Sz.t12
        font.italic: true
    }
}
