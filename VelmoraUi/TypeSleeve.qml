import QtQuick

// The sleeve of a record without a picture: an accent disc and the record's names in type on the
// album's colours. The letters shrink with the card and end in "…" rather than rise above it.
Item {
    id: sleeve
    required property var window
    property int textBottom: 28
    // The record whose names it shows: the page's own unless told another.
    property var record: window.album
    readonly property var rec: record || ({})
    // The letters' margin at the sides; a small card of a drawer keeps a narrower one.
    property int inset: 26
    readonly property int titleSize: Math.max(Sz.t14, Math.round(Sz.t36 * Math.min(1, (width - 2 * inset) / 358)))
    readonly property int titleLines: Math.max(2, Math.floor((height * 0.95 - textBottom - 25) / (titleSize * 1.25)))

    Rectangle {
        x: sleeve.width * 0.12
        y: sleeve.height * 0.12
        width: sleeve.width * 0.5
        height: width
        radius: width / 2
        color: sleeve.rec.accent || Pal.gold22
    }
    Column {
        x: sleeve.inset
        width: sleeve.width - 2 * sleeve.inset
        anchors.bottom: parent.bottom
        anchors.bottomMargin: sleeve.textBottom
        spacing: 6
        Text {
            objectName: "sleeveArtist"
            width: parent.width
            text: String(sleeve.rec.artist || "").toUpperCase()
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: sleeve.window.dim
            font.family: sleeve.window.body
            font.pixelSize: Sz.t13
            font.letterSpacing: 2
        }
        Text {
            objectName: "sleeveTitle"
            width: parent.width
            text: sleeve.rec.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: sleeve.titleLines
            elide: Text.ElideRight
            color: sleeve.window.parchment
            font.family: sleeve.window.body
            font.weight: Font.Medium
            font.pixelSize: sleeve.titleSize
        }
    }
}
