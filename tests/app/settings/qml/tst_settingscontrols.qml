// The settings screen's four controls: taps work them, keys never do, and the locked and `off`
// forms ignore taps.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 600
    height: 400

    StandInWindow { id: host }

    Column {
        id: col
        width: 400
        VeShareBtn { id: share; window: host; label: "Cancel"; danger: true; property int n: 0; onClicked: n += 1 }
        PlainBtn { id: plain; window: host; label: "Add a folder"; property int n: 0; onClicked: n += 1 }
        SettingChoice {
            id: choice
            window: host
            width: 400
            label: "Transitions"
            options: [{ k: "gentle", l: "Gentle" }, { k: "normal", l: "Normal" }, { k: "free", l: "Free" }]
            value: "normal"
            property var got: []
            onPicked: function(v) { got = got.concat([v]) }
        }
        SettingToggle { id: toggle; window: host; width: 400; label: "Keep playing"; property int n: 0; onCheckedChanged: n += 1 }
        SettingToggle { id: locked; window: host; width: 400; label: "Loudness"; note: "Would alter the stream"; locked: true }
    }

    TestCase {
        name: "SettingsControls"
        when: windowShown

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
        function pill(i) { return find(choice, "pills").children[i] }

        function test_keysDoNothing() {
            top.forceActiveFocus()
            for (var item of [share, plain, choice, toggle, locked]) {
                item.forceActiveFocus()
                for (var key of [Qt.Key_Tab, Qt.Key_Space, Qt.Key_Return, Qt.Key_Enter]) {
                    keyClick(key)
                    keyPress(key); keyRelease(key)
                }
            }
            compare(share.n, 0)
            compare(plain.n, 0)
            compare(choice.got, [])
            compare(choice.value, "normal")
            compare(toggle.checked, false)
            compare(toggle.n, 0)
            compare(locked.checked, false)
        }

        function test_tapsWorkThem() {
            mouseClick(share)
            compare(share.n, 1)
            mouseClick(plain)
            compare(plain.n, 1)
            plain.off = true
            mouseClick(plain)
            compare(plain.n, 1)
            compare(plain.opacity, 0.45)
            plain.off = false
            // The chosen pill again, then another: the mark stays until the value follows.
            mouseClick(pill(1))
            mouseClick(pill(2))
            compare(choice.got, ["normal", "free"])
            compare(choice.value, "normal")
            compare(pill(1).chosen, true)
            compare(pill(2).chosen, false)
            // The switch alone flips a toggle; its label does not.
            mouseClick(toggle, 10, toggle.height / 2)
            compare(toggle.checked, false)
            mouseClick(find(toggle, "track"))
            compare(toggle.checked, true)
            mouseClick(find(locked, "track"))
            compare(locked.checked, false)
            compare(locked.opacity, 0.5)
            toggle.checked = false
        }
    }
}
