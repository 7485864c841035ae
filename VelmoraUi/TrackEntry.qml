import QtQuick
import "tracklist.js" as Tl

// One entry of the tracklist: the rule of a new disc, the heading of a work before its first part,
// the track's row, and under it the other performances of its part while they are open.
Column {
    id: trkRow
    required property var page
    required property int index
    required property var modelData

    readonly property var window: page.window
    readonly property var tl: window.album && window.album.tracklist ? window.album.tracklist : []
    readonly property bool newDisc: Tl.newDisc(tl, index)
    readonly property int shownNo: Tl.shownNo(tl, index)
    readonly property var wi: page.worksInfo
    readonly property var heading: wi && wi.heads ? (wi.heads[String(index)] || null) : null

    objectName: "trkRow-" + index
    width: parent ? parent.width : 0

    // Made only where it stands: most tracks open no disc and no work.
    Loader {
        objectName: "discRuleSlot"
        active: trkRow.newDisc
        width: parent.width
        sourceComponent: Component {
            Item {
                objectName: "discRule"
                width: trkRow.width
                height: 30
                Row {
                    x: 16
                    width: parent.width - 32
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    spacing: 10
                    Text {
                        objectName: "discLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: Tl.discLabel(trkRow.modelData)
                        textFormat: Text.PlainText
                        color: trkRow.window.gold
                        font.family: trkRow.window.mono
                        font.pixelSize: Sz.t11
                        font.letterSpacing: 3
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 60
                        height: 1
                        color: Pal.ink56
                    }
                }
            }
        }
    }
    Loader {
        objectName: "workHeadingSlot"
        active: trkRow.heading !== null
        width: parent.width
        sourceComponent: Component {
            Item {
                id: workHead
                objectName: "workHeading"
                width: trkRow.width
                height: headCol.height + 18
                Column {
                    id: headCol
                    objectName: "headCol"
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: headComp.left
                    anchors.rightMargin: 16
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    spacing: 2
                    Text {
                        objectName: "workTitle"
                        width: parent.width
                        text: trkRow.heading ? (trkRow.heading.title || "") : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: trkRow.window.parchment
                        font.family: trkRow.window.body
                        font.pixelSize: Sz.t17
                    }
                    Text {
                        objectName: "workCatno"
                        visible: text !== ""
                        width: parent.width
                        text: trkRow.heading && trkRow.heading.catno ? String(trkRow.heading.catno) : ""
                        textFormat: Text.PlainText
                        color: trkRow.window.dim
                        font.family: trkRow.window.body
                        font.pixelSize: Sz.t13
                    }
                }
                Text {
                    id: headComp
                    objectName: "headComp"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 8
                    // A long name gives way to the work's title: it takes two fifths at most and is cut.
                    width: Math.min(implicitWidth, Math.round((parent.width - 48) * 0.4))
                    elide: Text.ElideRight
                    text: trkRow.heading && trkRow.heading.composer ? String(trkRow.heading.composer) : ""
                    textFormat: Text.PlainText
                    color: compHover.hovered ? trkRow.window.gold : trkRow.window.dim
                    font.underline: compHover.hovered
                    font.family: trkRow.window.body
                    font.pixelSize: Sz.t13
                    HoverHandler { id: compHover; enabled: headComp.text !== ""; cursorShape: Qt.PointingHandCursor }
                    TapHandler { enabled: headComp.text !== ""; onTapped: trkRow.page.openComposer(headComp.text) }
                }
            }
        }
    }
    TrackRow {
        objectName: "trackRow-" + trkRow.index
        page: trkRow.page
        index: trkRow.index
        modelData: trkRow.modelData
        shownNo: trkRow.shownNo
        width: trkRow.width
    }

    Loader {
        objectName: "perfsLoader"
        property bool perfMode: true
        width: trkRow.width
        active: !!trkRow.wi && trkRow.wi.perfsIndex === trkRow.index
        height: item ? item.implicitHeight : 0
        sourceComponent: trkRow.page.worksListComp
    }
}
