import QtQuick

// A label, an optional note and one line of option pills. It never moves its own mark: the
// instance binds `value` to its setting and writes what `picked` hands it.
Item {
    id: choice
    required property var window
    property string label: ""
    property string note: ""
    property var options: []
    property string value: ""
    signal picked(string v)

    height: 78

    Column {
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            text: choice.label
            textFormat: Text.PlainText
            color: choice.window.parchment
            font.family: choice.window.body
            font.pixelSize: Sz.t16
        }
        Text {
            visible: choice.note !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: choice.note
            textFormat: Text.PlainText
            color: choice.window.dim
            font.family: choice.window.body
            font.pixelSize: Sz.t12
        }
        Item { width: 1; height: 1 } // with the column's spacing, 5 px above the pills
        Row {
            objectName: "pills"
            spacing: 8
            Repeater {
                model: choice.options
                Rectangle {
                    id: pill
                    required property var modelData
                    readonly property bool chosen: choice.value === modelData.k
                    width: pillText.implicitWidth + 24
                    height: 28
                    radius: 14
                    border.width: 1
                    color: chosen ? choice.window.gold : "transparent"
                    border.color: chosen ? choice.window.gold : Pal.ink61
                    Text {
                        id: pillText
                        anchors.centerIn: parent
                        text: pill.modelData.l
                        textFormat: Text.PlainText
                        color: pill.chosen ? Pal.ink17 : choice.window.dim
                        font.family: choice.window.body
                        font.pixelSize: Sz.t13
                    }
                    TapHandler { onTapped: choice.picked(pill.modelData.k) }
                }
            }
        }
    }
}
