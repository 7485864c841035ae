import QtQuick
import QtQuick.Window
import QtTest

// A phone that plays the library itself, through the window the program builds: its report
// reaches the wall's transport bar (position, length, what it plays, as plain text) and the bar's
// buttons drive the phone; the output picker lists the phones and hands the output to the one
// chosen, and back to the computer.
TestCase {
    id: tc
    name: "WindowPhone"
    when: windowShown

    property var win: null
    readonly property var kitchen: ({ id: "k1", name: "Kitchen", kind: "Pixel" })
    readonly property var garden: ({ id: "g2", name: "Garden", kind: "Tablet" })

    SignalSpy { id: modelSpy; signalName: "modelChanged" }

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
    function bar() { return find(win.contentItem, "wallBar") }
    function part(name) { return find(bar(), name) }
    // The bar's output picker: the one item below it that lists phones.
    function picker() {
        var walk = function(item) {
            if (!item)
                return null
            if (item.phonePrefix !== undefined)
                return item
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i) {
                var f = walk(kids[i])
                if (f)
                    return f
            }
            return null
        }
        return walk(bar())
    }
    function rowOf(name) {
        var rows = picker().model || []
        for (var i = 0; i < rows.length; ++i)
            if (rows[i].name === name)
                return i
        return -1
    }
    function kitchenPlays() {
        remote.setPhones([kitchen, garden])
        remote.phoneReports(0, { active: true, playing: true, posMs: 65000, durMs: 300000, dir: "@m/Blue Train",
                                 index: 2, title: "<b>Blue</b> Train", trackTitle: "Moment's <i>Notice</i>" })
        tryVerify(function() { return win.phoneOut && bar().visible }, 2000, "the bar shows the phone")
    }

    function initTestCase() {
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.width = 1200
        win.height = 900
        win.visible = true
        win.screen = "wall"
        verify(win.hasFolders, "the window tests left their library")
        win.update(); waitForRendering(win.contentItem)
    }
    function cleanupTestCase() {
        remote.reset()
        if (win) {
            win.destroy()
            win = null
        }
    }
    function init() {
        remote.reset()
        engine.reset()
        win.screen = "wall"
    }
    function cleanup() {
        remote.reset()
        engine.reset()
    }

    function test_reportReachesTheBar() {
        verify(!win.phoneOut)
        kitchenPlays()
        compare(part("elapsed").text, win.fmt(65000))
        compare(part("length").text, win.fmt(300000))
        var line = part("phoneLine")
        verify(line.visible)
        compare(line.textFormat, Text.PlainText)
        compare(line.text, "On Pixel · Moment's iNotice/i · bBlue/b Train")
        // A later report moves the bar on.
        remote.phoneReports(0, { active: true, playing: false, posMs: 125000, durMs: 300000, title: "Blue Train" })
        tryCompare(part("elapsed"), "text", win.fmt(125000))
        compare(part("phoneLine").text, "On Pixel · Blue Train")
        verify(!bar().sounding)
        // The holder goes: its playback goes with it, and the bar shows the computer again.
        remote.setPhones([])
        tryVerify(function() { return !win.phoneOut }, 2000)
        verify(!part("phoneLine").visible)
        compare(part("elapsed").text, win.fmt(engine.position))
    }

    function test_barDrivesThePhone() {
        kitchenPlays()
        win.update(); waitForRendering(win.contentItem)
        mouseClick(part("playButton"))
        mouseClick(part("nextButton"))
        mouseClick(part("prevButton"))
        var seek = part("seekArea")
        mouseClick(seek, seek.width / 2, seek.height / 2)
        compare(remote.calls, ["phoneCommand playPause 0", "phoneCommand next 0", "phoneCommand prev 0",
                               "phoneCommand seek 150000"])
        // The computer's engine was left alone.
        compare(engine.calls, [])
        // A record started in the window while the phone holds the output starts there.
        win.album = { path: "@m/Blue Train", title: "Blue Train", tracklist: [{ title: "One" }, { title: "Two" }] }
        win.playTrack(1)
        compare(remote.calls[remote.calls.length - 1], "phonePlayTrack @m/Blue Train 1")
        compare(engine.calls, [])
    }

    function test_pickerListsAndChoosesPhones() {
        kitchenPlays()
        var p = picker()
        verify(p !== null)
        var k = rowOf("Kitchen")
        var g = rowOf("Garden")
        verify(k >= 0 && g > k, "the phones come after the computer's outputs")
        verify(rowOf("Little DAC") >= 0 && rowOf("Little DAC") < k)
        compare(p.selectedId, "velmora:remote:k1")
        compare(p.currentIndex, k)
        compare(p.shownText, "Kitchen")
        // Each report does not build the list anew; a change of the phones does.
        modelSpy.target = p
        modelSpy.clear()
        remote.phoneReports(0, { active: true, playing: true, posMs: 66000, durMs: 300000 })
        compare(modelSpy.count, 0)

        p.activated(g)
        compare(remote.calls, ["selectRemoteOutput g2", "phoneSetOutput phone"])
        tryCompare(p, "selectedId", "velmora:remote:g2")
        compare(engine.calls, [])

        // Back to the computer: the phone is told first, then the device is set.
        var dac = rowOf("Little DAC")
        p.activated(dac)
        compare(remote.calls.slice(2), ["phoneSetOutput desktop", "selectLocalOutput"])
        verify(!remote.phoneActive)
        compare(engine.calls, ["setDevice hw:CARD=Dac,DEV=0"])
        tryCompare(p, "selectedId", "hw:CARD=Dac,DEV=0")
    }

    // A phone taking the output on its own silences the computer when it plays or is paused.
    function test_phoneTakingTheOutputStopsTheComputer_data() {
        return [{ tag: "playing", playing: true, paused: false, stopped: true },
                { tag: "paused", playing: false, paused: true, stopped: true },
                { tag: "stopped", playing: false, paused: false, stopped: false }]
    }
    function test_phoneTakingTheOutputStopsTheComputer(data) {
        engine.playing = data.playing
        engine.paused = data.paused
        remote.remoteTookOutput()
        compare(engine.calls.indexOf("stop") >= 0, data.stopped)
        engine.playing = false
        engine.paused = false
    }
}
