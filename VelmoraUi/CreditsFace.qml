import QtQuick
import Qt5Compat.GraphicalEffects

// One person on the record: a round portrait (the photograph, or the record's blurred sleeve with
// a sign of the role), the name, the role, and how many other records of the library have them.
Column {
    id: cell
    required property var box
    required property var modelData
    readonly property var who: modelData || ({})
    readonly property int also: Number(who.alsoHere || 0)
    readonly property string face: who.face ? String(who.face) : ""
    readonly property bool pressable: also > 0 || who.hasPhoto === true
    objectName: "person"
    width: 86
    spacing: 7

    Item {
        width: 86
        height: 86
        Rectangle { id: circleMask; anchors.fill: parent; radius: width / 2; visible: false; layer.enabled: true }
        Item {
            id: faceContent
            anchors.fill: parent
            visible: false
            layer.enabled: true
            Rectangle { anchors.fill: parent; color: Pal.ink20 }
            Image {
                objectName: "personPhoto"
                anchors.fill: parent
                visible: cell.face !== ""
                source: cell.face
                sourceSize: Qt.size(172, 172)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: true
            }
            Item {
                anchors.fill: parent
                visible: cell.face === ""
                Image {
                    id: sleeve
                    anchors.fill: parent
                    visible: false
                    source: cell.face === "" && cell.box.window.album ? (cell.box.window.album.cover || "") : ""
                    sourceSize: Qt.size(172, 172)
                    fillMode: Image.PreserveAspectCrop
                    // A wide sleeve shows its right-hand part.
                    horizontalAlignment: status === Image.Ready && implicitWidth >= 1.5 * implicitHeight
                                         ? Image.AlignRight : Image.AlignHCenter
                    asynchronous: true
                }
                FastBlur { anchors.fill: parent; source: sleeve; radius: 42 }
                Rectangle { anchors.fill: parent; color: Pal.grey01; opacity: 0.4 }
                Text {
                    objectName: "personSymbol"
                    anchors.centerIn: parent
                    text: cell.box.symbolFor(cell.who.role)
                    textFormat: Text.PlainText
                    opacity: 0.85
                    font.family: cell.box.emojiFamily
                    font.pixelSize: Sz.t26
                }
            }
        }
        OpacityMask { anchors.fill: parent; source: faceContent; maskSource: circleMask }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: cell.also > 0 ? 2 : 0
            border.color: Qt.rgba(0.94, 0.78, 0.45, 0.5)
        }
        Item {
            objectName: "personPress"
            anchors.fill: parent
            enabled: cell.pressable
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: cell.box.press(cell.who) }
        }
    }
    Text {
        objectName: "personName"
        width: 86
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
        text: String(cell.who.name || "")
        textFormat: Text.PlainText
        color: cell.also > 0 ? cell.box.window.parchment : cell.box.window.dim
        font.family: cell.box.window.body
        font.pixelSize: Sz.t12
    }
    Text {
        objectName: "personRole"
        width: 86
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        text: String(cell.who.role || "")
        textFormat: Text.PlainText
        color: Pal.gold03
        font.family: cell.box.window.body
        font.pixelSize: Sz.t11
    }
    Text {
        objectName: "personMore"
        visible: cell.box.countsReady && cell.also > 0
        width: 86
        horizontalAlignment: Text.AlignHCenter
        text: cell.also + " more"
        textFormat: Text.PlainText
        color: cell.box.window.gold
        font.family: cell.box.window.body
        font.pixelSize: Sz.t10
        // The count reads as a link: it opens the same drawer as the portrait.
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: cell.box.press(cell.who) }
    }
}
