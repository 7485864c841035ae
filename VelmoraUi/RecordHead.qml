import QtQuick
import QtQuick.Controls

// The top of the record page's head: the shelves the record is filed on, its title with a menu
// on the right button, and its artist, which opens the artist's wall, beside the names mark.
Column {
    id: rhead
    required property var window
    required property bool compact
    // The works of the record: a composer's short name on the tag opens the composer's full name.
    property var worksInfo: null
    // The tag editor the pencil opens; a made-up record has no folder to correct.
    property var editOverlay: null
    spacing: compact ? 9 : 14
    objectName: "recordHead"
    readonly property alias titleMenu: titleMenu

    readonly property var rec: window.album || ({})
    readonly property string dir: rec.path ? String(rec.path) : ""
    readonly property bool realRecord: dir !== "" && rec.synthetic !== true

    HoverHandler { id: headHover }

    // Asked again when the folder or the genre changes, never for the same record reassigned.
    readonly property var shelves: window.npPath !== "" ? library.shelvesShown(window.npPath, window.npGenre) : []

    Text {
        objectName: "shelvesLine"
        width: parent.width
        visible: rhead.shelves.length > 0
        text: rhead.shelves.join("  ·  ").toUpperCase()
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: rhead.window.gold
        font.family: rhead.window.body
        font.pixelSize: Sz.t13
        font.letterSpacing: 4
    }

    // A text edit cannot be cut with an ellipsis: the title is drawn by a text of at most four lines,
    // and the selectable edit, transparent and clipped to it, lies over it with the same layout.
    Item {
        width: parent.width
        height: titleShown.height
        Text {
            id: titleShown
            objectName: "recordTitleShown"
            width: parent.width
            text: title.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            color: rhead.window.parchment
            font: title.font
        }
        TextEdit {
            id: title
            objectName: "recordTitle"
            width: parent.width
            height: titleShown.height
            clip: true
            text: rhead.rec.title || ""
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            color: "transparent"
            selectionColor: rhead.window.gold
            selectedTextColor: Pal.ink17
            font.family: rhead.window.body
            font.weight: Font.Medium
            font.pixelSize: rhead.compact ? 26 : Sz.npTitle
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: titleMenu.popup()
            }
            VeMenu {
                id: titleMenu
                objectName: "titleMenu"
                // Worked out at every assignment of the record, even the same one again; never on opening.
                readonly property bool mixtape: rhead.rec && rhead.dir !== "" && library.isMixtape(rhead.dir)
                readonly property bool notAllHere: rhead.rec && rhead.dir !== "" && library.notAllHere(rhead.dir)
                VeMenuItem {
                    text: "Copy title"
                    onTriggered: rhead.window.copyToClipboard(rhead.rec.title || "")
                }
                VeMenuItem {
                    text: "Copy artist - title"
                    onTriggered: rhead.window.copyToClipboard((rhead.rec.artist || "") + " - " + (rhead.rec.title || ""))
                }
                VeMenuItem {
                    text: "Copy path"
                    enabled: rhead.dir !== ""
                    onTriggered: rhead.window.copyToClipboard(paths.full(rhead.dir))
                }
                VeMenuItem {
                    text: "Open folder"
                    enabled: rhead.dir !== ""
                    onTriggered: rhead.window.openFolder(rhead.dir)
                }
                VeMenuItem {
                    objectName: "mixtapeEntry"
                    text: titleMenu.mixtape ? "This is a record" : "This is a mixtape"
                    enabled: rhead.realRecord
                    onTriggered: library.setMixtape(rhead.dir, !library.isMixtape(rhead.dir))
                }
                VeMenuItem {
                    objectName: "fineEntry"
                    text: "This record is fine"
                    visible: titleMenu.notAllHere
                    height: visible ? implicitHeight : 0
                    onTriggered: library.setAllHere(rhead.dir, true)
                }
            }
        }
    }

    Row {
        id: artistRow
        objectName: "npArtistRow"
        spacing: 14
        TextEdit {
            id: artist
            objectName: "npArtistLink"
            readonly property bool linkable: rhead.realRecord && text !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: rhead.rec.artist || ""
            width: Math.max(0, Math.min(Math.ceil(probe.advanceWidth) + 2, rhead.width - 2 * (26 + 14)))
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            color: linkable && artistHover.hovered ? rhead.window.gold : rhead.window.dim
            font.underline: linkable && artistHover.hovered
            selectionColor: rhead.window.gold
            selectedTextColor: Pal.ink17
            font.family: rhead.window.body
            font.pixelSize: rhead.compact ? Sz.t18 : Sz.t22
            TextMetrics {
                id: probe
                font: artist.font
                text: artist.text
            }
            HoverHandler {
                id: artistHover
                cursorShape: artist.linkable ? Qt.PointingHandCursor : Qt.IBeamCursor
            }
            TapHandler {
                enabled: artist.linkable
                onTapped: {
                    // A drag that selected text was no press on the link.
                    if (artist.selectedText !== "")
                        return
                    rhead.openArtist(rhead.worksInfo && typeof rhead.worksInfo.artistTarget === "function"
                                     ? rhead.worksInfo.artistTarget(artist.text) : artist.text)
                }
            }
        }
        Rectangle {
            id: namesMark
            objectName: "namesMark"
            property int state_: 0
            readonly property alias tip: nmTip
            visible: state_ > 0 && rhead.dir !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            radius: 13
            color: marksHover.hovered ? Pal.ink47 : "transparent"
            border.width: 1
            border.color: marksHover.hovered ? rhead.window.gold : Pal.ink59
            function refresh() { state_ = rhead.dir === "" ? 0 : library.suggestedNamesState(rhead.dir) }
            Text {
                anchors.centerIn: parent
                text: "♫"
                textFormat: Text.PlainText
                color: namesMark.state_ === 1 ? rhead.window.gold : Pal.gold13
                font.pixelSize: Sz.t14
            }
            HoverHandler { id: marksHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: namesMark.flip() }
            function flip() { rhead.flipNames() }
            ToolTip {
                id: nmTip
                objectName: "nmTip"
                visible: marksHover.hovered
                delay: 350
                text: namesMark.state_ === 1
                      ? "Track names from the album database. The disc gives none. Click to show what the disc says."
                      : "Track names as the disc gives them. Click to show the names from the album database."
                contentItem: Text {
                    text: nmTip.text
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    width: Math.min(implicitWidth, 320)
                    color: rhead.window.parchment
                    font.family: rhead.window.body
                    font.pixelSize: Sz.t13
                }
                background: Rectangle {
                    color: Pal.ink25
                    radius: 6
                    border.width: 1
                    border.color: Pal.ink64
                }
            }
            Component.onCompleted: refresh()
            Connections {
                target: rhead
                function onDirChanged() { namesMark.refresh() }
            }
            Connections {
                target: library
                function onShelvesChanged() { namesMark.refresh() }
            }
        }
        Text {
            id: pencil
            objectName: "editPencil"
            visible: headHover.hovered && rhead.realRecord && rhead.editOverlay !== null
            anchors.verticalCenter: parent.verticalCenter
            text: "✎"
            textFormat: Text.PlainText
            color: pencilHover.hovered ? rhead.window.gold : Pal.gold13
            font.pixelSize: Sz.t18
            HoverHandler { id: pencilHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: rhead.editOverlay.openFor(rhead.window.album) }
        }
    }

    function openArtist(name) {
        var w = rhead.window
        w.trail = []
        w.openPlaylist = ""
        w.searchQuery = ""
        w.shelfFilter = ""
        w.recentWall = false
        w.severalWall = false
        w.artistFilter = name
        w.artistsFrom = "artists"
        w.artistFromPlaying = name
        w.libraryTab = "albums"
        w.screen = "wall"
    }

    function flipNames() {
        var d = rhead.dir
        if (d === "")
            return
        var ok = library.toggleSuggestedNames(d)
        namesMark.refresh()
        if (!ok)
            return
        var w = rhead.window
        var fresh = library.albumByDir(d)
        var copy = Object.assign({}, w.album)
        if (fresh && fresh.title !== undefined) {
            copy.title = fresh.title
            copy.artist = fresh.artist
            copy.genre = fresh.genre
        }
        copy.tracklist = library.tracksFor(d)
        w.album = copy
        if (w.npAlbum && w.npAlbum.path === d) {
            var np = Object.assign({}, w.npAlbum)
            if (fresh && fresh.title !== undefined) {
                np.title = fresh.title
                np.artist = fresh.artist
            }
            queue.npAlbum = np
            w.syncRemoteNp()
        }
    }
}
