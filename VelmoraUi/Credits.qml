import QtQuick

// The people on the record: five portraits at rest, a quiet count that opens more of them, and
// under a pressed portrait the other records of the library that person is on. A symphonic record
// can credit a hundred; they are found when looked for, never in the way.
Column {
    id: creditsBox
    required property var window
    // Raised each time photographs land for the open record; every change asks again.
    property int faceTick: 0
    property int shown: 5
    readonly property bool expanded: shown > 5
    readonly property string albumKey: window.album && window.album.path ? String(window.album.path) : ""
    property Item alsoSection: null
    property string person: ""
    property string personName: ""
    property var personAlbums: []
    property string personAuthor: ""
    property string personLicence: ""
    property var people: []
    readonly property string askedFor: window.npPath ? window.npPath : ""
    // The other-record counts are the whole library's; they hold once no look at it is running.
    readonly property bool countsReady: !library.scanning
    readonly property string emojiFamily: Qt.platform.os === "windows" ? "Segoe UI Emoji"
                                          : Qt.platform.os === "osx" || Qt.platform.os === "macos" ? "Apple Color Emoji"
                                          : "Noto Color Emoji"
    signal revealAlso()
    visible: people.length > 0
    spacing: 12

    function ask() {
        if (askedFor !== "")
            library.creditsLater(askedFor)
        else
            people = []
    }
    onAskedForChanged: {
        // The people of the record before never stand under this one.
        people = []
        ask()
    }
    onFaceTickChanged: ask()
    // Tied to the record, not to its people: photographs landing keep the view as it is.
    onAlbumKeyChanged: {
        shown = 5
        person = ""
        personAlbums = []
    }
    onPeopleChanged: {
        if (people.length > 0 && albumKey !== "")
            library.fetchFaces(albumKey, 8)
    }
    Component.onCompleted: ask()

    function symbolFor(role) {
        var r = String(role || "").toLowerCase()
        var table = [[["trumpet"], "🎺"], [["sax"], "🎷"], [["piano", "keyboard", "organ", "synth"], "🎹"],
                     [["violin", "cello", "viola", "double"], "🎻"], [["guitar", "bass"], "🎸"],
                     [["drum", "percussion"], "🥁"], [["vocal", "voice"], "🎤"], [["conductor"], "🪄"],
                     [["engineer", "master", "mix", "produc"], "🎚"], [["photog"], "📷"], [["design", "notes"], "✎"]]
        for (var i = 0; i < table.length; ++i)
            for (var j = 0; j < table[i][0].length; ++j)
                if (r.indexOf(table[i][0][j]) >= 0)
                    return table[i][1]
        return "♪"
    }
    function press(p) {
        var gid = String(p.gid || "")
        if (person === gid) {
            person = ""
            return
        }
        person = gid
        revealTimer.restart()
        revealAgain.restart()
        personName = String(p.name || "")
        personAuthor = p.photoAuthor ? String(p.photoAuthor) : ""
        personLicence = p.photoLicence ? String(p.photoLicence) : ""
        var here = window.album ? window.album.path : ""
        personAlbums = library.albumsWithPerson(gid, personName).filter(function(a) { return a.dir !== here })
    }
    function openCover(entry) {
        var a = library.albumByDir(entry.dir)
        if (a && a.path)
            window.openAlbum(a, undefined, true)
    }
    function unfold() {
        library.uiMark("credits unfold +60 of " + people.length)
        shown += 60
    }
    function fold() {
        library.uiMark("credits fold")
        shown = 5
    }

    Timer { id: revealTimer; interval: 120; onTriggered: creditsBox.revealAlso() }
    Timer { id: revealAgain; interval: 500; onTriggered: creditsBox.revealAlso() }

    Connections {
        target: library
        function onCreditsReady(dir, list) {
            if (dir === creditsBox.askedFor)
                creditsBox.people = list
        }
        function onFacesReady(dir) {
            if (creditsBox.window.album && dir === creditsBox.window.album.path)
                creditsBox.faceTick += 1
        }
    }

    Item { width: 1; height: 4 }
    Rectangle {
        width: creditsBox.width
        height: 1
        color: Pal.ink28
    }
    Item { width: 1; height: 8 }
    Row {
        spacing: 8
        Text {
            text: "CREDITS"
            textFormat: Text.PlainText
            color: creditsBox.window.dim
            font.family: creditsBox.window.mono
            font.pixelSize: Sz.t10
            font.letterSpacing: 2.5
        }
        Text {
            objectName: "creditsFold"
            visible: creditsBox.expanded
            text: "▴"
            textFormat: Text.PlainText
            color: Pal.gold03
            font.pixelSize: Sz.t10
            Item {
                anchors.fill: parent
                anchors.margins: -8
                TapHandler { onTapped: creditsBox.fold() }
            }
        }
    }
    Flow {
        objectName: "creditsFlow"
        width: creditsBox.width
        spacing: 16
        Repeater {
            model: creditsBox.people.slice(0, creditsBox.shown)
            CreditsFace {
                box: creditsBox
            }
        }
        Text {
            objectName: "stillCounting"
            visible: !creditsBox.countsReady && creditsBox.people.length > 0
            text: "still counting the rest of your library"
            textFormat: Text.PlainText
            color: Pal.gold03
            font.family: creditsBox.window.body
            font.pixelSize: Sz.t11
            font.italic: true
        }
        Rectangle {
            objectName: "morePeople"
            visible: creditsBox.people.length > creditsBox.shown
            width: 86
            height: 86
            radius: 43
            border.width: 1
            border.color: Pal.ink64
            color: moreHov.hovered ? Pal.ink24 : "transparent"
            HoverHandler { id: moreHov }
            TapHandler { onTapped: creditsBox.unfold() }
            Text {
                objectName: "morePeopleText"
                anchors.centerIn: parent
                text: "+" + Math.min(60, creditsBox.people.length - creditsBox.shown)
                textFormat: Text.PlainText
                color: moreHov.hovered ? creditsBox.window.gold : creditsBox.window.dim
                font.family: creditsBox.window.body
                font.pixelSize: Sz.t15
            }
        }
    }
    CreditsDrawer {
        id: alsoCol
        objectName: "alsoCol"
        box: creditsBox
        width: creditsBox.width
        visible: creditsBox.person !== ""
        Component.onCompleted: creditsBox.alsoSection = alsoCol
    }
}
