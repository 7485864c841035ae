import QtQuick

// The people on the record, as the details worker answers them for the page's folder: the first
// five by name and role, and how many more there are.
Column {
    id: creditsBox
    required property var window
    property var people: []
    property int shown: 5
    readonly property string askedFor: window.npPath ? window.npPath : ""
    visible: people.length > 0
    spacing: 4

    function ask() {
        if (askedFor !== "")
            library.creditsLater(askedFor)
        else
            people = []
    }
    onAskedForChanged: {
        // The people of the record before never stand under this one.
        people = []
        shown = 5
        ask()
    }
    Component.onCompleted: ask()

    Connections {
        target: library
        function onCreditsReady(dir, list) {
            if (dir === creditsBox.askedFor)
                creditsBox.people = list
        }
    }

    Text {
        text: "PEOPLE"
        textFormat: Text.PlainText
        color: creditsBox.window.dim
        font.family: creditsBox.window.body
        font.pixelSize: Sz.t11
        font.letterSpacing: 1
    }
    Flow {
        objectName: "creditsFlow"
        width: creditsBox.width
        spacing: 14
        Repeater {
            model: creditsBox.people.slice(0, creditsBox.shown)
            Text {
                required property var modelData
                objectName: "person"
                text: String(modelData.name || "") + (modelData.role ? " · " + modelData.role : "")
                      + (Number(modelData.alsoHere || 0) > 0 ? " — on " + Number(modelData.alsoHere)
                                                                 + (Number(modelData.alsoHere) === 1 ? " other record" : " other records") : "")
                textFormat: Text.PlainText
                color: Number(modelData.alsoHere || 0) > 0 ? creditsBox.window.gold : creditsBox.window.parchment
                font.family: creditsBox.window.body
                font.pixelSize: Sz.t13
            }
        }
        Text {
            objectName: "morePeople"
            visible: creditsBox.people.length > creditsBox.shown
            text: "+" + Math.min(60, creditsBox.people.length - creditsBox.shown)
            textFormat: Text.PlainText
            color: creditsBox.window.gold
            font.family: creditsBox.window.body
            font.pixelSize: Sz.t13
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: creditsBox.shown += 60 }
        }
    }
}
