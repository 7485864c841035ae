import QtQuick

// The record page's row of buttons: the radio from this record, every CD of it, the output, the
// way out of DoP, a playlist, and the details.
Flow {
    id: npButtons
    required property var window
    required property var page
    spacing: 10

    readonly property var rec: window.album || ({})
    readonly property bool pageIsNow: window.npIndex >= 0 && !!window.npAlbum && !!window.album
                                      && (window.npAlbum === window.album
                                          || (!!rec.path && rec.path === window.nowPath))
    readonly property bool pageIsRecord: !!rec.path && rec.synthetic !== true
    readonly property bool compact: page.compact
    readonly property var discDirs: page.versionsInfo.data && page.versionsInfo.data.discDirs
                                    ? page.versionsInfo.data.discDirs : []
    readonly property alias outChip: outChip

    PillButton {
        objectName: "radioButton"
        window: npButtons.window
        // The radio plays on this computer; without it, or with a phone as the output, no button.
        visible: npButtons.window.radioAvailable && !remote.phoneActive && (npButtons.pageIsNow || npButtons.pageIsRecord)
        glyph: "radio"
        label: "Radio"
        iconOnly: npButtons.compact
        on: npButtons.window.radioOn && !npButtons.window.radioEnding
        tip: npButtons.window.radioOn && npButtons.window.radioEnding && npButtons.pageIsNow
             ? "The radio stops after this song. Press to keep it on"
             : npButtons.window.radioOn && !npButtons.window.radioEnding
               ? "The radio is on. Press to stop it after this song"
               : npButtons.pageIsNow ? "A station from your own records, starting from this track"
                                     : "A station from your own records, starting from this album"
        onClicked: {
            var w = npButtons.window
            if (w.radioOn && !w.radioEnding)
                w.radioStopAfterThis()
            else if (npButtons.pageIsNow)
                w.radioFromNow()
            else
                w.startRadio(npButtons.rec.path, "", 0)
        }
    }
    PillButton {
        objectName: "playAllCds"
        window: npButtons.window
        visible: npButtons.discDirs.length > 1 && !npButtons.page.versionsInfo.data.box && npButtons.pageIsRecord
        label: "Play all " + npButtons.discDirs.length + " CDs"
        tip: "Every CD of this album, in order"
        onClicked: npButtons.window.playBox(npButtons.discDirs, npButtons.rec.path)
    }
    OutputPicker {
        id: outChip
        objectName: "outChip"
        window: npButtons.window
        chip: true
        // Claimed only for what sounds here untouched, and never for a lossy file.
        badge: npButtons.page.fmtLive && !npButtons.page.fmtQuiet && engine.statusLevel === 0 ? "Bit-perfect" : ""
        badgeColor: Pal.green02
    }
    PillButton {
        objectName: "dopWayOut"
        window: npButtons.window
        visible: npButtons.page.fmtLive && engine.fmtPath === "DoP" && engine.dopFirstTime === true
        label: "Doesn't sound right? Play as PCM"
        tip: "This DAC will get DSD as PCM from now on. You can change it in Settings, Output."
        onClicked: {
            engine.setDsdMode(engine.currentDevice, "pcm")
            npButtons.window.replayAtSamePlace()
        }
    }
    PillButton {
        objectName: "addButton"
        window: npButtons.window
        visible: npButtons.pageIsNow || npButtons.pageIsRecord
        glyph: "add"
        label: "Add to playlist"
        iconOnly: npButtons.compact
        tip: npButtons.pageIsNow ? "Add the track that is playing" : "Add this album"
        onClicked: {
            var w = npButtons.window
            // A queue place outside the queue has no track to add; the record's tracks go instead.
            if (npButtons.pageIsNow && w.npIndex < w.npList.length)
                w.openAddOverlay([w.npList[w.npIndex]])
            else
                w.openAddOverlay(w.enrichAlbum(w.albumWithTracks(w.album)))
        }
    }
    PillButton {
        objectName: "detailsButton"
        window: npButtons.window
        glyph: npButtons.compact ? "info" : ""
        iconOnly: npButtons.compact
        label: npButtons.compact ? "Details" : npButtons.page.details ? "Details ⌃" : "Details ›"
        on: npButtons.page.details && !npButtons.page.comparing
        muted: npButtons.page.comparing
        tip: npButtons.page.comparing ? "Hidden while you compare, so you cannot tell which version is playing" : ""
        onClicked: npButtons.page.details = !npButtons.page.details
    }
}
