import QtQuick

// The tracklist's rows. The page scrolls as one body, so this list never scrolls and makes every
// row; the first screenful at once, the rest in the frames after, so a long record opens as fast
// as a short one. Reads like a view to the page that holds it.
Column {
    id: list
    required property var page
    property alias model: rows.model
    readonly property int count: rows.count
    readonly property Item contentItem: list
    // More rows than the tallest window shows before the first scroll.
    readonly property int eager: 24
    function itemAtIndex(i) { return rows.itemAt(i) }

    Repeater {
        id: rows
        Loader {
            id: slot
            required property int index
            required property var modelData
            width: list.width
            // A row still on its way keeps a row's height, so the body hardly moves when it lands.
            height: item ? item.implicitHeight : 44
            asynchronous: index >= list.eager
            sourceComponent: Component {
                TrackEntry {
                    page: list.page
                    index: slot.index
                    modelData: slot.modelData
                }
            }
        }
    }
}
