import QtQuick
import QtQuick.Controls
import Velmora 1.0

// Step one's album block: a search over the library and the albums chosen so far.
Column {
    id: albums
    required property var wiz
    readonly property var window: wiz.window
    readonly property alias albumSearch: albumSearch
    spacing: 8
    topPadding: 4

    TopResultsModel {
        id: albumSearch
        lib: library
        searchQuery: albumSearchField.text
    }

    TextField {
        id: albumSearchField
        objectName: "albumSearchField"
        width: albums.width
        placeholderText: "αναζήτησε τίτλο ή καλλιτέχνη…"
        placeholderTextColor: Pal.gold03
        color: Pal.paper12
        font.family: albums.window.body
        font.pixelSize: Sz.t14
        background: Rectangle {
            color: Pal.ink04
            radius: 8
            border.width: 1
            border.color: Pal.ink49
        }
        VeFieldMenu { field: albumSearchField }
    }
    ListView {
        id: results
        objectName: "albumResults"
        width: albums.width
        height: Math.min(contentHeight, 180)
        clip: true
        reuseItems: true
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        visible: albumSearchField.text !== ""
        model: albumSearch
        delegate: Rectangle {
            id: resultRow
            required property string title
            required property string artist
            required property string path
            objectName: "albumResult"
            width: results.width
            height: 38
            radius: 8
            color: "transparent"
            Row {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 16
                spacing: 8
                // The action keeps its whole label; the texts take what is left.
                Column {
                    width: parent.width - addLabel.implicitWidth - 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "resultTitle"
                        width: parent.width
                        text: resultRow.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Pal.paper12
                        font.family: albums.window.body
                        font.pixelSize: Sz.t13
                    }
                    Text {
                        objectName: "resultArtist"
                        width: parent.width
                        text: resultRow.artist
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Pal.grey04
                        font.family: albums.window.body
                        font.pixelSize: Sz.t11
                    }
                }
                Text {
                    id: addLabel
                    objectName: "addAlbum"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "+ πρόσθεσε"
                    textFormat: Text.PlainText
                    color: Pal.gold24
                    font.family: albums.window.body
                    font.pixelSize: Sz.t12
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: albums.wiz.addAlbum(resultRow.path, resultRow.title, resultRow.artist) }
                }
            }
        }
    }
    Text {
        objectName: "chosenHeading"
        topPadding: 4
        visible: albums.wiz.selectedAlbums.length > 0
        text: "ΔΙΑΛΕΓΜΕΝΟΙ (" + albums.wiz.selectedAlbums.length + ")"
        textFormat: Text.PlainText
        color: Pal.gold11
        font.family: albums.window.mono
        font.pixelSize: Sz.t9
        font.letterSpacing: 1.2
    }
    ListView {
        id: chosen
        objectName: "chosenAlbums"
        width: albums.width
        height: Math.min(contentHeight, 140)
        clip: true
        reuseItems: true
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        visible: albums.wiz.selectedAlbums.length > 0
        model: albums.wiz.selectedAlbums
        delegate: Rectangle {
            id: chosenRow
            required property var modelData
            objectName: "chosenAlbum"
            width: chosen.width
            height: 30
            radius: 7
            color: Pal.ink12
            Row {
                x: 9
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 18
                spacing: 8
                Text {
                    objectName: "chosenText"
                    width: parent.width - 16
                    text: chosenRow.modelData.title + " — " + chosenRow.modelData.artist
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Pal.paper07
                    font.family: albums.window.body
                    font.pixelSize: Sz.t13
                }
                Text {
                    objectName: "chosenRemove"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "×"
                    textFormat: Text.PlainText
                    color: Pal.grey04
                    font.pixelSize: Sz.t14
                    TapHandler { onTapped: albums.wiz.removeAlbum(chosenRow.modelData.path) }
                }
            }
        }
    }
}
