import QtQuick

// The playback block of the sound group. Options that would alter the bit-perfect stream are
// shown locked, so the listener sees they exist and why they are never applied.
Column {
    id: group
    required property var window
    required property var view
    objectName: "playbackGroup"
    visible: view.group === "sound"
    spacing: 14
    Text {
        text: "PLAYBACK"
        textFormat: Text.PlainText
        color: group.window.gold
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Velmora plays your music bit-perfect by default. Options that would alter the stream stay disabled."
        textFormat: Text.PlainText
        color: group.window.dim
        font.family: group.window.body
        font.pixelSize: Sz.t14
    }
    // No setting behind it: the queue always arms the next track ahead where the two allow it.
    SettingToggle {
        objectName: "gaplessToggle"
        window: group.window
        width: parent.width
        label: "Gapless playback"
        note: "Seamless transitions for continuous recordings. Preserves the stream."
        checked: true
    }
    SettingsBoundToggle {
        objectName: "resumeToggle"
        window: group.window
        width: parent.width
        label: "Resume on launch"
        note: "Reopen the last view: filter/search, open record and screen. Nothing plays by itself. A record starts fresh; a playlist keeps your place, waiting under the play button, because a long one is worth coming back to."
        source: group.window
        prop: "resumeSession"
    }
    Repeater {
        model: [
            { l: "ReplayGain normalization", n: "Disabled. Adjusting loudness would alter the bit-perfect stream." },
            { l: "Crossfade", n: "Disabled. Mixing adjacent tracks would alter the bit-perfect stream." },
            { l: "Software volume", n: "Disabled. Digital attenuation is not bit-perfect. Use your DAC or preamp." }
        ]
        SettingToggle {
            required property var modelData
            objectName: "lockedToggle"
            window: group.window
            width: group.width
            label: modelData.l
            note: modelData.n
            locked: true
        }
    }
}
