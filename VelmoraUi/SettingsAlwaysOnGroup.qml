import QtQuick

// The always-on group: nothing to switch, only what closing the window does while the program
// serves devices, the application service's own line about now, and a way to quit fully.
Column {
    id: group
    required property var window
    required property var view
    objectName: "alwaysOnGroup"
    visible: view.group === "alwayson"
    spacing: 12

    // Composed once: none of its inputs changes while the program runs.
    property string explanation: ""
    function compose(lending, closeHides, autostarts) {
        return "There's nothing to switch on here. Velmora follows what you've set up. When Velmora "
            + "Remote is on (in Phone and TV) and you have a paired device"
            + (lending ? " or an active lending" : "")
            + ", closing the "
            + "window "
            + (closeHides ? "keeps Velmora running in the background" : "minimizes Velmora instead of quitting")
            + " so your devices can still reach it"
            + (autostarts ? ", and it starts when you log in." : ". It doesn't start by itself when you log in.")
            + " Otherwise, closing the window quits it, like any app."
    }
    Component.onCompleted: explanation = compose(!!remote.sharingEnabled, !!appService.closeHides, !!appService.autostarts)

    readonly property bool serving: !!appService.serving

    Text {
        text: "ALWAYS ON"
        textFormat: Text.PlainText
        color: group.window.gold
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
    Text {
        objectName: "alwaysOnExplanation"
        width: parent.width
        wrapMode: Text.WordWrap
        text: group.explanation
        textFormat: Text.PlainText
        color: group.window.dim
        font.family: group.window.body
        font.pixelSize: Sz.t14
    }
    Text {
        objectName: "alwaysOnStatus"
        width: parent.width
        wrapMode: Text.WordWrap
        text: appService.statusLine || ""
        textFormat: Text.PlainText
        color: group.serving ? Pal.green04 : Pal.gold12
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.italic: true
    }
    VeShareBtn {
        objectName: "alwaysOnQuit"
        window: group.window
        visible: group.serving
        label: "Quit Velmora"
        danger: true
        // The window asks first while the album database is in a step that cannot be paused.
        onClicked: group.view.window.quitOrAsk()
    }
}
