import QtQuick
import "numbers.js" as Numbers

// The album database's block of the settings: how old the local one is, whether a newer one is
// offered, how a download or preparation is going, what went wrong, and at most one button. The
// work is all the download's; this only picks one screen from its state, in a fixed order, and
// words it.
Column {
    id: panel
    required property var window
    // The host shows its own line about the refresh after a new database; the date is then not
    // written twice.
    property bool refreshShowing: false
    // Set from the answer of each tap on "Restart Velmora": true while the last one did not start.
    property bool restartFailed: false

    readonly property bool unpacking: mbdl.active && String(mbdl.stageText).startsWith("Unpacking")
    // The read-back of the final check counts; the quick check reports a total of 0.
    readonly property bool readingBack: (screen === "7" || screen === "8") && mbdl.verifying && mbdl.bytesTotal > 0
    readonly property string screen: mbdl.lockedElsewhere ? "22"
                                   : mbdl.readyToRestart ? "21"
                                   : mbdl.active && mbdl.phase === "fixed" ? "7"
                                   : mbdl.active && mbdl.phase === "steps" ? "8"
                                   : mbdl.active && mbdl.olderVersion && !unpacking ? "23"
                                   : mbdl.active && unpacking ? "6"
                                   : mbdl.active && mbdl.phase === "download" ? "5"
                                   : mbdl.pausedDownload ? "3p"
                                   : mbdl.failed ? "err"
                                   : mbdl.cannotOpen !== "" ? "18"
                                   : mbdl.noDatabase ? "11"
                                   : mbdl.hasOffer ? "3"
                                   : mbdl.upToDate ? "4"
                                   : "2"
    readonly property string dayLine: mbdl.localDay !== "" ? "Your album database is from " + mbdl.localDay + "." : ""

    // "have of total": before the first report of the program's life the total is -1, and an
    // unknown total is left out rather than written as a negative size.
    function amounts(places) { return Numbers.amountsText(mbdl.bytesHave, mbdl.bytesTotal, places) }
    function inScreens(keys) { return keys.indexOf(screen) >= 0 }

    readonly property string restartText: {
        var serving = appService.serving
        var prefix = !restartFailed ? ""
                   : serving ? "Velmora couldn't restart itself. Use Quit Velmora in Settings, then open it again.\n"
                   : "Velmora couldn't restart itself. Close it and open it again.\n"
        return prefix + (serving
                         ? "The new album database is ready. Closing the window keeps Velmora running for your paired devices, so restart it from here to start using the new one."
                         : "The new album database is ready. Close and open Velmora to start using it.")
    }
    readonly property string statusText: {
        switch (screen) {
        case "22": return "Another Velmora on this computer is updating the album database. This one will use it as soon as that finishes."
        case "21": return restartText
        case "7": return readingBack ? "" : "Preparing the album database. This step can't be paused. Keep Velmora open for a few minutes."
        case "3p": return "Download paused · " + amounts(2) + " kept"
        case "err": return mbdl.errorText
        case "18": return "The album database can't be opened: " + mbdl.cannotOpen + ". Download it again."
        case "11": return "No album database yet. Velmora can play your music, but can't recognise records or fetch pictures without it"
                          + (mbdl.offerBytes > 0 ? " · about " + Numbers.sizeText(mbdl.offerBytes, 2) + " to download." : ".")
        case "3": return "A newer one is available, from " + mbdl.offerDay + " · " + Numbers.sizeText(mbdl.offerBytes, 2) + " to download."
        case "4": return "This is the latest one."
        }
        return ""
    }
    readonly property string progressText: {
        var checkingLine = "Checking the album database · " + amounts(1)
        switch (screen) {
        case "7": return readingBack ? checkingLine : ""
        case "8":
            if (mbdl.verifying)
                return mbdl.bytesTotal > 0 ? checkingLine : "Checking the album database. This can take a few minutes."
            return "Preparing the album database · step " + mbdl.step + " of 6"
        case "23": return "Your album database is from an older version of Velmora. Getting the right one · " + amounts(2)
        case "6": return "Unpacking the album database · " + amounts(1)
        case "5":
            if (String(mbdl.stageText).startsWith("The connection broke"))
                return mbdl.stageText + " · " + amounts(2) + " kept"
            return "Getting the album database · " + amounts(2) + " · music keeps playing"
        }
        return ""
    }
    readonly property string buttonLabel: {
        switch (screen) {
        // Without a catalogue named there is nowhere to look for a newer one.
        case "2": case "4": return mbdl.catalogueNamed ? "Check for newer" : ""
        case "err": return mbdl.errorOffersCheck && mbdl.catalogueNamed ? "Check for newer" : ""
        case "3": case "3p": return "Update"
        case "11": return "Download"
        case "18": return "Download again"
        case "5": case "6": case "8": case "23": return "Stop"
        case "21": return appService.serving ? "Restart Velmora" : ""
        }
        return ""
    }

    spacing: 8

    Text {
        objectName: "albumDbDay"
        width: panel.width
        wrapMode: Text.WordWrap
        visible: !panel.refreshShowing && panel.dayLine !== "" && panel.inScreens(["2", "3", "3p", "4", "err"])
        text: panel.dayLine
        textFormat: Text.PlainText
        color: panel.window.parchment
        font.family: panel.window.body
        font.pixelSize: Sz.t14
    }
    Text {
        objectName: "albumDbOlderRules"
        width: panel.width
        wrapMode: Text.WordWrap
        visible: mbdl.olderTextRules && panel.inScreens(["2", "3", "4"])
        text: "This album database was made for an earlier version of Velmora. Update it so every record is recognised."
        textFormat: Text.PlainText
        color: panel.window.parchment
        font.family: panel.window.body
        font.pixelSize: Sz.t14
    }
    Text {
        objectName: "albumDbStatus"
        width: panel.width
        wrapMode: Text.WordWrap
        visible: text !== ""
        text: panel.statusText
        textFormat: Text.PlainText
        color: panel.screen === "err" ? Pal.red15 : panel.window.dim
        font.family: panel.window.body
        font.pixelSize: Sz.t14
    }
    Text {
        objectName: "albumDbResuming"
        width: panel.width
        wrapMode: Text.WordWrap
        visible: mbdl.resuming && panel.inScreens(["5", "6", "7", "8"])
        text: "Resuming the update\u2026"
        textFormat: Text.PlainText
        color: panel.window.parchment
        font.family: panel.window.body
        font.pixelSize: Sz.t14
    }
    AlbumDbProgress {
        id: progress
        objectName: "albumDbProgress"
        readonly property bool counted: panel.readingBack
        window: panel.window
        width: panel.width
        visible: panel.inScreens(["5", "6", "8", "23"]) || panel.readingBack
        line: panel.progressText
        fraction: counted ? mbdl.bytesHave / mbdl.bytesTotal
                : panel.screen === "8" ? 0
                : mbdl.bytesTotal > 0 ? mbdl.bytesHave / mbdl.bytesTotal
                : -1
        creeping: panel.screen === "8" && !mbdl.failed && !counted
        stepKey: mbdl.phase + mbdl.step + (mbdl.verifying ? "v" : "")
    }
    Rectangle {
        id: btn
        objectName: "albumDbButton"
        readonly property string label: panel.buttonLabel
        // While a job runs only "Stop" can be pressed; nothing while a check runs or another
        // instance holds the database.
        readonly property bool usable: !mbdl.lockedElsewhere && !mbdl.checking && !(label !== "Stop" && mbdl.active)
        readonly property bool hot: btnHov.hovered && usable
        visible: label !== ""
        width: btnTxt.implicitWidth + 32
        height: 38
        radius: 19
        opacity: usable ? 1 : 0.4
        border.width: 1
        color: hot ? panel.window.gold : "transparent"
        border.color: hot ? panel.window.gold : Pal.ink61

        Text {
            id: btnTxt
            objectName: "albumDbButtonLabel"
            anchors.centerIn: parent
            text: btn.label
            textFormat: Text.PlainText
            color: btn.hot ? Pal.ink17 : panel.window.dim
            font.family: panel.window.body
            font.pixelSize: Sz.t14
        }
        HoverHandler {
            id: btnHov
            cursorShape: btn.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
        TapHandler {
            enabled: btn.usable
            onTapped: {
                switch (btn.label) {
                case "Check for newer": mbdl.checkForNewer(); break
                case "Update": mbdl.update(); break
                case "Download": mbdl.retry(); break
                case "Download again": mbdl.downloadAgain(); break
                case "Stop": mbdl.cancel(); break
                // A restart that does not start keeps the panel here and says so above the button.
                case "Restart Velmora": panel.restartFailed = !appService.restart(); break
                }
            }
        }
    }
}
