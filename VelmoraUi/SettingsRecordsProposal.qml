import QtQuick

// One proposal of the second opinion: the sleeve that would go, the one that would come, what
// the record would become and why, and the two answers.
Rectangle {
    id: row
    required property var window
    required property var modelData
    signal answered()
    objectName: "proposalRow"
    height: 78
    radius: 6
    color: Pal.ink14
    border.width: 1
    border.color: Pal.ink56

    // Decoded at twice the shown size: a large sleeve shrunk straight to 58 px loses the detail
    // the question is judged by. A wide sleeve shows its right part, where its front usually is.
    component OfferImage: Image {
        width: 58
        height: 58
        fillMode: Image.PreserveAspectCrop
        clip: true
        asynchronous: true
        sourceSize: Qt.size(116, 116)
        horizontalAlignment: status === Image.Ready && implicitWidth >= 1.5 * implicitHeight
                             ? Image.AlignRight : Image.AlignHCenter
    }

    Row {
        x: 12
        y: 8
        width: row.width - 24
        height: row.height - 16
        spacing: 12
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7
            OfferImage {
                objectName: "nowSleeve"
                anchors.verticalCenter: parent.verticalCenter
                source: row.modelData.cover || ""
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "→"
                textFormat: Text.PlainText
                color: row.window.dim
                font.family: row.window.body
                font.pixelSize: Sz.t17
            }
            Rectangle {
                objectName: "offerFrame"
                anchors.verticalCenter: parent.verticalCenter
                width: 58
                height: 58
                radius: 2
                color: Pal.ink05
                border.color: Pal.ink56
                border.width: (row.modelData.newCover || "") === "" ? 1 : 0
                OfferImage {
                    objectName: "offerSleeve"
                    source: row.modelData.newCover || ""
                }
                Text {
                    anchors.centerIn: parent
                    visible: (row.modelData.newCover || "") === ""
                    text: "…"
                    textFormat: Text.PlainText
                    color: Pal.gold03
                    font.family: row.window.body
                    font.pixelSize: Sz.t16
                }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 24 - 380
            spacing: 2
            Text {
                objectName: "nowLine"
                width: parent.width
                elide: Text.ElideRight
                text: (row.modelData.artist || "") + " - " + (row.modelData.title || "")
                textFormat: Text.PlainText
                color: row.window.parchment
                font.family: row.window.body
                font.pixelSize: Sz.t15
            }
            Text {
                objectName: "becomeLine"
                width: parent.width
                elide: Text.ElideRight
                text: "would become " + (row.modelData.newArtist || "") + " - " + (row.modelData.newTitle || "")
                      + ((row.modelData.newDate || "") !== "" ? " (" + row.modelData.newDate + ")" : "")
                textFormat: Text.PlainText
                color: row.window.gold
                font.family: row.window.body
                font.pixelSize: Sz.t13
            }
            Text {
                objectName: "whyLine"
                width: parent.width
                elide: Text.ElideRight
                text: row.modelData.why || ""
                textFormat: Text.PlainText
                color: Pal.gold12
                font.family: row.window.mono
                font.pixelSize: Sz.t10
            }
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            RecordsPill {
                objectName: "changeIt"
                window: row.window
                fixedWidth: 84
                height: 30
                size: Sz.t13
                label: "Change it"
                onClicked: {
                    library.acceptProposal(row.modelData.dir)
                    row.answered()
                }
            }
            RecordsPill {
                objectName: "keepOne"
                window: row.window
                fixedWidth: 74
                height: 30
                size: Sz.t13
                look: "refuse"
                label: "Keep"
                onClicked: {
                    library.dismissProposal(row.modelData.dir)
                    row.answered()
                }
            }
        }
    }
}
