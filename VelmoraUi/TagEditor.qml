import QtQuick
import QtQuick.Controls

// Corrects one album's title, artist and genre and each track's title and performer. The fix is
// stored in the library; the files are written only when the listener turns that on for this save,
// after the library has kept their tags for an undo.
FocusScope {
    id: editOv
    objectName: "editOv"
    required property var window
    anchors.fill: parent
    visible: false

    property string dir: ""
    property var trackTitles: []
    property var origTracks: []
    property var trackArtists: []
    property var origArtists: []
    property string errText: ""
    property bool writeFiles: false
    property bool canRevert: false
    property var wInfo: ({ total: 0, writable: 0, blocked: [] })
    readonly property bool canWriteFiles: (wInfo && wInfo.writable ? wInfo.writable : 0) > 0

    readonly property alias eTitle: form.eTitle
    readonly property alias eArtist: form.eArtist
    readonly property alias eGenre: form.eGenre
    readonly property alias form: form
    readonly property alias card: card

    function openFor(a) {
        if (!a || !a.path)
            return
        dir = String(a.path)
        writeFiles = false
        canRevert = library.hasFileBackup(dir)
        wInfo = library.fileWriteInfo(dir)
        // The folder's own title: one disc of a set shows the set's title on its tile.
        eTitle.text = a.folderTitle || a.title || ""
        eArtist.text = a.artist || ""
        eGenre.text = a.genre || ""
        var tracks = library.tracksFor(dir)
        var titles = [], titlesWas = [], artists = [], artistsWas = []
        for (var i = 0; i < tracks.length; ++i) {
            var t = tracks[i].title || ""
            var p = tracks[i].artist || ""
            titles.push(t)
            titlesWas.push(t)
            artists.push(p)
            artistsWas.push(p)
        }
        trackTitles = titles
        origTracks = titlesWas
        trackArtists = artists
        origArtists = artistsWas
        errText = ""
        visible = true
        eTitle.forceActiveFocus()
        eTitle.selectAll()
    }

    function close() { visible = false }

    function save() {
        var title = eTitle.text, artist = eArtist.text, genre = eGenre.text
        var said = library.setAlbumTags(dir, title, artist, genre)
        if (said !== "") { errText = said; return }
        for (var i = 0; i < trackTitles.length; ++i) {
            if (trackTitles[i] === origTracks[i])
                continue
            said = library.setTrackTitle(dir, i, trackTitles[i])
            if (said !== "") { errText = said; return }
        }
        for (var j = 0; j < trackArtists.length; ++j) {
            if (trackArtists[j] === origArtists[j])
                continue
            said = library.setTrackArtist(dir, j, trackArtists[j])
            if (said !== "") { errText = said; return }
        }
        if (writeFiles) {
            said = library.writeTagsToFiles(dir, engine.openFiles())
            if (said !== "") {
                // Some files may already be written, their tags kept first: the undo may be there now.
                errText = said
                canRevert = library.hasFileBackup(dir)
                return
            }
        }
        var win = editOv.window
        // The page and the transport hold snapshots; a copy assigned back makes them follow.
        if (win.album && win.album.path === dir) {
            var a = Object.assign({}, win.album)
            a.title = title
            a.artist = artist
            a.genre = genre
            a.tracklist = library.tracksFor(dir)
            win.album = a
        }
        if (win.npAlbum && win.npAlbum.path === dir) {
            var n = Object.assign({}, win.npAlbum)
            n.title = title
            n.artist = artist
            n.genre = genre
            // The window's npAlbum is the queue's.
            queue.npAlbum = n
            win.syncRemoteNp()
        }
        close()
    }

    function revert() {
        var said = library.revertFileTags(dir, engine.openFiles())
        if (said !== "") { errText = said; return }
        errText = ""
        canRevert = library.hasFileBackup(dir)
        close()
        library.rescan()
    }

    Keys.onEscapePressed: close()
    onVisibleChanged: if (!visible) focus = false

    // Transparent: it only takes the click that closes the editor.
    Rectangle {
        objectName: "editBackdrop"
        anchors.fill: parent
        color: Pal.veil08
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onClicked: editOv.close()
        }
    }

    Rectangle {
        id: card
        objectName: "editCard"
        anchors.centerIn: parent
        width: Math.min(600, editOv.width - 80)
        height: Math.min(18 + editHead.height + 16 + form.implicitHeight + 8 + editFoot.height, editOv.height - 60)
        color: Pal.ink14
        border.width: 1
        border.color: Pal.ink56
        radius: 11

        // Empty card space would otherwise let the click through to the backdrop.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

        Text {
            id: editHead
            x: 22
            y: 18
            text: "Edit metadata"
            textFormat: Text.PlainText
            color: editOv.window.parchment
            font.family: editOv.window.body
            font.pixelSize: Sz.t26
            font.weight: Font.Medium
        }
        Text {
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.baseline: editHead.baseline
            text: "ALBUM"
            textFormat: Text.PlainText
            color: Pal.gold15
            font.family: editOv.window.mono
            font.pixelSize: Sz.t10
            font.letterSpacing: 2
        }

        Flickable {
            id: editFlick
            objectName: "editFlick"
            x: 22
            y: editHead.y + editHead.height + 16
            width: parent.width - 44
            height: editFoot.y - 8 - y
            contentWidth: width
            contentHeight: form.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: formBar
            TagEditorForm {
                id: form
                editor: editOv
                width: editFlick.width
            }
        }
        // In the card's margin, so it never covers the fields' right edges.
        VeScrollBar {
            id: formBar
            objectName: "editFormBar"
            x: editFlick.x + editFlick.width + 3
            y: editFlick.y
            height: editFlick.height
        }

        Item {
            id: editFoot
            objectName: "editFoot"
            width: parent.width
            height: 60
            anchors.bottom: parent.bottom
            Rectangle { width: parent.width; height: 1; color: Pal.ink40 }
            Text {
                objectName: "editSummary"
                x: 22
                anchors.verticalCenter: parent.verticalCenter
                text: editOv.writeFiles
                      ? "library + " + (editOv.wInfo && editOv.wInfo.writable ? editOv.wInfo.writable : 0) + " file(s)"
                      : "library only · files untouched"
                textFormat: Text.PlainText
                color: Pal.gold09
                font.family: editOv.window.mono
                font.pixelSize: Sz.t10
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                spacing: 11
                Rectangle {
                    objectName: "editCancel"
                    width: 92
                    height: 34
                    radius: 7
                    color: "transparent"
                    border.width: 1
                    border.color: Pal.ink56
                    Text {
                        anchors.centerIn: parent
                        text: "Cancel"
                        textFormat: Text.PlainText
                        color: editOv.window.dim
                        font.family: editOv.window.body
                        font.pixelSize: Sz.t15
                    }
                    MouseArea { anchors.fill: parent; onClicked: editOv.close() }
                }
                Rectangle {
                    objectName: "editSave"
                    width: 92
                    height: 34
                    radius: 7
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.lighter(editOv.window.gold, 1.3) }
                        GradientStop { position: 1; color: Qt.darker(editOv.window.gold, 1.18) }
                    }
                    Text {
                        anchors.centerIn: parent
                        text: "Save"
                        textFormat: Text.PlainText
                        color: Pal.ink30
                        font.family: editOv.window.body
                        font.pixelSize: Sz.t15
                        font.bold: true
                    }
                    MouseArea { anchors.fill: parent; onClicked: editOv.save() }
                }
            }
        }
    }
}
