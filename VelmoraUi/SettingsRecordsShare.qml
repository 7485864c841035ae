import QtQuick

// The genre share: from how much of a genre's votes a record also stands on its shelf. The
// library keeps the value within 0 to 100, so the steps need no bounds of their own.
Row {
    id: share
    required property var window
    objectName: "genreShare"
    spacing: 10
    Text {
        objectName: "shareText"
        anchors.verticalCenter: parent.verticalCenter
        text: "A genre counts from " + library.genreMinShare + "% and up"
        textFormat: Text.PlainText
        color: share.window.dim
        font.family: share.window.body
        font.pixelSize: Sz.t14
    }
    Repeater {
        model: [{ t: "−", d: -5 }, { t: "+", d: 5 }]
        RecordsPill {
            required property var modelData
            required property int index
            objectName: "shareStep" + index
            anchors.verticalCenter: parent.verticalCenter
            window: share.window
            fixedWidth: 30
            height: 30
            size: Sz.t16
            look: "quiet"
            label: modelData.t
            onClicked: library.genreMinShare = library.genreMinShare + modelData.d
        }
    }
}
