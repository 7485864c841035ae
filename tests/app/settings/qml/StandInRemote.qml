// The phone remote as the settings screen and the window see it: every member the server
// publishes, set by the tests, and a count of each call. Opening and closing a pairing window
// changes the code the way the server does, so a screen that opens one sees it open.
import QtQuick

QtObject {
    property bool enabled: false
    property bool listening: false
    property int port: 2722
    property string lastError: ""
    property string firewallWarning: ""
    property string pin: ""
    property string pairPayload: ""
    property int pinSecondsLeft: 0
    property string pinAborted: ""
    property int clientCount: 0
    property var clients: []
    property int pairedCount: 0
    property string identityFingerprint: ""
    property bool sharingEnabled: false
    // The router's door and the meeting point. The server trims an address it is given and
    // ignores an unchanged one; its status changes come under the address's signal.
    property bool upnpAllowed: false
    property string rendezvous: ""
    property string rendezvousStatus: ""
    property int rendezvousWrites: 0
    onRendezvousChanged: {
        var t = rendezvous.trim()
        if (t !== rendezvous)
            rendezvous = t
        else
            rendezvousWrites += 1
    }
    signal statusChanged()
    signal pairedChanged()

    // What beginPairing() sets, as the server would draw them.
    property string nextPin: "042917"
    property string nextPayload: ""

    property int firewallAsks: 0
    property int pairingsBegun: 0
    property int pairingsEnded: 0
    property int revokes: 0
    function allowThroughFirewall() { firewallAsks += 1 }
    function beginPairing() {
        pairingsBegun += 1
        pinAborted = ""
        pairPayload = nextPayload
        pinSecondsLeft = 120
        pin = nextPin
    }
    function endPairing() {
        pairingsEnded += 1
        pin = ""
        pairPayload = ""
        pinSecondsLeft = 0
    }
    function revokeAll() {
        revokes += 1
        pairedCount = 0
        clients = []
        clientCount = 0
        pairedChanged()
    }
    function reset() {
        enabled = false
        listening = false
        port = 2722
        lastError = ""
        firewallWarning = ""
        pin = ""
        pairPayload = ""
        pinSecondsLeft = 0
        pinAborted = ""
        clientCount = 0
        clients = []
        pairedCount = 0
        identityFingerprint = ""
        upnpAllowed = false
        rendezvous = ""
        rendezvousStatus = ""
        rendezvousWrites = 0
        sharedMusic = true
        remoteOutputs = []
        nextPin = "042917"
        nextPayload = ""
        firewallAsks = 0
        pairingsBegun = 0
        pairingsEnded = 0
        revokes = 0
    }

    // What the window reads of the remote on its other screens.
    property bool phoneActive: false
    property var phonePlayback: ({})
    property bool phonePlaying: false
    property bool phoneReachable: false
    property var remoteOutputs: []
    property bool sharedMusic: true
    property int afterEndWanted: -1
    signal afterEndChanged()
    signal remoteTookOutput()
    signal playRequested(var album, int index)
    signal switchVersionRequested(var album, string fromDir)
    signal playPlaylistRequested(string name, int index)
    signal playDirsRequested(var dirs)
    signal playPauseRequested()
    signal nextRequested()
    signal prevRequested()
    signal startRadioRequested()
    signal stopRadioRequested()
    signal setDeviceRequested(string id)
    function phoneCommand(cmd, x) {}
    function phonePlayTrack(dir, index) { return false }
    function phonePlayPlaylist(name, index) { return false }
    function phoneSetOutput(to) {}
    function selectRemoteOutput(id) {}
    function selectLocalOutput() {}
    function setNowPlaying(report) {}
    function albumForDir(dir) { return ({}) }

    // The owner's name as guests see it, kept the way the server keeps it: a write is trimmed and
    // cut to its first 60 characters, and one that comes out equal to the stored name stores
    // nothing. A QML property cannot refuse a write, so the text as written stands for the moment
    // of its own change signal before the stored one comes back; `ownerNameStores` counts the
    // writes that stored something.
    property string ownerName: ""
    property string storedOwnerName: ""
    property int ownerNameStores: 0
    onOwnerNameChanged: {
        if (ownerName === storedOwnerName)
            return
        var kept = ownerName.trim().substring(0, 60)
        if (kept !== storedOwnerName) {
            storedOwnerName = kept
            ownerNameStores += 1
        }
        ownerName = storedOwnerName
    }
    function resetOwnerName() {
        storedOwnerName = ""
        ownerName = ""
        ownerNameStores = 0
    }
}
