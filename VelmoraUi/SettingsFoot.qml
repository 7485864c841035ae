import QtQuick

// The foot of the Advanced page, under whichever group shows: this copy's version (selectable, to
// be copied into a message), the log and licence folders where the program has them, problem
// reports, and the way to remove everything the program keeps.
Column {
    id: foot
    required property var window
    required property var view
    objectName: "settingsFoot"
    spacing: 30

    // An empty folder text means the program has no such folder; its link is then absent.
    readonly property string logDir: typeof logFolder === "string" ? logFolder : ""
    readonly property string licenceDir: typeof licenceFolder === "string" ? licenceFolder : ""

    component FootLink: Text {
        id: link
        signal tapped()
        x: 36
        textFormat: Text.PlainText
        color: linkHover.hovered ? Pal.paper07 : Pal.gold27
        font.family: foot.window.mono
        font.pixelSize: Sz.t11
        font.underline: linkHover.hovered
        HoverHandler { id: linkHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: link.tapped() }
    }

    TextEdit {
        objectName: "versionLine"
        x: 36
        text: "Velmora " + appVersion
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        color: Pal.gold27
        font.family: foot.window.mono
        font.pixelSize: Sz.t11
    }
    FootLink {
        objectName: "logLink"
        visible: foot.logDir !== ""
        text: "Show the log file"
        onTapped: paths.open(foot.logDir)
    }
    FootLink {
        objectName: "reportLink"
        text: "Send a problem report…"
        onTapped: foot.window.openReport()
    }
    FootLink {
        objectName: "removeLink"
        text: "Remove Velmora's data…"
        onTapped: foot.view.removePop.open()
    }
    FootLink {
        objectName: "licenceLink"
        visible: foot.licenceDir !== ""
        text: "Licences"
        onTapped: paths.open(foot.licenceDir)
    }
}
