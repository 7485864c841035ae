import QtQuick

// The records group of the settings screen: what the program knows of the listener's records,
// the librarian's controls, and what it is still unsure of. Its blocks stand 14 px apart in this
// one column, whose `plan` the sleeve note reads.
Column {
    id: organiseBox
    required property var window
    required property var view
    objectName: "organiseBox"
    visible: view.group === "records"
    spacing: 14

    // The librarian's plan, replaced whole by every answer; empty until the first one.
    property var plan: ({})
    function refresh() {
        library.organisePlanLater()
    }
    Component.onCompleted: refresh()
    Connections {
        target: library
        function onOrganisePlanReady(p) { organiseBox.plan = p }
        function onScanningChanged() {
            if (!library.scanning)
                organiseBox.refresh()
        }
    }
    // The counts change again when the sleeves finish arriving, long after the run that asked.
    Connections {
        target: sleeves
        function onCoverFetchChanged() {
            if (!sleeves.coversFetching)
                organiseBox.refresh()
        }
    }

    Text {
        text: "KNOWING YOUR RECORDS"
        textFormat: Text.PlainText
        color: organiseBox.window.gold
        font.family: organiseBox.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
    Text {
        objectName: "recordsIntro"
        width: organiseBox.width
        wrapMode: Text.WordWrap
        text: "Velmora works out which record each of your albums is, against a database of records "
              + "kept on this machine. Nothing about your library is sent anywhere to do it. It then "
              + "knows who played on each one, and can find a sleeve for the albums that have none. "
              + "Only that last step reaches the internet, and it asks for a picture by release number "
              + "and nothing else."
        textFormat: Text.PlainText
        color: organiseBox.window.dim
        font.family: organiseBox.window.body
        font.pixelSize: Sz.t14
    }
    AlbumDbPanel {
        id: albumDbPanel
        objectName: "albumDbPanel"
        window: organiseBox.window
        width: organiseBox.width
        refreshShowing: library.albumDbRefresh !== ""
    }
    Text {
        objectName: "refreshLine"
        visible: library.albumDbRefresh !== ""
        width: organiseBox.width
        wrapMode: Text.WordWrap
        text: library.albumDbRefresh
        textFormat: Text.PlainText
        color: organiseBox.window.parchment
        font.family: organiseBox.window.body
        font.pixelSize: Sz.t14
    }

    SettingsRecordsOpinion { window: organiseBox.window; width: organiseBox.width }
    SettingsRecordsRun { window: organiseBox.window; width: organiseBox.width }
    SettingsRecordsShare { window: organiseBox.window; visible: !library.scanning }
    // With the column's spacing twice, this sets the start-over button 34 px below the block above.
    Item {
        width: 1
        height: 6
        visible: startOverBtn.visible
    }
    SettingsRecordsStartOver {
        id: startOverBtn
        window: organiseBox.window
        visible: !library.scanning && !sleeves.coversFetching
    }
    Text {
        objectName: "sleevesNote"
        visible: !sleeves.coversFetching && (organiseBox.plan.sleevesLater || 0) > 0
        width: organiseBox.width
        wrapMode: Text.WordWrap
        text: "Sleeves for the albums that have none are fetched afterwards, in the "
              + "background, one at a time. They appear on your shelves as they "
              + "arrive, and you can keep using Velmora while they do."
        textFormat: Text.PlainText
        color: Pal.gold12
        font.family: organiseBox.window.body
        font.pixelSize: Sz.t13
        font.italic: true
    }
    Row {
        objectName: "fetchRow"
        visible: sleeves.coversFetching
        spacing: 10
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 100
            height: 4
            radius: 2
            color: Pal.ink56
            Rectangle {
                objectName: "fetchFill"
                height: parent.height
                radius: 2
                color: organiseBox.window.gold
                width: 100 * Math.min(1, Math.max(0, sleeves.coverFetchTotal > 0
                                                      ? sleeves.coverFetchDone / sleeves.coverFetchTotal : 0))
                Behavior on width { NumberAnimation { duration: 250 } }
            }
        }
        Text {
            objectName: "fetchText"
            anchors.verticalCenter: parent.verticalCenter
            // Wrapped within the group: the window's edge never cuts the sentence.
            width: Math.min(implicitWidth, organiseBox.width - 110)
            wrapMode: Text.Wrap
            text: "fetching sleeves · " + sleeves.coverFetchDone + " of " + sleeves.coverFetchTotal
                  + " · they appear in your library as they arrive"
            textFormat: Text.PlainText
            color: Pal.gold12
            font.family: organiseBox.window.body
            font.pixelSize: Sz.t13
            font.italic: true
        }
    }
    SettingsRecordsGuesses { window: organiseBox.window; width: organiseBox.width }
    SettingsRecordsLog { window: organiseBox.window; width: organiseBox.width }
}
