import QtQuick

// An outlined pill of the records group. `look` picks its colours under the pointer: "go" fills
// gold, "quiet" lightens, "stop" and "refuse" turn red (only "stop" fills). `armed` holds the
// border and label gold while a step waits for its second tap.
Rectangle {
    id: pill
    required property var window
    property string label: ""
    property string look: "go"
    property int pad: 32
    property int fixedWidth: 0
    property int size: Sz.t14
    property bool armed: false
    signal clicked()

    readonly property bool hot: hover.hovered
    width: fixedWidth > 0 ? fixedWidth : text.implicitWidth + pad
    height: 34
    radius: height / 2
    border.width: 1
    color: !hot ? "transparent"
                : look === "go" ? window.gold
                : look === "quiet" ? Pal.ink27
                : look === "stop" ? Pal.red03 : "transparent"
    border.color: armed ? window.gold
                        : !hot ? Pal.ink61
                        : look === "go" ? window.gold
                        : look === "quiet" ? Pal.gold03 : Pal.red07

    Text {
        id: text
        anchors.centerIn: parent
        text: pill.label
        textFormat: Text.PlainText
        color: pill.armed ? pill.window.gold
                          : !pill.hot ? pill.window.dim
                          : pill.look === "go" ? Pal.ink17
                          : pill.look === "quiet" ? pill.window.parchment : Pal.red15
        font.family: pill.window.body
        font.pixelSize: pill.size
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: pill.clicked()
    }
}
