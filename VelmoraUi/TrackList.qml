import QtQuick

// The tracklist's rows, every one made at once: the page scrolls as one body, so the list itself
// never scrolls and has nothing to leave unmade. Reads like a view to the page that holds it.
Column {
    id: list
    property alias model: rows.model
    property alias delegate: rows.delegate
    readonly property int count: rows.count
    readonly property Item contentItem: list
    function itemAtIndex(i) { return rows.itemAt(i) }
    Repeater { id: rows }
}
