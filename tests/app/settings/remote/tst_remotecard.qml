// The simple page's phone and TV card: its switch is the group's, its line names the devices
// that play, and its one button opens the group with a pairing code already showing.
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
        name: "SettingsRemoteCard"
        when: windowShown
        property var view: null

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
            // The grid places its cards when the window next draws; taps before that miss them.
            verify(waitForItemPolished(find(view, "cardGrid")))
            return view
        }
        function reach(item) {
            var y = item.mapToItem(view, 0, 0).y
            if (y < 0 || y + item.height > view.height)
                view.contentY = Math.max(0, view.contentY + y - 200)
        }
        function tapOn(item) {
            reach(item)
            mouseClick(item)
        }
        function remoteGroup() {
            var loader = find(view, "remoteLoader")
            verify(loader)
            tryVerify(function() { return loader.item !== null })
            return loader.item
        }

        function init() {
            remote.reset()
        }

        function test_card() {
            enter()
            var card = find(view, "remoteCard")
            verify(card)
            compare(card.title, "Phone and TV")
            compare(card.icon, "phone")
            compare(card.blurb, "Use your phone or your television to choose the music.")
            // Second row, first column, as tall as the end card beside it.
            var music = find(view, "musicCard"), end = find(view, "endCard")
            compare(card.x, music.x)
            compare(end.x, card.x + card.width + 22)
            compare(end.y, card.y)
            compare(card.height, end.height)
        }

        function test_deviceLine_data() {
            return [
                { tag: "off", on: false, outs: [], line: "", off: true },
                { tag: "on, no device", on: true, outs: [], line: "No device is connected right now.", off: false },
                { tag: "two devices in the list's order", on: true, outs: [{ id: "a", name: "Phone" }, { id: "b", name: "Television" }],
                  line: "Connected now: Phone · Television", off: false },
                { tag: "off while a device is still listed", on: false, outs: [{ id: "a", name: "Phone" }], line: "", off: true }
            ]
        }
        function test_deviceLine(data) {
            remote.enabled = data.on
            remote.remoteOutputs = data.outs
            enter()
            var line = find(view, "remoteDevices")
            compare(line.text, data.line)
            compare(line.textFormat, Text.PlainText)
            var btn = find(view, "connectBtn")
            compare(btn.off, data.off)
            // An inert button neither opens the group nor begins a window.
            if (data.off) {
                tapOn(btn)
                compare(view.page, "simple")
                compare(remote.pairingsBegun, 0)
            }
        }

        function test_connect_data() {
            return [
                { tag: "no window yet", pin: "", begun: 1 },
                { tag: "a window already open", pin: "555012", begun: 0 }
            ]
        }
        // One tap: the group opens with the code showing, and an open window is not drawn again.
        function test_connect(data) {
            remote.enabled = true
            remote.listening = true
            remote.pin = data.pin
            remote.pinSecondsLeft = data.pin !== "" ? 90 : 0
            enter()
            tapOn(find(view, "connectBtn"))
            compare(view.page, "advanced")
            compare(view.group, "remote")
            compare(remote.pairingsBegun, data.begun)
            var g = remoteGroup()
            tryVerify(function() { return g.visible })
            var pin = find(g, "pinText")
            tryCompare(pin, "text", data.pin !== "" ? data.pin : "042917")
            verify(pin.visible)
        }

        // The card's switch and the group's are one setting.
        function test_switchesAgree() {
            enter()
            var simple = find(view, "simpleRemoteToggle")
            tapOn(find(simple, "track"))
            compare(remote.enabled, true)
            view.openGroup("remote")
            var adv = find(remoteGroup(), "remoteToggle")
            compare(adv.checked, true)
            tapOn(find(adv, "track"))
            compare(remote.enabled, false)
            compare(simple.checked, false)
        }
    }
}
