import QtQuick

// The heading of one zone of the search results, with its "See all" link. `pane` is the grouped
// results pane (`f`, `total(kind)`, `finder`); `wall` is the wall's root (`window`, `searchField`).
Item {
    id: fh

    required property var wall
    required property var pane
    readonly property var window: wall.window

    property string kind: ""
    property string label: ""
    property int shown: 0
    readonly property int all: fh.pane.f ? fh.pane.total(kind) : 0
    objectName: "head-" + kind
    visible: shown > 0
    width: parent ? parent.width : 0
    height: visible ? 44 : 0
    Text {
        y: 18
        text: fh.label
        textFormat: Text.PlainText
        color: fh.window.gold
        font.family: fh.window.body
        font.pixelSize: Sz.t13
        font.letterSpacing: 3
    }
    Text {
        objectName: "seeAll"
        y: 16
        anchors.right: parent.right
        visible: fh.all > fh.shown
        text: "See all " + Number(fh.all).toLocaleString(Qt.locale("en_US"), "f", 0)
        textFormat: Text.PlainText
        color: fhHov.hovered ? fh.window.gold : fh.window.dim
        font.family: fh.window.body
        font.pixelSize: Sz.t14
        HoverHandler { id: fhHov; cursorShape: Qt.PointingHandCursor }
        TapHandler {
            onTapped: {
                fh.wall.searchField.focus = false
                fh.pane.finder.seeAll(fh.kind)
            }
        }
    }
    Rectangle { y: 40; width: parent.width; height: 1; color: Pal.ink40 }
}
