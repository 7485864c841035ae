import QtQuick

// Under a pressed portrait: the other records of the library that person is on, closed by the
// credit line of the person's photograph.
Column {
    id: drawer
    required property var box
    spacing: 10

    Item { width: 1; height: 2 }
    Text {
        objectName: "alsoHeading"
        visible: drawer.box.personAlbums.length > 0
        text: drawer.box.personName + " is also on"
        textFormat: Text.PlainText
        color: Pal.gold03
        font.family: drawer.box.window.body
        font.pixelSize: Sz.t12
        font.italic: true
    }
    Flow {
        id: alsoFlow
        objectName: "alsoFlow"
        width: drawer.width
        spacing: 14
        // A fixed size that only a very narrow window makes smaller.
        readonly property int coverSize: Math.round(Math.max(64, Math.min(156, width)))
        Repeater {
            model: drawer.box.personAlbums
            Column {
                id: entry
                required property var modelData
                objectName: "alsoCover"
                width: alsoFlow.coverSize
                spacing: 6
                Rectangle {
                    width: alsoFlow.coverSize
                    height: alsoFlow.coverSize
                    radius: 7
                    color: Pal.ink38
                    clip: true
                    // A record without a picture gets its names drawn in type, as on its own page.
                    TypeSleeve {
                        objectName: "alsoDrawn"
                        anchors.fill: parent
                        visible: alsoPicture.status !== Image.Ready
                        window: drawer.box.window
                        record: entry.modelData
                        inset: 14
                        textBottom: 12
                    }
                    Image {
                        id: alsoPicture
                        objectName: "alsoPicture"
                        anchors.fill: parent
                        source: entry.modelData.cover || ""
                        sourceSize: Qt.size(320, 320)
                        fillMode: Image.PreserveAspectCrop
                        horizontalAlignment: status === Image.Ready && implicitWidth >= 1.5 * implicitHeight
                                             ? Image.AlignRight : Image.AlignHCenter
                        asynchronous: true
                        cache: true
                        onStatusChanged: if (status === Image.Error && typeof coverRepair !== "undefined" && coverRepair)
                                             coverRepair.coverUnreadable(String(source))
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: drawer.box.openCover(entry.modelData) }
                }
                Text {
                    width: alsoFlow.coverSize
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: entry.modelData.title || ""
                    textFormat: Text.PlainText
                    color: drawer.box.window.dim
                    font.family: drawer.box.window.body
                    font.pixelSize: Sz.t11
                }
            }
        }
    }
    Text {
        objectName: "photoCredit"
        readonly property string line: drawer.box.window.creditLine(drawer.box.personAuthor, drawer.box.personLicence)
        visible: line !== ""
        width: drawer.width
        wrapMode: Text.WordWrap
        text: line
        textFormat: Text.PlainText
        color: Pal.gold03
        font.family: drawer.box.window.body
        font.pixelSize: Sz.t11
        font.italic: true
    }
}
