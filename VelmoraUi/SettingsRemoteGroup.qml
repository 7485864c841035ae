import QtQuick

// The phone and TV group: the switch that opens the remote's port, the firewall's warning when
// one is in the way, pairing and the devices, whether the router may open a door, where the music
// plays, this computer's key and how it is found from away. Everything shown is the server's own
// state.
Column {
    id: group
    required property var window
    required property var view
    objectName: "remoteGroup"
    visible: view.group === "remote"
    spacing: 14

    readonly property bool on: !!remote.enabled
    readonly property bool listening: on && !!remote.listening
    // Says only whether the remote listens; whether a phone gets through is the boxes' matter.
    readonly property string switchNote: !on ? "Off. No network port is open."
        : remote.listening ? "Listening on port " + remote.port + ", encrypted, and advertising itself on the local network."
        : "Could not listen" + ((remote.lastError || "") !== "" ? ": " + remote.lastError : ".")
    // Away from home the phone comes through the meeting server only when one is set; with none
    // the off note must not promise it.
    readonly property string routerNote: remote.upnpAllowed
        ? "On. Velmora asks your router to open one door so a phone can connect directly from anywhere, which is faster and spares the meeting relay."
        : (remote.rendezvous || "") !== ""
            ? "Off. Away from home you still connect through the meeting server, but your router is never touched."
            : "Off. Your router is never touched."

    // Taps pass through to here after the controls have had them.
    TapHandler { onTapped: (point) => meeting.tappedAt(group, point.position) }

    Text {
        text: "VELMORA REMOTE"
        textFormat: Text.PlainText
        color: group.window.gold
        font.family: group.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Control Velmora from a phone or TV on your network. Audio never leaves this machine. The desktop "
              + "keeps rendering to your DAC, so the signal path stays exactly as bit-perfect as it is now."
        textFormat: Text.PlainText
        color: group.window.dim
        font.family: group.window.body
        font.pixelSize: Sz.t14
    }
    SettingsBoundToggle {
        objectName: "remoteToggle"
        window: group.window
        width: parent.width
        label: "Enable Velmora Remote"
        note: group.switchNote
        source: remote
        prop: "enabled"
    }
    SettingsRemoteFirewall {
        window: group.window
        width: parent.width
        warning: remote.firewallWarning || ""
        visible: group.listening && warning !== ""
    }
    SettingsRemotePairing {
        window: group.window
        view: group.view
        width: parent.width
        visible: group.listening
    }
    SettingsBoundToggle {
        objectName: "routerToggle"
        window: group.window
        width: parent.width
        visible: group.on
        label: "Reach me from the internet"
        note: group.routerNote
        source: remote
        prop: "upnpAllowed"
    }
    SettingsRemotePlays {
        window: group.window
        width: parent.width
        visible: group.on
    }
    // For a person to compare with what a phone shows; the protocol never reads it.
    Text {
        objectName: "keyLine"
        visible: group.on && (remote.identityFingerprint || "") !== ""
        text: "This desktop's key: " + (remote.identityFingerprint || "")
        textFormat: Text.PlainText
        color: group.window.dim
        font.family: group.window.mono
        font.pixelSize: Sz.t11
    }
    SettingsRemoteReach {
        id: meeting
        window: group.window
        width: parent.width
        visible: group.on
    }
}
