// The phone and TV group's half about being found from away: the router's switch and its notes,
// the meeting point's line in its four wordings and two colours, the folded address and its field,
// and that all of it, with where the music plays and the key line, shows only while the remote is on.
import QtQuick
import QtTest
import "../qml"
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1300
    height: 860

    StandInWindow { id: host }
    Component {
        id: screenComp
        Settings { window: host; anchors.fill: parent }
    }

    TestCase {
        name: "SettingsRemoteReach"
        when: windowShown
        property var view: null
        property var group: null

        function find(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i) {
                var f = find(kids[i], name)
                if (f)
                    return f
            }
            return null
        }
        function enter() {
            host.screen = "settings"
            view = createTemporaryObject(screenComp, top)
            verify(view)
            view.openGroup("remote")
            var loader = find(view, "remoteLoader")
            tryVerify(function() { return loader.item !== null })
            group = loader.item
            return group
        }
        function part(name) { return find(group, name) }
        function shown(name) {
            var item = part(name)
            verify(item, name)
            for (var i = item; i && i !== group; i = i.parent)
                if (!i.visible)
                    return false
            return true
        }
        function reach(item) {
            var y = item.mapToItem(view, 0, 0).y
            if (y < 0 || y + item.height > view.height)
                view.contentY = Math.max(0, view.contentY + y - 200)
        }
        function tap(name) {
            var item = part(name)
            reach(item)
            mouseClick(item)
        }
        function listen() {
            remote.enabled = true
            remote.listening = true
        }
        function unfold() {
            tap("reachDisclosure")
            verify(shown("reachField"))
        }

        function init() {
            remote.reset()
            host.screen = "settings"
        }

        // Off, none of the four shows; switching on shows them all at once, in their order, without
        // building the group again.
        function test_shownOnlyWhileOn() {
            remote.identityFingerprint = "BA78:16BF:8F01:CFEA"
            enter()
            var names = ["routerToggle", "wherePlays", "keyLine", "meetingBlock"]
            for (var n of names)
                compare(shown(n), false, n)
            var built = group
            remote.enabled = true
            compare(group, built)
            for (n of names)
                compare(shown(n), true, n)
            // Below the pairing box, and one after the other.
            listen()
            waitForRendering(group)
            var last = part("pairingBox")
            for (n of names) {
                var item = part(n)
                verify(item.y >= last.y + last.height, n + " below " + last.objectName)
                last = item
            }
            remote.enabled = false
            for (n of names)
                compare(shown(n), false, n)
        }

        function test_routerToggle_data() {
            return [
                { tag: "on", allowed: true, address: "meet.example.net:8750",
                  note: "On. Velmora asks your router to open one door so a phone can connect directly from anywhere, which is faster and spares the meeting relay." },
                { tag: "on, no meeting point", allowed: true, address: "",
                  note: "On. Velmora asks your router to open one door so a phone can connect directly from anywhere, which is faster and spares the meeting relay." },
                { tag: "off", allowed: false, address: "meet.example.net:8750",
                  note: "Off. Away from home you still connect through the meeting server, but your router is never touched." },
                // No meeting server to go through: the note must not promise one.
                { tag: "off, no meeting point", allowed: false, address: "", note: "Off. Your router is never touched." }
            ]
        }
        // The switch and its note are the server's value; a tap writes the other one, and a change
        // the server makes by itself shows at once.
        function test_routerToggle(data) {
            listen()
            remote.upnpAllowed = data.allowed
            remote.rendezvous = data.address
            enter()
            var t = part("routerToggle")
            compare(t.label, "Reach me from the internet")
            compare(t.checked, data.allowed)
            compare(t.note, data.note)
            reach(t)
            mouseClick(find(t, "track"))
            compare(remote.upnpAllowed, !data.allowed)
            compare(t.checked, !data.allowed)
            verify(t.note !== data.note)
            remote.upnpAllowed = data.allowed
            compare(t.checked, data.allowed)
            compare(t.note, data.note)
        }

        function test_statusLine_data() {
            var dim = host.dim, green = Pal.green04
            return [
                { tag: "no address", address: "", status: "", text: "Home network only. Not reachable from away.", color: dim },
                // Whatever the client last said, an empty address is home network only.
                { tag: "no address, registered", address: "", status: "registered",
                  text: "Home network only. Not reachable from away.", color: dim },
                { tag: "no address, retrying", address: "", status: "retrying",
                  text: "Home network only. Not reachable from away.", color: dim },
                { tag: "registered", address: "meet.example.net:8750", status: "registered",
                  text: "✓ Findable from anywhere", color: green },
                { tag: "not contacted yet", address: "meet.example.net:8750", status: "",
                  text: "Findable from anywhere once a device is paired.", color: dim },
                { tag: "connecting", address: "meet.example.net:8750", status: "connecting",
                  text: "Reaching the meeting point…", color: dim },
                { tag: "retrying", address: "meet.example.net:8750", status: "retrying",
                  text: "Reaching the meeting point…", color: dim },
                { tag: "a status this screen does not know", address: "10.0.0.2:8750", status: "resting",
                  text: "Reaching the meeting point…", color: dim }
            ]
        }
        // Each case twice: as the group is built, and reached from another state while it stands.
        function test_statusLine(data) {
            listen()
            remote.rendezvous = data.address
            remote.rendezvousStatus = data.status
            enter()
            var line = part("reachStatus")
            compare(line.text, data.text)
            verify(Qt.colorEqual(line.color, data.color), line.color + " " + data.color)
            compare(line.textFormat, Text.PlainText)
            var built = group
            remote.rendezvous = "elsewhere.example.net:8750"
            remote.rendezvousStatus = data.status === "registered" ? "retrying" : "registered"
            verify(line.text !== data.text)
            remote.rendezvous = data.address
            remote.rendezvousStatus = data.status
            compare(group, built)
            compare(line.text, data.text)
            verify(Qt.colorEqual(line.color, data.color))
        }

        // The road of a pairing and of "Forget all", as the server reports it.
        function test_statusOverAPairing() {
            listen()
            remote.rendezvous = "meet.example.net:8750"
            enter()
            var line = part("reachStatus")
            var steps = [
                ["", "Findable from anywhere once a device is paired."],
                ["connecting", "Reaching the meeting point…"],
                ["retrying", "Reaching the meeting point…"],
                ["connecting", "Reaching the meeting point…"],
                ["registered", "✓ Findable from anywhere"],
                ["", "Findable from anywhere once a device is paired."]
            ]
            for (var s of steps) {
                remote.rendezvousStatus = s[0]
                compare(line.text, s[1], s[0])
            }
            // The listener empties the address: home network only at once.
            remote.rendezvousStatus = "registered"
            remote.rendezvous = ""
            compare(line.text, "Home network only. Not reachable from away.")
            verify(Qt.colorEqual(line.color, host.dim))
        }

        // Folded as built; the line flips it; only the unfolded block has the explanation and the
        // field; a group built anew starts folded again.
        function test_disclosure() {
            listen()
            enter()
            var line = part("reachDisclosure")
            compare(line.text, "▸  Advanced: run your own server")
            compare(shown("reachExplanation"), false)
            compare(shown("reachField"), false)
            var before = part("meetingBlock").height
            unfold()
            compare(line.text, "▾  Advanced: run your own server")
            verify(shown("reachExplanation"))
            compare(part("reachExplanation").text,
                    "Rendezvous server (host:port). Velmora comes with none set: fill this in to use a meeting point you run yourself. Empty = home network only.")
            compare(part("reachBox").height, 38)
            compare(part("reachBox").width, part("meetingBlock").width)
            tryVerify(function() { return part("meetingBlock").height > before })
            tap("reachDisclosure")
            compare(line.text, "▸  Advanced: run your own server")
            compare(shown("reachField"), false)
            unfold()
            enter()
            compare(part("reachDisclosure").text, "▸  Advanced: run your own server")
            compare(shown("reachField"), false)
        }

        // Typing writes nothing; Enter or clicking elsewhere writes the text, which the server
        // trims; the field then shows the server's value, also when it changes later.
        function test_addressField() {
            listen()
            remote.rendezvous = "meet.example.net:8750"
            remote.rendezvousStatus = "registered"
            enter()
            unfold()
            var field = part("reachField")
            compare(field.text, "meet.example.net:8750")
            var writes = remote.rendezvousWrites
            mouseClick(field)
            verify(field.activeFocus)
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            // Typed keys, then the rest as a paste would bring it.
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Space)
            field.insert(field.cursorPosition, "own.example.org:9000 ")
            compare(field.text, "  own.example.org:9000 ")
            compare(remote.rendezvous, "meet.example.net:8750")
            compare(remote.rendezvousWrites, writes)
            compare(part("reachStatus").text, "✓ Findable from anywhere")
            keyClick(Qt.Key_Return)
            compare(remote.rendezvous, "own.example.org:9000")
            compare(field.text, "own.example.org:9000")
            compare(remote.rendezvousWrites, writes + 1)

            // Emptied, and the focus taken elsewhere: home network only.
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            compare(remote.rendezvous, "own.example.org:9000")
            mouseClick(part("reachExplanation"))
            tryVerify(function() { return !field.activeFocus })
            compare(remote.rendezvous, "")
            compare(part("reachStatus").text, "Home network only. Not reachable from away.")

            // Set by the server meanwhile (another screen, a restart of the client).
            remote.rendezvous = "meet.example.net:8750"
            compare(field.text, "meet.example.net:8750")
        }
    }
}
