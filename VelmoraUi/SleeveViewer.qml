import QtQuick

// The full-screen sleeve viewer: every picture of the record in view, fitted to the page and zoomed
// from 100 % to 600 %, turned with the arrow keys. It keeps nothing between openings: the zoom
// starts at 100 % each time and the index is whatever the opener set.
Item {
    id: viewer
    required property var window
    property real zoom: 1
    // The list can shrink before the index follows it.
    readonly property var entry: window.lightboxList.length > 0 ? window.lightboxList[window.lbIdx] || ({ u: "", label: "" })
                                                                : ({ u: "", label: "" })
    readonly property int count: window.lightboxList.length
    readonly property bool vizMode: window.lightboxIsViz
    readonly property string src: count > 0 && entry.u ? String(entry.u) : ""
    visible: window.lightboxOpen
    enabled: visible
    focus: visible

    onVisibleChanged: {
        if (visible) {
            zoom = 1
            forceActiveFocus()
        }
    }
    onSrcChanged: zoom = 1

    function close() { window.lightboxOpen = false }
    function step(by) {
        if (vizMode || count <= 1)
            return
        window.lightboxIndex = (window.lbIdx + by + count) % count
    }
    function zoomIn() { zoom = Math.min(6, zoom * 1.25) }
    function zoomOut() { zoom = Math.max(1, zoom * 0.8) }
    function zoomBy(d) { zoom = Math.max(1, Math.min(6, zoom * Math.pow(1.15, d / 120))) }
    readonly property string zoomText: Math.round(zoom * 100) + "%"

    // Grabbed only while they can act: a shortcut that is merely disabled still takes its key
    // from the others of the same sequence, the overlays' Escape among them. The same three
    // objects grab again on the next opening, so no stale copy can make a key ambiguous.
    readonly property bool arrowsOn: window.lightboxOpen && !vizMode && count > 1
    Shortcut {
        sequences: viewer.window.lightboxOpen ? [StandardKey.Cancel] : []
        enabled: viewer.window.lightboxOpen
        onActivated: viewer.close()
    }
    Shortcut {
        sequence: viewer.arrowsOn ? "Left" : ""
        enabled: viewer.arrowsOn
        onActivated: viewer.step(-1)
    }
    Shortcut {
        sequence: viewer.arrowsOn ? "Right" : ""
        enabled: viewer.arrowsOn
        onActivated: viewer.step(1)
    }

    // Only the clicks that nothing above takes reach the backdrop, and close the viewer.
    MouseArea {
        objectName: "viewerBackdrop"
        anchors.fill: parent
        onClicked: viewer.close()
        Rectangle {
            anchors.fill: parent
            color: Pal.veil04
        }
    }
    // A tap on the visualiser moves it on; falling through, it would shut the viewer.
    MouseArea {
        objectName: "viewerGuard"
        anchors.fill: parent
        enabled: viewer.visible && viewer.vizMode
        visible: enabled
        acceptedButtons: Qt.AllButtons
    }

    Flickable {
        id: lbFlick
        objectName: "lbFlick"
        anchors.fill: parent
        anchors.topMargin: 30
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        anchors.bottomMargin: 78
        visible: !viewer.vizMode
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        readonly property real naturalW: lbImg.implicitWidth
        readonly property real naturalH: lbImg.implicitHeight
        readonly property real baseScale: naturalW > 0 && naturalH > 0 ? Math.min(width / naturalW, height / naturalH) : 1
        readonly property real drawnW: naturalW * baseScale * viewer.zoom
        readonly property real drawnH: naturalH * baseScale * viewer.zoom
        contentWidth: Math.max(width, drawnW)
        contentHeight: Math.max(height, drawnH)
        // The scroll stays where it was as the zoom changes; a shrinking picture brings it back in.
        onContentWidthChanged: contentX = Math.max(0, Math.min(contentX, contentWidth - width))
        onContentHeightChanged: contentY = Math.max(0, Math.min(contentY, contentHeight - height))

        // Presses anywhere on the page are the page's, beside a narrow picture too; the wheel zooms.
        MouseArea {
            objectName: "lbPage"
            width: lbFlick.contentWidth
            height: lbFlick.contentHeight
            onWheel: function(wheel) {
                viewer.zoomBy(viewer.window.wheelPx(wheel, false))
                wheel.accepted = true
            }
        }
        Image {
            id: lbImg
            objectName: "lbImg"
            x: Math.max(0, (lbFlick.contentWidth - width) / 2)
            y: Math.max(0, (lbFlick.contentHeight - height) / 2)
            width: lbFlick.drawnW
            height: lbFlick.drawnH
            source: viewer.src
            sourceSize.width: 2200
            sourceSize.height: 2200
            asynchronous: true
            smooth: true
            mipmap: true
        }
    }

    Rectangle {
        objectName: "viewerClose"
        z: 5
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 22
        anchors.rightMargin: 22
        width: 40
        height: 40
        radius: 20
        color: Pal.veil05
        border.width: 1
        border.color: Pal.ink57
        Text {
            anchors.centerIn: parent
            text: "✕"
            textFormat: Text.PlainText
            color: Pal.paper10
            font.pixelSize: Sz.t18
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: viewer.close()
        }
    }

    Text {
        objectName: "viewerCaption"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.topMargin: 26
        anchors.leftMargin: 26
        visible: !viewer.vizMode
        // On a booklet the caption is the only sense of place: no scroll bar, no thumbnails.
        text: (viewer.count > 0 ? viewer.entry.label || "" : "")
              + (viewer.count > 1 ? "       " + (viewer.window.lbIdx + 1) + " / " + viewer.count : "")
        textFormat: Text.PlainText
        color: Pal.paper07
        font.family: viewer.window.body
        font.pixelSize: Sz.t16
    }

    Row {
        objectName: "zoomRow"
        z: 5
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 22
        spacing: 14
        visible: !viewer.vizMode
        Repeater {
            model: ["−", "", "+"]
            Item {
                id: cell
                required property string modelData
                required property int index
                width: index === 1 ? 56 : 36
                height: 36
                Rectangle {
                    objectName: cell.index === 0 ? "zoomOut" : cell.index === 2 ? "zoomIn" : ""
                    visible: cell.index !== 1
                    anchors.fill: parent
                    radius: 18
                    color: Pal.veil05
                    border.width: 1
                    border.color: Pal.ink57
                    Text {
                        anchors.centerIn: parent
                        text: cell.modelData
                        textFormat: Text.PlainText
                        color: Pal.paper10
                        font.pixelSize: Sz.t20
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: cell.index === 0 ? viewer.zoomOut() : viewer.zoomIn()
                    }
                }
                Text {
                    objectName: "zoomText"
                    visible: cell.index === 1
                    anchors.fill: parent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: viewer.zoomText
                    textFormat: Text.PlainText
                    color: Pal.paper07
                    font.family: viewer.window.mono
                    font.pixelSize: Sz.t13
                }
            }
        }
    }
}
