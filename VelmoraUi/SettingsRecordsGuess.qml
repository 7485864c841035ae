import QtQuick
import QtQuick.Controls

// One uncertain guess: the guessed release's sleeves large enough to judge (its back too, when the
// archive has one), the listener's own tags beside the guess, and the two answers.
Rectangle {
    id: unsureRow
    required property var window
    required property var modelData
    signal answered()
    objectName: "unsureRow"

    property bool big: false
    // The picture provider answers an empty picture when the archive has no back; that is no back.
    readonly property bool backOk: backImage.status === Image.Ready && backImage.implicitWidth > 0
    readonly property int art: big ? (backOk ? 330 : 460) : (backOk ? 175 : 200)
    readonly property int artW: backOk ? art * 2 + 10 : art
    readonly property bool hasArt: !!modelData.hasArt

    height: art + 24
    radius: 6
    color: Pal.ink19
    border.width: 1
    border.color: Pal.ink56
    Behavior on height { NumberAnimation { duration: 160 } }

    // Both sides are fetched once at the archive's 500 px and only scaled when drawn, so
    // enlarging fetches nothing.
    component SleeveFrame: Rectangle {
        id: frame
        signal tapped()
        radius: 3
        color: Pal.ink07
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: frame.tapped() }
    }
    // Classical titles are long and cannot be judged cut to one line.
    component GuessLine: Text {
        wrapMode: Text.WordWrap
        maximumLineCount: 3
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.pixelSize: Sz.t14
    }

    Row {
        x: 12
        y: 12
        height: unsureRow.art
        spacing: 16
        Row {
            spacing: 10
            SleeveFrame {
                objectName: "frontFrame"
                width: unsureRow.art
                height: unsureRow.art
                onTapped: unsureRow.big = !unsureRow.big
                Image {
                    id: frontImage
                    objectName: "frontImage"
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: true
                    source: unsureRow.hasArt ? "image://art/" + unsureRow.modelData.mbid + "/front-500" : ""
                }
                BusyIndicator {
                    objectName: "frontBusy"
                    anchors.centerIn: parent
                    running: unsureRow.hasArt && frontImage.status === Image.Loading
                    visible: running
                }
                Text {
                    objectName: "noPicture"
                    anchors.centerIn: parent
                    visible: !unsureRow.hasArt
                    horizontalAlignment: Text.AlignHCenter
                    text: "the archive has\nno picture of this"
                    textFormat: Text.PlainText
                    color: Pal.ink70
                    font.family: unsureRow.window.body
                    font.pixelSize: Sz.t13
                }
            }
            // Asked for on every row, loading while its frame is hidden and takes no width.
            SleeveFrame {
                objectName: "backFrame"
                visible: unsureRow.backOk
                width: unsureRow.backOk ? unsureRow.art : 0
                height: unsureRow.art
                onTapped: unsureRow.big = !unsureRow.big
                Image {
                    id: backImage
                    objectName: "backImage"
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: true
                    source: "image://art/" + unsureRow.modelData.mbid + "/back-500"
                }
            }
        }
        Column {
            objectName: "guessTexts"
            anchors.verticalCenter: parent.verticalCenter
            width: unsureRow.width - 24 - unsureRow.artW - 120 - 32
            spacing: 8
            Text {
                objectName: "folderLine"
                width: parent.width
                elide: Text.ElideMiddle
                text: unsureRow.modelData.folder || ""
                textFormat: Text.PlainText
                color: Pal.gold06
                font.family: unsureRow.window.body
                font.pixelSize: Sz.t12
            }
            GuessLine {
                objectName: "yoursLine"
                width: parent.width
                font.family: unsureRow.window.body
                color: unsureRow.window.dim
                text: "yours · " + (unsureRow.modelData.tagTitle || "-") + " - " + (unsureRow.modelData.tagArtist || "-")
                      + " · " + unsureRow.modelData.tagTracks + " tracks"
            }
            GuessLine {
                objectName: "guessLine"
                width: parent.width
                font.family: unsureRow.window.body
                color: unsureRow.window.gold
                text: "guess · " + (unsureRow.modelData.title || "") + " - " + (unsureRow.modelData.artist || "")
                      + ((unsureRow.modelData.date || "") !== "" ? " · " + unsureRow.modelData.date : "")
                      + " · " + unsureRow.modelData.tracks + " tracks"
            }
            Text {
                objectName: "hintLine"
                visible: unsureRow.hasArt && !unsureRow.big
                text: unsureRow.backOk ? "click either side to see it larger" : "click the sleeve to see it larger"
                textFormat: Text.PlainText
                color: Pal.ink70
                font.family: unsureRow.window.body
                font.pixelSize: Sz.t12
                font.italic: true
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            RecordsPill {
                objectName: "thatsIt"
                window: unsureRow.window
                fixedWidth: 120
                height: 36
                label: "That's it"
                onClicked: {
                    library.answerUncertain(unsureRow.modelData.dir, true)
                    unsureRow.answered()
                }
            }
            RecordsPill {
                objectName: "notIt"
                window: unsureRow.window
                fixedWidth: 120
                height: 36
                look: "refuse"
                label: "No, it is not"
                onClicked: {
                    library.answerUncertain(unsureRow.modelData.dir, false)
                    unsureRow.answered()
                }
            }
        }
    }
}
