import QtQuick

// The Artists tab's row under the top bar: whom to see ("all", "composers") and in which order.
// `wall` is the wall's root (`window`); `barBottom` is the top bar's bottom.
Row {
    id: artistRow
    objectName: "artistRow"

    required property var wall
    readonly property var window: wall.window
    property real barBottom: 0

    z: 40
    visible: artistRow.window.libraryTab === "artists" || artistRow.window.libraryTab === "composers"
    y: artistRow.barBottom + 12
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    spacing: 30
    LineWord {
        wall: artistRow.wall
        objectName: "rowAll"
        label: "all"
        on: artistRow.window.libraryTab === "artists"
        onClicked: artistRow.window.libraryTab = "artists"
    }
    LineWord {
        wall: artistRow.wall
        objectName: "rowComposers"
        label: "composers"
        on: artistRow.window.libraryTab === "composers"
        onClicked: artistRow.window.libraryTab = "composers"
    }
    Rectangle { y: 6; width: 1; height: 18; color: artistRow.window.dim; opacity: 0.35 }
    Repeater {
        model: [["amount", "most"], ["name", "a-z"], ["newest", "newest"], ["oldest", "oldest"]]
        delegate: LineWord {
            wall: artistRow.wall
            required property var modelData
            objectName: "sort-" + modelData[0]
            label: modelData[1]
            on: artistRow.window.artistSort === modelData[0]
            onClicked: artistRow.window.artistSort = modelData[0]
        }
    }
}
