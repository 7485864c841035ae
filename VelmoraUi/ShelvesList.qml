import QtQuick
import QtQuick.Controls

// The wall's vertical list of genre shelves over the filtered shelf index: one chosen genre as a
// page-filling grid, or one side-scrolling row per genre holding matches. Only shelves near the view
// exist, and each pages its own albums. A child of the wall's main area; `wall` is the wall's root
// (`window`, `onAlbums`, `lineMode`, `recentGrid`, `severalGrid`, `artistWall`, `zoneTop`,
// `bottomInset`, `shelfIndexModel`); `tracksZone` is the search's tracks zone, or null.
ListView {
    id: shelvesFlick

    required property var wall
    property var tracksZone: null
    readonly property var window: wall.window

    // Scrolls by dy pixels (positive towards the top), at once, within the list and its margins.
    function wheelBy(dy) {
        var low = originY - topMargin
        var high = Math.max(low, originY + contentHeight + bottomMargin - height)
        contentY = Math.max(low, Math.min(high, contentY - dy))
    }

    visible: window.openPlaylist === "" && wall.onAlbums && !wall.recentGrid && !wall.severalGrid && !wall.artistWall
    x: 0
    width: parent ? parent.width : 0
    y: tracksZone && tracksZone.visible ? tracksZone.y + tracksZone.height + 12 : wall.zoneTop + 8
    height: Math.max(0, (parent ? parent.height : 0) - wall.bottomInset - y)
    clip: true
    topMargin: 6
    bottomMargin: 90
    spacing: 38
    cacheBuffer: 1200
    reuseItems: false
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: VeScrollBar {}
    // No shelves behind the grouped results: building them while the wall searches held the window
    // for tens of milliseconds a shelf and slowed the answer the listener waits for.
    model: wall.findMode ? null : wall.shelfIndexModel

    delegate: Item {
        id: row
        required property string genre
        required property int count
        width: shelvesFlick.width
        height: shelfBody.height
        Shelf {
            id: shelfBody
            objectName: "shelfBody"
            wall: shelvesFlick.wall
            x: 40
            width: shelvesFlick.width - 80
            wrap: shelvesFlick.window.shelfFilter !== ""
            bare: shelvesFlick.wall.lineMode
            viewportHeight: shelvesFlick.height
            genre: row.genre
            count: row.count
        }
    }

    // The wheel over the list scrolls the page, never a shelf's row; presses go through to the sleeves.
    MouseArea {
        objectName: "shelvesWheel"
        parent: shelvesFlick
        anchors.fill: parent
        z: 10
        acceptedButtons: Qt.NoButton
        enabled: shelvesFlick.visible && shelvesFlick.window.shelfFilter === ""
        onWheel: function(wheel) {
            shelvesFlick.wheelBy(shelvesFlick.window.wheelPx(wheel, false))
            wheel.accepted = true
        }
    }
}
