import QtQuick

// The full-screen sleeve viewer: every picture of the record in view, stepped with the arrow keys.
// A picture still on its way shows its caption alone.
Item {
    id: viewer
    required property var window
    // The list can shrink before the index follows it.
    readonly property var entry: window.lightboxList[window.lbIdx] || ({ u: "", label: "" })
    readonly property int count: window.lightboxList.length
    visible: window.lightboxOpen
    enabled: visible
    focus: visible
    onVisibleChanged: if (visible) forceActiveFocus()

    function step(by) {
        if (window.lightboxIsViz || count <= 1)
            return
        window.lightboxIndex = (window.lbIdx + by + count) % count
    }
    Keys.onLeftPressed: step(-1)
    Keys.onRightPressed: step(1)
    // A key handler, not a window shortcut: a shortcut on Escape takes the key from every other
    // overlay, even while it is disabled.
    Keys.onEscapePressed: viewer.window.lightboxOpen = false

    Rectangle {
        anchors.fill: parent
        color: Pal.veil07
        MouseArea { anchors.fill: parent; onClicked: viewer.window.lightboxOpen = false }
    }
    Image {
        objectName: "viewerPicture"
        anchors.fill: parent
        anchors.margins: 48
        anchors.bottomMargin: 72
        source: viewer.visible ? viewer.entry.u || "" : ""
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        smooth: true
        mipmap: true
        // Presses on the picture do not close the viewer.
        MouseArea { anchors.centerIn: parent; width: parent.paintedWidth; height: parent.paintedHeight }
    }
    Text {
        objectName: "viewerCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        text: viewer.entry.label + (viewer.count > 1 ? "   " + (viewer.window.lbIdx + 1) + " / " + viewer.count : "")
        textFormat: Text.PlainText
        color: viewer.window.parchment
        font.family: viewer.window.body
        font.pixelSize: Sz.t14
    }
    Text {
        objectName: "viewerClose"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 18
        text: "✕"
        textFormat: Text.PlainText
        color: viewer.window.dim
        font.pixelSize: Sz.t21
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: viewer.window.lightboxOpen = false }
    }
}
