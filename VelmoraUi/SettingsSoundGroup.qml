import QtQuick
import QtQuick.Controls

// The sound group of the settings screen: which output sounds, and which outputs are listed.
Column {
    id: group
    required property var window
    required property var view
    objectName: "soundGroup"
    visible: view.group === "sound"

    Column {
        width: Math.min(parent.width, 520)
        spacing: 12
        Text {
            text: "Output"
            textFormat: Text.PlainText
            color: group.window.dim
            font.family: group.window.body
            font.pixelSize: Sz.t13
        }
        OutputPicker { window: group.window }
        // The box's own text places its square at the start; without one the style centres
        // the square over the label.
        CheckBox {
            id: showAll
            objectName: "showAllOutputs"
            text: "List every output, not only the useful ones"
            checked: group.window.showAllOutputs
            onToggled: group.window.showAllOutputs = checked
            contentItem: Text {
                leftPadding: showAll.indicator.width + 8
                text: showAll.text
                textFormat: Text.PlainText
                color: group.window.parchment
                font.family: group.window.body
                font.pixelSize: Sz.t14
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
