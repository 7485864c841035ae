import QtQuick

// One cell of the first-run mosaic: two picture layers, so that a new sleeve lands over the old
// one and the old one goes only once the new one has opened.
Rectangle {
    id: cell
    required property int index
    // The screen that counts the filled cells.
    required property var screen
    property real side: 12
    property bool filled: false
    // The sleeve shown or arriving here; empty for an empty cell.
    property string current: ""
    // The layer in front: 0 for imgA, 1 for imgB.
    property int live: 0
    readonly property int decodePx: Math.ceil(side) * 2

    width: side
    height: side
    radius: 2
    clip: true
    color: filled ? Pal.ink19 : "transparent"

    function show(url) {
        filled = true
        current = url
        var back = live === 0 ? imgB : imgA
        var front = live === 0 ? imgA : imgB
        var again = back.url === url
        back.scale = 1.06
        back.url = url
        live = live === 0 ? 1 : 0
        // The layer behind still holds this very picture: no load follows to say it has opened.
        if (again && back.status === Image.Ready)
            landed(back, front)
        else if (again && back.status === Image.Error)
            failed(back, front)
    }
    // The new sleeve settles: it arrives a little larger and sinks into place as it fades in.
    function landed(img, other) {
        img.opacity = 1
        img.scale = 1
        other.opacity = 0
    }
    // What was shown stays; a cell left with nothing is empty again rather than a grey box.
    function failed(img, other) {
        img.url = ""
        live = img === imgA ? 1 : 0
        current = other.opacity > 0 ? other.url : ""
        if (current === "" && filled) {
            filled = false
            screen.placed = Math.max(0, screen.placed - 1)
        }
    }
    // Only the layer in front answers for the cell: the one behind also reloads when the cell's
    // size changes, and must not come forward or empty the cell then.
    function statusOf(img, other, front) {
        if (img.status === Image.Ready && front)
            landed(img, other)
        else if (img.status === Image.Error && front)
            failed(img, other)
        else if (img.status === Image.Error)
            img.url = ""
    }

    // Through the picture provider, which refuses pictures too large for any sleeve before
    // decoding them, at twice the cell's size and outside the picture cache: up to 192 stay live
    // for as long as the screen shows.
    component Layer: Image {
        property string url: ""
        anchors.fill: parent
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: cell.decodePx
        sourceSize.height: cell.decodePx
        source: url === "" ? "" : "image://thumb/" + encodeURIComponent(url)
        opacity: 0
        scale: 1.06
        Behavior on opacity { NumberAnimation { duration: 800 } }
        Behavior on scale { NumberAnimation { duration: 900; easing.type: Easing.OutCubic } }
    }
    Layer {
        id: imgA
        objectName: "imgA"
        onStatusChanged: cell.statusOf(imgA, imgB, cell.live === 0)
    }
    Layer {
        id: imgB
        objectName: "imgB"
        onStatusChanged: cell.statusOf(imgB, imgA, cell.live === 1)
    }
}
