import QtQuick

// The radio group: how the radio that carries on after a record chooses what comes next. The
// window stores each value and hands it to the station.
Column {
    id: group
    required property var window
    required property var view
    objectName: "radioGroup"
    visible: view.group === "radio"
    spacing: 14
    Text {
        text: "RADIO FROM YOUR LIBRARY"
        textFormat: Text.PlainText
        color: group.window.gold
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
    SettingsBoundToggle {
        objectName: "wanderToggle"
        window: group.window
        width: parent.width
        label: "Let the radio wander"
        note: "Off keeps the evening on the shelf of the record you started from. On lets smaller genres take their turn."
        source: group.window
        prop: "radioWander"
    }
    SettingsBoundToggle {
        objectName: "afterEndToggle"
        window: group.window
        width: parent.width
        label: "Keep playing after the end"
        note: "When a record or playlist ends, the radio carries on from its last track. It stops the moment you choose any music yourself."
        source: group.window
        prop: "radioAfterEnd"
        // Touching it answers the question asked at the end of a queue.
        onFlipped: group.window.radioAfterAsked = true
    }
    SettingChoice {
        objectName: "transitionsChoice"
        window: group.window
        width: parent.width
        label: "Transitions"
        note: "How far the energy may move from one track to the next."
        options: [{ k: "gentle", l: "Gentle" }, { k: "normal", l: "Normal" }, { k: "free", l: "Free" }]
        value: group.window.radioTransitions
        onPicked: (v) => group.window.radioTransitions = v
    }
}
