import QtQuick

// The line at the page's top left that leads back: to the library place, or along the records
// passed through by way of people's other records, the latest three on the line.
Row {
    id: back
    required property var window
    spacing: 8

    readonly property var trail: window.trail || []
    readonly property int n: trail.length
    readonly property int m: Math.min(3, n)
    readonly property var shown: trail.slice(n - m)

    Item {
        objectName: "backMark"
        width: mark.implicitWidth
        height: 44
        Rectangle {
            anchors.centerIn: parent
            width: 44
            height: 44
            radius: 22
            color: markHover.hovered ? Pal.ink40 : "transparent"
        }
        Text {
            id: mark
            anchors.centerIn: parent
            text: "‹"
            textFormat: Text.PlainText
            color: back.window.parchment
            font.pixelSize: Sz.t26
        }
        // The mark is small; its hover and tap reach 16 pixels beyond it.
        Item {
            anchors.fill: parent
            anchors.leftMargin: -16
            anchors.rightMargin: -16
            anchors.topMargin: (parent.height - mark.implicitHeight) / 2 - 16
            anchors.bottomMargin: (parent.height - mark.implicitHeight) / 2 - 16
            HoverHandler { id: markHover; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    if (back.n > 0)
                        back.window.goBackTo(back.n - 1)
                    else
                        back.window.screen = "wall"
                }
            }
        }
    }
    Text {
        objectName: "trailMore"
        visible: back.n > 3
        anchors.verticalCenter: parent.verticalCenter
        text: "…"
        textFormat: Text.PlainText
        color: moreHover.hovered ? back.window.gold : back.window.parchment
        font.family: back.window.body
        font.pixelSize: Sz.t15
        HoverHandler { id: moreHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: back.window.goBackTo(back.n - 4) }
    }
    Text {
        visible: back.n > 3
        anchors.verticalCenter: parent.verticalCenter
        text: "·"
        textFormat: Text.PlainText
        color: back.window.dim
        font.family: back.window.body
        font.pixelSize: Sz.t15
    }
    Repeater {
        model: back.m
        Row {
            id: step
            required property int index
            readonly property int k: back.n - back.m + index
            readonly property var entry: back.trail[k] || ({})
            objectName: "trailStep-" + index
            spacing: 8
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            Text {
                objectName: "trailTitle"
                width: Math.min(implicitWidth, 180)
                text: step.entry.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: stepHover.hovered ? back.window.gold : back.window.parchment
                font.family: back.window.body
                font.pixelSize: Sz.t15
                HoverHandler { id: stepHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: back.window.goBackTo(step.k) }
            }
            Text {
                text: "·"
                textFormat: Text.PlainText
                color: back.window.dim
                font.family: back.window.body
                font.pixelSize: Sz.t15
            }
        }
    }
    Text {
        objectName: "placeName"
        anchors.verticalCenter: parent.verticalCenter
        text: back.window.libraryPlaceName
        textFormat: Text.PlainText
        color: back.window.dim
        font.family: back.window.body
        font.pixelSize: Sz.t15
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler {
            onTapped: {
                back.window.trail = []
                back.window.screen = "wall"
            }
        }
    }
}
