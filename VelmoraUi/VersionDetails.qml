import QtQuick
import QtQuick.Controls

// A version in words that can be selected and copied, each folder that holds it with its own
// play button, and the way to take a folder out of the versions.
Column {
    id: det
    required property var window
    required property var versionsInfo
    required property var row
    readonly property var r: row.r
    spacing: 4

    TextEdit {
        objectName: "detText"
        width: parent.width
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        text: det.versionsInfo.rowDetailsText(det.r)
        textFormat: TextEdit.PlainText
        color: det.window.dim
        selectionColor: Pal.gold23
        selectedTextColor: det.window.parchment
        font.family: det.window.body
        font.pixelSize: Sz.t14
    }
    Repeater {
        model: det.row.paths
        delegate: Row {
            id: place
            objectName: "detPlace"
            required property var modelData
            required property int index
            readonly property string folder: String(modelData)
            readonly property bool own: folder === det.window.npPath
            spacing: 8
            Rectangle {
                objectName: "detPlay"
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                radius: 10
                color: pHover.hovered ? det.window.gold : Pal.ink33
                Text {
                    anchors.centerIn: parent
                    text: "▶"
                    textFormat: Text.PlainText
                    color: pHover.hovered ? Pal.ink17 : det.window.gold
                    font.pixelSize: Sz.t9
                }
                HoverHandler { id: pHover; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: {
                        if (place.index === 0)
                            det.versionsInfo.openVersion(place.folder, true, det.r)
                        else
                            det.versionsInfo.openVersion(place.folder, true)
                    }
                }
            }
            TextEdit {
                objectName: "detFolder"
                width: det.width - 120
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                text: (place.index > 0 ? (det.r.sameBy === "copy" ? "same files · " : "same sound · ") : "")
                      + (place.own ? "this album · " : "") + det.window.folderDisplay(place.folder)
                textFormat: TextEdit.PlainText
                color: det.window.dim
                selectionColor: Pal.gold23
                selectedTextColor: det.window.parchment
                font.family: det.window.mono
                font.pixelSize: Sz.t11
            }
            Text {
                objectName: "detOpenLink"
                visible: !place.own
                anchors.verticalCenter: parent.verticalCenter
                text: "open ›"
                textFormat: Text.PlainText
                color: oHover.hovered ? det.window.parchment : det.window.gold
                font.family: det.window.body
                font.pixelSize: Sz.t13
                HoverHandler { id: oHover; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    onTapped: det.versionsInfo.openVersion(place.folder, false)
                }
            }
        }
    }
    Text {
        objectName: "detNotVersion"
        readonly property string tip: "Take this folder out of the versions of this album. The others stay together"
        visible: det.versionsInfo.count > 1 && !det.row.sub && det.versionsInfo.firstRowOf(det.r)
        text: "Not a version, different songs ›"
        textFormat: Text.PlainText
        color: nHover.hovered ? det.window.gold : det.window.dim
        font.family: det.window.body
        font.pixelSize: Sz.t13
        HoverHandler { id: nHover; cursorShape: Qt.PointingHandCursor }
        TapHandler {
            onTapped: library.setNotAVersion(String(det.r.dir || ""), true)
        }
        ToolTip.visible: nHover.hovered
        ToolTip.text: tip
    }
}
