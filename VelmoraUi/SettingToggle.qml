import QtQuick

// A label, an optional note and an on/off switch. A `locked` one stands for an option that would
// alter the bit-perfect stream: shown, explained by its note, never switched.
Item {
    id: toggle
    required property var window
    property string label: ""
    property string note: ""
    property bool checked: false
    property bool locked: false

    height: 50
    opacity: locked ? 0.5 : 1

    Column {
        anchors.left: parent.left
        anchors.right: track.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            text: toggle.label
            textFormat: Text.PlainText
            color: toggle.window.parchment
            font.family: toggle.window.body
            font.pixelSize: Sz.t16
        }
        Text {
            visible: toggle.note !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: toggle.note
            textFormat: Text.PlainText
            color: toggle.window.dim
            font.family: toggle.window.body
            font.pixelSize: Sz.t12
        }
    }
    Rectangle {
        id: track
        objectName: "track"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 24
        radius: 12
        border.width: 1
        border.color: Pal.ink61
        color: toggle.checked ? toggle.window.gold : Pal.ink53
        Rectangle {
            objectName: "knob"
            y: 3
            x: toggle.checked ? track.width - width - 3 : 3
            width: 18
            height: 18
            radius: 9
            color: toggle.checked ? Pal.ink17 : Pal.gold14
            // Not on the first placing: a toggle built on shows its knob on the right at once.
            Behavior on x { enabled: toggle.built; NumberAnimation { duration: 110; easing.type: Easing.Linear } }
        }
        TapHandler {
            enabled: !toggle.locked
            onTapped: toggle.checked = !toggle.checked
        }
    }
    property bool built: false
    Component.onCompleted: built = true
}
