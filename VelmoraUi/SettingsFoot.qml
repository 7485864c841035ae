import QtQuick

// The foot of the Advanced page: this copy's version, whether a newer one is out, problem reports.
Column {
    id: foot
    required property var window
    required property var view
    objectName: "settingsFoot"
    spacing: 10
    topPadding: 24
    Rectangle { width: Math.min(parent.width, 520); height: 1; color: Pal.ink40 }
    Text {
        objectName: "versionLine"
        text: "Velmora " + appVersion
        textFormat: Text.PlainText
        color: foot.window.dim
        font.family: foot.window.body
        font.pixelSize: Sz.t13
    }
    AppUpdateLine {
        objectName: "appUpdateLine"
        window: foot.window
        width: Math.min(parent.width, 520)
    }
    Text {
        objectName: "reportLink"
        text: "Send a problem report…"
        textFormat: Text.PlainText
        color: reportHover.hovered ? foot.window.parchment : foot.window.gold
        font.family: foot.window.body
        font.pixelSize: Sz.t13
        HoverHandler { id: reportHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: foot.window.openReport() }
    }
}
