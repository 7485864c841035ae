import QtQuick
import QtQuick.Controls

// The wall's top bar: its line, the place title, the round switches, the search box and the drop
// of recent searches under it. A child of the wall's main area, across its width. `wall` is the
// wall's root (`window`, `onAlbums`, `artistWall`, `findMode`, `worksShowing`, `searchDebounce`).
Item {
    id: topBar
    objectName: "topBar"

    required property var wall
    readonly property var window: wall.window

    // The wall reaches these.
    property alias searchField: searchField
    readonly property bool recentShown: recentDrop.visible

    y: 14
    width: parent ? parent.width : 0
    height: 50
    z: 60

    Rectangle {
        objectName: "barLine"
        x: 40
        width: Math.max(0, topBar.width - 80)
        height: 1
        y: topBar.height - 1
        color: Pal.ink56
        visible: !topBar.wall.artistWall
    }

    Item {
        id: placeTitle
        objectName: "placeTitle"
        x: 40
        height: 40
        y: topBar.height - height
        width: placeTxt.implicitWidth
        visible: !topBar.wall.findMode
        Text {
            id: placeTxt
            anchors.verticalCenter: parent.verticalCenter
            text: topBar.window.libraryPlaceName
            textFormat: Text.PlainText
            color: topBar.window.parchment
            font.family: topBar.window.body
            font.pixelSize: Sz.tabs
        }
    }

    // The order of an artist's wall: the glyph shows what a tap will do.
    RoundSwitch {
        id: orderBtn
        objectName: "orderBtn"
        wall: topBar.wall
        anchors.right: searchBox.left
        anchors.rightMargin: 12
        anchors.verticalCenter: searchBox.verticalCenter
        readonly property bool toTitle: topBar.window.artistWallOrder === "year"
        visible: topBar.wall.onAlbums && topBar.window.openPlaylist === "" && !topBar.wall.worksShowing
                 && topBar.window.artistFilter !== "" && topBar.window.searchQuery === ""
        tip: toTitle ? "Sort A to Z" : "Sort by year"
        mode: toTitle ? "az" : "calendar"
        onTapped: topBar.window.artistWallOrder = toTitle ? "title" : "year"
        painter: function(ctx, ink) {
            ctx.fillStyle = ink
            ctx.strokeStyle = ink
            ctx.lineWidth = 1.4
            if (toTitle) {
                ctx.font = "600 12px \"" + topBar.window.body + "\""
                ctx.textAlign = "center"
                ctx.textBaseline = "middle"
                ctx.fillText("AZ", 10, 10.5)
            } else {
                ctx.strokeRect(2.5, 4.5, 15, 13)
                ctx.fillRect(2.5, 4.5, 15, 3)
                ctx.fillRect(6, 1.5, 2, 4)
                ctx.fillRect(12, 1.5, 2, 4)
                ctx.fillRect(5, 10.5, 2.4, 2.4)
                ctx.fillRect(9, 10.5, 2.4, 2.4)
                ctx.fillRect(13, 10.5, 2.4, 2.4)
            }
        }
    }

    // Tiles or a list, on the Genres tab and on the Artists tab, each with its own memory.
    RoundSwitch {
        id: viewBtn
        objectName: "viewBtn"
        wall: topBar.wall
        anchors.right: searchBox.left
        anchors.rightMargin: 12
        anchors.verticalCenter: searchBox.verticalCenter
        readonly property bool onGenres: topBar.window.libraryTab === "genres"
        readonly property bool asList: onGenres ? topBar.window.genresAsList : topBar.window.artistsAsList
        visible: (topBar.window.libraryTab === "genres" || topBar.window.libraryTab === "artists"
                  || topBar.window.libraryTab === "composers")
                 && topBar.window.openPlaylist === "" && topBar.window.searchQuery === ""
        tip: asList ? "Show as tiles" : "Show as a list"
        mode: asList ? "grid" : "lines"
        onTapped: {
            if (onGenres)
                topBar.window.genresAsList = !topBar.window.genresAsList
            else
                topBar.window.artistsAsList = !topBar.window.artistsAsList
        }
        painter: function(ctx, ink) {
            ctx.fillStyle = ink
            if (asList) {
                for (var r = 0; r < 3; ++r)
                    for (var k = 0; k < 3; ++k)
                        ctx.fillRect(1.5 + 6 * k, 1.5 + 6 * r, 4.6, 4.6)
            } else {
                for (var i = 0; i < 4; ++i) {
                    ctx.fillRect(1.5, 2.5 + 4.6 * i, 2.4, 2.4)
                    ctx.fillRect(6, 3 + 4.6 * i, 12.5, 1.4)
                }
            }
        }
    }

    Rectangle {
        id: searchBox
        objectName: "searchBox"
        anchors.right: parent.right
        anchors.rightMargin: 40
        y: 0
        width: 320
        height: 40
        radius: 7
        color: searchField.activeFocus ? Pal.ink44 : Pal.ink32
        border.color: searchField.activeFocus ? topBar.window.gold : Pal.ink56
        border.width: searchField.activeFocus ? 1.5 : 1

        Text {
            id: srchIcon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "⌕"
            textFormat: Text.PlainText
            color: searchField.activeFocus ? topBar.window.gold : Pal.paper02
            font.pixelSize: Sz.search + 2
        }

        TextField {
            id: searchField
            objectName: "searchField"
            x: srchIcon.x + srchIcon.width + 6
            width: (clearBtn.visible ? clearBtn.x - 6 : searchBox.width - 6) - x
            height: searchBox.height
            leftPadding: 0
            topPadding: 0
            bottomPadding: 0
            maximumLength: 200
            placeholderText: "Search your library…"
            placeholderTextColor: Pal.gold25
            color: topBar.window.parchment
            font.family: topBar.window.body
            font.pixelSize: Sz.search
            selectionColor: topBar.window.gold
            selectedTextColor: Pal.ink17
            verticalAlignment: TextInput.AlignVCenter
            background: null
            onTextChanged: topBar.wall.searchDebounce.restart()
            onActiveFocusChanged: if (!activeFocus) topBar.window.noteSearch(text)
            Keys.onPressed: function(event) {
                if (event.matches(StandardKey.Paste)) {
                    searchField.paste()
                    event.accepted = true
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    topBar.window.openFirstSearchResult()
                    event.accepted = true
                } else if (event.key === Qt.Key_Escape) {
                    if (searchField.text !== "") {
                        topBar.window.noteSearch(searchField.text)
                        searchField.text = ""
                    } else {
                        searchField.focus = false
                    }
                    event.accepted = true
                }
            }
            VeFieldMenu { field: searchField }
        }

        Text {
            id: clearBtn
            objectName: "clearBtn"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            visible: searchField.text !== ""
            text: "×"
            textFormat: Text.PlainText
            color: clearHov.hovered ? topBar.window.parchment : topBar.window.dim
            font.pixelSize: Sz.t17
            HoverHandler { id: clearHov; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    topBar.window.noteSearch(searchField.text)
                    searchField.text = ""
                }
            }
        }
    }

    Rectangle {
        id: recentDrop
        objectName: "recentDrop"
        x: searchBox.x
        y: searchBox.y + searchBox.height + 4
        width: searchBox.width
        height: dropCol.height + 10
        z: 100
        radius: 6
        color: Pal.ink11
        border.color: Pal.ink43
        border.width: 1
        visible: searchField.activeFocus && searchField.text === "" && topBar.window.recentSearches.length > 0
        Column {
            id: dropCol
            x: 5
            y: 5
            width: recentDrop.width - 10
            Text {
                width: parent.width
                leftPadding: 6
                topPadding: 2
                bottomPadding: 4
                text: "RECENT"
                textFormat: Text.PlainText
                color: topBar.window.gold
                font.family: topBar.window.body
                font.pixelSize: Sz.t10
                font.letterSpacing: 1.5
            }
            Repeater {
                model: topBar.window.recentSearches
                delegate: Rectangle {
                    required property var modelData
                    objectName: "recent-" + modelData
                    width: dropCol.width
                    height: 26
                    radius: 4
                    color: termHov.hovered ? Pal.ink14 : "transparent"
                    Text {
                        x: 8
                        width: parent.width - 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: topBar.window.dim
                        font.family: topBar.window.body
                        font.pixelSize: Sz.t13
                    }
                    HoverHandler { id: termHov }
                    TapHandler { onTapped: searchField.text = parent.modelData }
                }
            }
        }
    }
}
