import QtQuick

// Whether a newer Velmora has been published, as the album-database service last learned it. It
// looks only when its link is pressed, always says when the catalogue was read, and never calls
// this copy the newest unless it knows.
Column {
    id: line
    required property var window
    property bool asked: false
    property string before: ""
    property bool fromCache: false
    readonly property string when: mbdl.appCheckedAt !== "" ? "Looked for a new Velmora version at " + mbdl.appCheckedAt : ""
    readonly property string sysName: Qt.platform.os === "windows" ? "Windows"
                                      : (Qt.platform.os === "osx" || Qt.platform.os === "macos") ? "macOS" : "Linux"
    readonly property string verdict: {
        if (mbdl.appNewer)
            return "Velmora " + mbdl.appLatest + " is out (" + mbdl.appDay + ")."
        if (!mbdl.appKnown)
            return when !== "" ? when + ". Nothing new for " + sysName + " yet." : ""
        if (mbdl.appNewsDay !== "")
            return when + ", but the news is from " + mbdl.appNewsDay + "."
        if (mbdl.appAhead)
            return when + ". This Velmora is newer than the published one (" + mbdl.appLatest + ")."
        if (mbdl.appSame)
            return when + ". This is the newest Velmora."
        return when + "."
    }
    readonly property string sentence: {
        if (asked && !mbdl.checking && mbdl.failed)
            return "Couldn't check just now." + (verdict !== "" ? " Last time: " + verdict : "")
        if (asked && !mbdl.checking && fromCache)
            return verdict + " Velmora asks at most once an hour, so it did not ask again."
        return verdict
    }
    readonly property bool busy: mbdl.active || (asked && mbdl.checking)
    spacing: 4

    Connections {
        target: mbdl
        function onChanged() {
            if (line.asked && !mbdl.checking && line.before !== "")
                line.fromCache = mbdl.appCheckedAt === line.before
        }
    }

    Text {
        objectName: "updateSentence"
        visible: text !== ""
        width: line.width
        text: line.sentence
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: mbdl.appNewer ? line.window.parchment : line.window.dim
        font.family: line.window.body
        font.pixelSize: Sz.t13
    }
    Text {
        objectName: "packageHint"
        visible: mbdl.appNewer && mbdl.appFromPackage
        width: line.width
        text: "Your package manager updates Velmora: sudo apt update && sudo apt upgrade"
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: line.window.dim
        font.family: line.window.mono
        font.pixelSize: Sz.t12
    }
    Row {
        spacing: 18
        Text {
            objectName: "pageLink"
            visible: mbdl.appNewer && mbdl.appPage !== ""
            text: mbdl.appFromPackage ? "The Velmora page ›" : "Get it ›"
            textFormat: Text.PlainText
            color: pageHover.hovered ? line.window.parchment : line.window.gold
            font.family: line.window.body
            font.pixelSize: Sz.t13
            HoverHandler { id: pageHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: Qt.openUrlExternally(mbdl.appPage) }
        }
        Text {
            objectName: "lookLink"
            // The news of a release comes with the catalogue: without one named there is none.
            visible: mbdl.catalogueNamed
            text: line.busy ? "Looking…" : "Look for a new Velmora version ›"
            textFormat: Text.PlainText
            color: line.busy ? line.window.dim : lookHover.hovered ? line.window.parchment : line.window.gold
            font.family: line.window.body
            font.pixelSize: Sz.t13
            HoverHandler { id: lookHover; cursorShape: line.busy ? Qt.ArrowCursor : Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    if (line.busy)
                        return
                    line.before = mbdl.appCheckedAt
                    line.fromCache = false
                    line.asked = true
                    mbdl.checkApp()
                }
            }
        }
    }
}
