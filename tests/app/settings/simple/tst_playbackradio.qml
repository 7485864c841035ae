// The playback block of the sound group and the radio group: what each shows with nothing stored,
// what a tap writes to the window, and the locked switches that can't be moved.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1300
    height: 1000

    SimpleWindow { id: host }

    Item { id: room; width: 1300; height: top.height }
    Component {
        id: screenComp
        Settings { window: host; anchors.fill: parent }
    }

    TestCase {
        name: "SettingsPlaybackRadio"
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
        function open(key, loaderName) {
            host.screen = "settings"
            view = createTemporaryObject(screenComp, room)
            view.openGroup(key)
            var l = find(view, loaderName)
            tryVerify(function() { return l.item !== null })
            return l.item
        }
        // Scrolled into the window first: the groups above may grow.
        function reach(item) {
            var y = item.mapToItem(view, 0, 0).y
            if (y < 0 || y + item.height > view.height)
                view.contentY = Math.max(0, view.contentY + y - 200)
        }
        function tapSwitch(toggle) {
            reach(toggle)
            mouseClick(find(toggle, "track"))
        }
        // The pill once its row has laid the pills out side by side; a group just built may not
        // have been polished yet.
        function pill(choice, i) {
            var row = find(choice, "pills")
            tryVerify(function() { return row.children.length > 2 && row.children[2].x > row.children[1].x
                                          && row.children[1].x > row.children[0].x })
            return row.children[i]
        }

        function init() {
            host.resumeSession = true
            host.radioWander = true
            host.radioAfterEnd = true
            host.radioAfterAsked = true
            host.radioTransitions = "normal"
        }

        function test_playbackBlock() {
            var g = open("sound", "playbackLoader")
            verify(g.visible)
            compare(g.spacing, 14)
            compare(g.children[0].text, "PLAYBACK")
            compare(g.children[1].text, "Velmora plays your music bit-perfect by default. Options that would alter the stream stay disabled.")
            var resume = find(g, "resumeToggle")
            compare(resume.label, "Resume on launch")
            verify(resume.checked)
            compare(resume.width, find(view, "advLoader").width)
            tapSwitch(resume)
            compare(host.resumeSession, false)
            host.resumeSession = true
            verify(resume.checked)
            // Gapless shows on; a tap moves only its own knob.
            var gapless = find(g, "gaplessToggle")
            verify(gapless.checked)
            tapSwitch(gapless)
            verify(!gapless.checked)
            compare(host.resumeSession, true)
            // Another group and back: the block stays, hidden meanwhile.
            view.openGroup("radio")
            verify(!g.visible)
            view.openGroup("sound")
            verify(g.visible)
        }

        function test_lockedSwitches_data() {
            return [
                { tag: "ReplayGain", i: 0, label: "ReplayGain normalization", note: "Disabled. Adjusting loudness would alter the bit-perfect stream." },
                { tag: "crossfade", i: 1, label: "Crossfade", note: "Disabled. Mixing adjacent tracks would alter the bit-perfect stream." },
                { tag: "software volume", i: 2, label: "Software volume", note: "Disabled. Digital attenuation is not bit-perfect. Use your DAC or preamp." }
            ]
        }
        function test_lockedSwitches(data) {
            var g = open("sound", "playbackLoader")
            var locked = findAll(g, "lockedToggle")
            compare(locked.length, 3)
            var t = locked[data.i]
            compare(t.label, data.label)
            compare(t.note, data.note)
            verify(t.locked)
            compare(t.opacity, 0.5)
            tapSwitch(t)
            verify(!t.checked)
            compare(host.resumeSession, true)
            // Locked ones come after the resume switch, in the block's order.
            verify(t.y > find(g, "resumeToggle").y)
        }

        function test_radioWithNothingStored() {
            var g = open("radio", "radioLoader")
            compare(g.children[0].text, "RADIO FROM YOUR LIBRARY")
            // No introduction: the first switch follows the heading.
            compare(g.children[1], find(g, "wanderToggle"))
            verify(find(g, "wanderToggle").checked)
            verify(find(g, "afterEndToggle").checked)
            var choice = find(g, "transitionsChoice")
            compare(choice.options.map(function(o) { return o.k }), ["gentle", "normal", "free"])
            compare(pill(choice, 0).children[0].text, "Gentle")
            compare(choice.value, "normal")
            verify(pill(choice, 1).chosen)
        }

        function test_radioWrites() {
            var g = open("radio", "radioLoader")
            tapSwitch(find(g, "wanderToggle"))
            compare(host.radioWander, false)
            host.radioWander = true
            verify(find(g, "wanderToggle").checked)
            var choice = find(g, "transitionsChoice")
            reach(choice)
            mouseClick(pill(choice, 2))
            compare(host.radioTransitions, "free")
            compare(choice.value, "free")
            // The marked pill again: the same value, nothing else.
            reach(choice)
            mouseClick(pill(choice, 2))
            compare(host.radioTransitions, "free")
        }

        function test_afterEndMarksTheQuestionAnswered_data() {
            return [
                { tag: "from on", start: true },
                { tag: "from off", start: false }
            ]
        }
        function test_afterEndMarksTheQuestionAnswered(data) {
            host.radioAfterEnd = data.start
            host.radioAfterAsked = false
            var g = open("radio", "radioLoader")
            var t = find(g, "afterEndToggle")
            compare(t.checked, data.start)
            tapSwitch(t)
            compare(host.radioAfterEnd, !data.start)
            compare(host.radioAfterAsked, true)
            tapSwitch(t)
            compare(host.radioAfterEnd, data.start)
            compare(host.radioAfterAsked, true)
        }

        // A key stored earlier or edited by hand marks no pill; a tap stores that pill's key.
        function test_unknownTransition() {
            host.radioTransitions = "wild"
            var g = open("radio", "radioLoader")
            var choice = find(g, "transitionsChoice")
            for (var i = 0; i < 3; ++i)
                verify(!pill(choice, i).chosen)
            reach(choice)
            mouseClick(pill(choice, 0))
            compare(host.radioTransitions, "gentle")
            verify(pill(choice, 0).chosen)
        }
    }
}
