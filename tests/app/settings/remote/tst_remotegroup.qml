// The phone and TV group: the switch and its note, which boxes show, the pairing box through the
// server's pairing window, the seconds left read from the server, the devices, "Forget all"
// asking first, the copy marks, the square's layout, where the music plays and the key line.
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
    Component {
        id: qrComp
        SettingsRemoteQr { window: host }
    }

    TestCase {
        name: "SettingsRemoteGroup"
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
        function findAll(item, name, into) {
            into = into || []
            if (!item)
                return into
            if (item.objectName === name)
                into.push(item)
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i)
                findAll(kids[i], name, into)
            return into
        }
        // Into the remote group, built, as the listener reaches it.
        function enter() {
            host.screen = "settings"
            view = createTemporaryObject(screenComp, top)
            verify(view)
            view.openGroup("remote")
            var loader = find(view, "remoteLoader")
            verify(loader)
            tryVerify(function() { return loader.item !== null })
            group = loader.item
            verify(group.visible)
            return group
        }
        function part(name) { return find(group, name) }
        function shown(name) {
            var item = part(name)
            verify(item, name)
            // Visible on the screen: itself and every parent up to the group.
            for (var i = item; i && i !== group; i = i.parent)
                if (!i.visible)
                    return false
            return true
        }
        // Scrolled into the window first: the texts above may grow.
        // Into sight, once everything around it is laid out: on a busy machine the group's rows
        // could still wait for their places, and a tap then missed its row one time in four.
        function reach(item) {
            tryVerify(function() {
                for (var p = item; p && p !== view; p = p.parent) {
                    if (isPolishScheduled(p))
                        return false
                }
                return true
            })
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

        function init() {
            remote.reset()
            host.screen = "settings"
        }

        function test_groupEntry() {
            host.screen = "settings"
            view = createTemporaryObject(screenComp, top)
            view.page = "advanced"
            var row = find(view, "groupRow-remote")
            verify(row)
            compare(row.modelData.l, "Phone and TV")
            mouseClick(row)
            compare(view.group, "remote")
            var loader = find(view, "remoteLoader")
            tryVerify(function() { return loader.item !== null && loader.item.visible })
            // Kept while another group shows, so an open pairing window survives a look elsewhere.
            mouseClick(find(view, "groupRow-radio"))
            verify(loader.item !== null)
            verify(!loader.item.visible)
        }

        function test_switchNote_data() {
            return [
                { tag: "off", on: false, listening: false, port: 2722, error: "", note: "Off. No network port is open." },
                { tag: "off, an old listen left behind", on: false, listening: true, port: 2722, error: "",
                  note: "Off. No network port is open." },
                { tag: "listening", on: true, listening: true, port: 2722, error: "",
                  note: "Listening on port 2722, encrypted, and advertising itself on the local network." },
                { tag: "listening elsewhere", on: true, listening: true, port: 40123, error: "",
                  note: "Listening on port 40123, encrypted, and advertising itself on the local network." },
                { tag: "no certificate", on: true, listening: false, port: 2722,
                  error: "the encrypted door could not be built (no certificate)",
                  note: "Could not listen: the encrypted door could not be built (no certificate)" },
                { tag: "no reason given", on: true, listening: false, port: 2722, error: "", note: "Could not listen." }
            ]
        }
        function test_switchNote(data) {
            remote.enabled = data.on
            remote.listening = data.listening
            remote.port = data.port
            remote.lastError = data.error
            enter()
            var t = part("remoteToggle")
            compare(t.checked, data.on)
            compare(t.note, data.note)
        }

        // A tap writes the server's switch; a change made elsewhere (the simple page) shows.
        function test_switchFollowsTheServer() {
            enter()
            var t = part("remoteToggle")
            reach(t)
            mouseClick(find(t, "track"))
            compare(remote.enabled, true)
            compare(t.checked, true)
            remote.enabled = false
            compare(t.checked, false)
            remote.enabled = true
            compare(t.checked, true)
        }

        function test_boxes_data() {
            var warning = "A firewall (ufw) is active. If a device can't find Velmora, allow its port for your local network:\n"
                + "sudo ufw allow from 192.168.1.0/24 to any port 2722 proto tcp"
            return [
                { tag: "off", on: false, listening: false, warning: "", firewall: false, pairing: false },
                { tag: "off with a warning left", on: false, listening: true, warning: warning, firewall: false, pairing: false },
                { tag: "listening", on: true, listening: true, warning: "", firewall: false, pairing: true },
                { tag: "listening behind a firewall", on: true, listening: true, warning: warning, firewall: true, pairing: true },
                { tag: "not listening", on: true, listening: false, warning: warning, firewall: false, pairing: false }
            ]
        }
        function test_boxes(data) {
            remote.enabled = data.on
            remote.listening = data.listening
            remote.firewallWarning = data.warning
            enter()
            compare(shown("firewallBox"), data.firewall)
            compare(shown("pairingBox"), data.pairing)
            if (data.firewall) {
                // Between the switch and pairing: the one thing that can make the switch's note untrue.
                var sw = part("remoteToggle"), fw = part("firewallBox"), pb = part("pairingBox")
                verify(sw.y + sw.height <= fw.y)
                verify(fw.y + fw.height <= pb.y)
            }
        }

        // The box shows the last line of the server's warning as the command, and its button asks
        // the server; the box goes when the server drops the warning.
        function test_firewallBox() {
            listen()
            remote.firewallWarning = "The firewall rule could not be added (not authorised). The manual command still works:\n"
                + "sudo ufw allow from 10.0.0.0/8 to any port 2722 proto tcp && sudo ufw allow from 192.168.1.0/24 to any port 2722 proto tcp"
            enter()
            compare(part("firewallCommand").text,
                    "sudo ufw allow from 10.0.0.0/8 to any port 2722 proto tcp && sudo ufw allow from 192.168.1.0/24 to any port 2722 proto tcp")
            verify(part("firewallCommand").readOnly)
            tap("firewallAllow")
            compare(remote.firewallAsks, 1)
            remote.firewallWarning = ""
            compare(shown("firewallBox"), false)
        }

        function test_pairingStates_data() {
            return [
                { tag: "no window", pin: "", payload: "", aborted: "", invite: true, note: false, square: false },
                { tag: "no window, the last one cut short", pin: "", payload: "", aborted: "Cancelled after 5 wrong codes.",
                  invite: true, note: true, square: false },
                { tag: "window with a link", pin: "004213", payload: testPayload, aborted: "", invite: false, note: false, square: true },
                { tag: "window without a device key", pin: "004213", payload: "", aborted: "", invite: false, note: false, square: false },
                { tag: "window, an old cancellation never shown", pin: "004213", payload: testPayload,
                  aborted: "Cancelled after 5 wrong codes.", invite: false, note: false, square: true }
            ]
        }
        function test_pairingStates(data) {
            listen()
            remote.pin = data.pin
            remote.pairPayload = data.payload
            remote.pinAborted = data.aborted
            remote.pinSecondsLeft = data.pin !== "" ? 100 : 0
            enter()
            var open = data.pin !== ""
            compare(shown("pinAbortedNote"), data.note)
            if (data.note)
                compare(part("pinAbortedNote").text, "Cancelled after 5 wrong codes. Open a new one if it was you.")
            compare(shown("pairInvite"), data.invite)
            compare(shown("pairButton"), data.invite)
            compare(shown("pinText"), open)
            compare(shown("pinCountdown"), open)
            compare(shown("pairCancel"), open)
            compare(shown("pairingQr"), data.square)
            compare(part("pairingBox").border.color, open ? host.gold : Pal.ink56)
            if (open)
                compare(part("pinText").text, data.pin)
            if (!data.square)
                return
            var img = part("qrImage")
            tryCompare(img, "status", Image.Ready)
            // At the provider's own size, whole pixels per module, drawn sharp and anew.
            compare(img.sourceSize, Qt.size(244, 244))
            compare(img.width, testQrSide)
            compare(img.height, testQrSide)
            compare(img.smooth, false)
            compare(img.cache, false)
            compare(part("qrPlate").width, testQrSide + 22)
            compare(part("qrPlate").height, testQrSide + 22)
        }

        // "Pair a device" and "Cancel" go to the server; the box follows its window.
        function test_pairAndCancel() {
            listen()
            remote.nextPayload = testPayload
            enter()
            tap("pairButton")
            compare(remote.pairingsBegun, 1)
            tryVerify(function() { return shown("pinText") })
            compare(part("pinText").text, "042917")
            verify(shown("pairingQr"))
            tap("pairCancel")
            compare(remote.pairingsEnded, 1)
            verify(shown("pairButton"))
            verify(!shown("pairingQr"))
        }

        function test_countdown_data() {
            return [
                { tag: "two minutes", left: 120, text: "Expires in 2:00 · one code pairs one device" },
                { tag: "a minute and five", left: 65, text: "Expires in 1:05 · one code pairs one device" },
                { tag: "nine seconds", left: 9, text: "Expires in 0:09 · one code pairs one device" },
                { tag: "none left", left: 0, text: "Expires in 0:00 · one code pairs one device" }
            ]
        }
        // What the server says is left, from the first frame of a window and at each poll after it.
        function test_countdown(data) {
            listen()
            enter()
            remote.pinSecondsLeft = data.left
            remote.pin = "123456"
            // Read as the window opens, not a poll (1 s) later; the bound leaves a busy machine room.
            tryCompare(part("pinCountdown"), "text", data.text, 900)
            remote.pinSecondsLeft = 61
            tryCompare(part("pinCountdown"), "text", "Expires in 1:01 · one code pairs one device")
        }

        // A window opened before the group was built shows the server's time at once, and the
        // group never counts on its own: the server's clock is the one that closes the window.
        function test_countdownIsTheServers() {
            listen()
            remote.pin = "123456"
            remote.pinSecondsLeft = 77
            enter()
            tryCompare(part("pinCountdown"), "text", "Expires in 1:17 · one code pairs one device")
            wait(2500)
            compare(part("pinCountdown").text, "Expires in 1:17 · one code pairs one device")
        }

        function test_devices_data() {
            return [
                { tag: "none", count: 0, clients: [], line: "No device connected.", lines: [] },
                { tag: "one", count: 1, clients: [{ name: "Pixel", platform: "Android" }],
                  line: "1 device connected now", lines: ["· Pixel  (Android)"] },
                { tag: "two, one unnamed, one without a platform", count: 2,
                  clients: [{ name: "", platform: "tvOS" }, { name: "Kitchen", platform: "" }],
                  line: "2 devices connected now", lines: ["· Unnamed  (tvOS)", "· Kitchen"] },
                { tag: "markup in a name", count: 1, clients: [{ name: "<b>Loud</b> & <i>proud</i>", platform: "<br>" }],
                  line: "1 device connected now", lines: ["· <b>Loud</b> & <i>proud</i>  (<br>)"] },
                { tag: "nameless and platformless", count: 1, clients: [{ name: "", platform: "" }],
                  line: "1 device connected now", lines: ["· Unnamed"] }
            ]
        }
        function test_devices(data) {
            listen()
            remote.clientCount = data.count
            remote.clients = data.clients
            enter()
            compare(part("connectedLine").text, data.line)
            var lines = findAll(group, "clientLine")
            compare(lines.length, data.lines.length)
            for (var i = 0; i < lines.length; ++i) {
                compare(lines[i].text, data.lines[i])
                // A device names itself: its name is never read as markup.
                compare(lines[i].textFormat, Text.PlainText)
            }
        }

        function test_paired_data() {
            return [
                { tag: "none", n: 0, line: "" },
                { tag: "one", n: 1, line: "1 device paired" },
                { tag: "three", n: 3, line: "3 devices paired" }
            ]
        }
        function test_paired(data) {
            listen()
            remote.pairedCount = data.n
            enter()
            compare(shown("pairedRow"), data.n > 0)
            if (data.n > 0)
                compare(part("pairedLine").text, data.line)
        }

        function test_forgetAllAsksFirst_data() {
            return [
                { tag: "one", n: 1, title: "Forget the paired device?", body: "It will have to pair again." },
                { tag: "three", n: 3, title: "Forget all 3 devices?", body: "Each will have to pair again." }
            ]
        }
        // Every paired phone would have to pair again: the tap only asks, and only OK forgets.
        function test_forgetAllAsksFirst(data) {
            listen()
            remote.pairedCount = data.n
            remote.clientCount = 1
            remote.clients = [{ name: "Pixel", platform: "Android" }]
            enter()
            var pop = view.confirmPop
            tap("forgetAll")
            tryCompare(pop, "opened", true)
            compare(remote.revokes, 0)
            compare(find(pop.contentItem, "confirmTitle").text, data.title)
            compare(find(pop.contentItem, "confirmBody").text, data.body)
            mouseClick(find(pop.contentItem, "confirmCancel"))
            tryCompare(pop, "visible", false)
            compare(remote.revokes, 0)
            compare(part("connectedLine").text, "1 device connected now")

            tap("forgetAll")
            tryCompare(pop, "opened", true)
            mouseClick(find(pop.contentItem, "confirmOk"))
            tryCompare(pop, "visible", false)
            compare(remote.revokes, 1)
            compare(part("connectedLine").text, "No device connected.")
            compare(shown("pairedRow"), false)
        }

        function test_copyMarks_data() {
            return [
                { tag: "the firewall command", button: "firewallCopy", text: "firewallCommand",
                  copied: "sudo ufw allow from 192.168.1.0/24 to any port 2722 proto tcp" },
                { tag: "the pairing code", button: "pinCopy", text: "pinText", copied: "042917" }
            ]
        }
        // A tap copies the whole text and leaves nothing selected; "Copied" lasts 1600 ms from the
        // last tap, not the first.
        function test_copyMarks(data) {
            listen()
            remote.firewallWarning = "A firewall (ufw) is active.\nsudo ufw allow from 192.168.1.0/24 to any port 2722 proto tcp"
            remote.pin = "042917"
            remote.pinSecondsLeft = 120
            enter()
            var btn = part(data.button)
            var label = find(btn, "copyLabel")
            compare(label.text, "Copy")
            tap(data.button)
            compare(label.text, "Copied")
            compare(label.color, host.gold)
            compare(part(data.text).selectedText, "")
            wait(1200)
            tap(data.button)
            var last = Date.now()
            compare(label.text, "Copied")
            tryCompare(label, "text", "Copy", 5000)
            verify(Date.now() - last >= 1500, "back to Copy " + (Date.now() - last) + " ms after the last tap")

            var paste = createTemporaryQmlObject("import QtQuick; TextEdit {}", top)
            paste.paste()
            compare(paste.text, data.copied)
        }

        function test_belowPairing_data() {
            return [
                { tag: "off", on: false, listening: false, fp: "BA78:16BF:8F01:CFEA", plays: false, key: false },
                { tag: "on", on: true, listening: true, fp: "BA78:16BF:8F01:CFEA", plays: true, key: true },
                { tag: "on, not listening", on: true, listening: false, fp: "BA78:16BF:8F01:CFEA", plays: true, key: true },
                { tag: "on, no device key", on: true, listening: true, fp: "", plays: true, key: false }
            ]
        }
        function test_belowPairing(data) {
            remote.enabled = data.on
            remote.listening = data.listening
            remote.identityFingerprint = data.fp
            enter()
            compare(shown("wherePlays"), data.plays)
            compare(shown("keyLine"), data.key)
            if (data.key)
                compare(part("keyLine").text, "This desktop's key: BA78:16BF:8F01:CFEA")
        }

        // The mark follows the server's value; a tap writes the row's choice.
        function test_wherePlays() {
            listen()
            enter()
            var rows = findAll(group, "playsRow")
            compare(rows.length, 2)
            compare(find(rows[0], "playsName").text, "One music")
            compare(find(rows[1], "playsName").text, "Each device on its own")
            compare(rows[0].border.color, host.gold)
            compare(rows[1].border.color, Pal.ink56)
            reach(rows[1])
            mouseClick(rows[1])
            compare(remote.sharedMusic, false)
            compare(rows[1].border.color, host.gold)
            compare(rows[0].border.color, Pal.ink56)
            mouseClick(rows[1])
            compare(remote.sharedMusic, false)
            remote.sharedMusic = true
            compare(rows[0].border.color, host.gold)
        }

        // What the pairing words promise follows how the computer is reached: from anywhere only
        // with a meeting point.
        function test_qrSaysWhereItWorks_data() {
            return [
                { tag: "home network only", address: "", text: "The phone must be on the same Wi-Fi as this computer, the first time and every time after." },
                { tag: "a meeting point", address: "meet.example.net:8750", text: "The first time, the phone must be on the same Wi-Fi as this computer. After that it works from anywhere." }
            ]
        }
        function test_qrSaysWhereItWorks(data) {
            remote.rendezvous = data.address
            var qr = createTemporaryObject(qrComp, top, { payload: testPayload, width: 600 })
            compare(find(qr, "qrReachWords").text, data.text)
            remote.rendezvous = ""
        }

        function test_qrLayout_data() {
            return [
                { tag: "200 px left for the words", spare: 200, columns: 2 },
                { tag: "199 px left", spare: 199, columns: 1 }
            ]
        }
        function test_qrLayout(data) {
            var qr = createTemporaryObject(qrComp, top, { payload: testPayload, width: 600 })
            var img = find(qr, "qrImage")
            tryCompare(img, "status", Image.Ready)
            var plate = find(qr, "qrPlate"), words = find(qr, "qrWords")
            qr.width = plate.width + 18 + data.spare
            compare(qr.columns, data.columns)
            waitForRendering(qr)
            if (data.columns === 2) {
                compare(words.width, data.spare)
                compare(words.x, plate.width + 18)
                verify(words.y < plate.y + plate.height)
            } else {
                compare(words.width, qr.width)
                compare(words.x, 0)
                compare(words.y, plate.height + 14)
            }
        }
    }
}
