// The sound group's upper section: the output rows from the window's cached list, choosing an
// output while something plays or waits, the DSD pills, the signal-path line and the legend.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 900
    height: 1400

    SoundWindow { id: host }
    QtObject { id: viewStandIn; property string group: "sound" }

    Component {
        id: sectionComp
        SettingsSoundGroup { window: host; view: viewStandIn }
    }

    readonly property var cache: [
        { id: "default", name: "System default (Shared)", category: "primary", route: "Built-in Audio Analog Stereo", note: "" },
        { id: "usb:20b1:3008:AB12:port=1-2:0", name: "Little DAC", category: "primary", route: "", note: "" },
        { id: "hw:CARD=HDMI,DEV=3", name: "HDMI 0", category: "other", route: "", note: "HDMI · plays on that screen's own speakers" },
        { id: "hw:CARD=PCH,DEV=1", name: "Digital out", category: "other", route: "", note: "digital out · needs a DAC or amplifier" }
    ]
    readonly property string dac: "usb:20b1:3008:AB12:port=1-2:0"

    TestCase {
        name: "SoundGroup"
        when: windowShown
        property var section: null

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
        // The device rows in their order on screen, once the column has placed them.
        function rows() {
            settle()
            var out = []
            var kids = section.children
            for (var i = 0; i < kids.length; ++i)
                if (kids[i].objectName.indexOf("outputRow-") === 0 && kids[i].visible)
                    out.push(kids[i])
            out.sort(function(a, b) { return a.y - b.y })
            return out
        }
        // A new list builds new rows; the column places them at the next frame.
        function polishPending(item) {
            if (isPolishScheduled(item))
                return true
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i)
                if (polishPending(kids[i]))
                    return true
            return false
        }
        function settle() { tryVerify(function() { return !polishPending(section) }) }
        function rowIds() { return rows().map(function(r) { return r.devId }) }
        function rowOf(id) {
            settle()
            return find(section, "outputRow-" + id)
        }
        function tapHead(id) {
            var head = find(rowOf(id), "outputHead")
            mouseClick(head, 30, head.height / 2)
        }
        function tapPill(id, key) { mouseClick(find(rowOf(id), "dsdPill-" + key)) }
        function build(width) {
            host.showAllOutputs = false
            host.deviceCache = top.cache
            host.asked = 0
            engine.reset()
            section = createTemporaryObject(sectionComp, top, { width: width || 820 })
            verify(section)
            return section
        }

        function test_rowsByCategory() {
            build()
            // Shown at once from the cache, and a fresh listing asked for.
            compare(rowIds(), ["default", top.dac])
            compare(host.asked, 1)
            compare(engine.listings, 1)
            var link = find(section, "showAllLink")
            compare(link.text, "Show all outputs")
            mouseClick(link)
            compare(host.showAllOutputs, true)
            compare(rowIds(), ["default", top.dac, "hw:CARD=HDMI,DEV=3", "hw:CARD=PCH,DEV=1"])
            compare(link.text, "Show fewer outputs")
            mouseClick(link)
            compare(host.showAllOutputs, false)
            compare(rowIds(), ["default", top.dac])
            // The preference set elsewhere (the Now Playing screen) reaches the rows too.
            host.showAllOutputs = true
            compare(rows().length, 4)
            // A new listing in the engine's new order rebuilds the rows in that order.
            host.deviceCache = [top.cache[2], top.cache[0], top.cache[1], top.cache[3]]
            compare(rowIds(), ["hw:CARD=HDMI,DEV=3", "default", top.dac, "hw:CARD=PCH,DEV=1"])
            // One listing asked for at the start and one on every change since.
            compare(host.asked, 5)
        }

        function test_noListingYet() {
            host.deviceCache = []
            engine.reset()
            section = createTemporaryObject(sectionComp, top, { width: 820 })
            compare(rows().length, 0)
            verify(find(section, "signalPath").visible)
            verify(find(section, "dsdLegend").visible)
            host.deviceCache = top.cache
            compare(rowIds(), ["default", top.dac])
        }

        function test_rowTexts_data() {
            return [
                { tag: "default with a route", rec: top.cache[0], note: "Shared · → Built-in Audio Analog Stereo", badge: "SHARED", pills: false },
                { tag: "default without a route", rec: { id: "default", name: "System default (Shared)", category: "primary", route: "", note: "" },
                  note: "Shared, may be resampled", badge: "SHARED", pills: false },
                { tag: "exclusive without a note", rec: top.cache[1], note: "Exclusive · bit-perfect", badge: "BIT-PERFECT", pills: true },
                { tag: "exclusive with a note", rec: top.cache[2], note: "HDMI · plays on that screen's own speakers", badge: "BIT-PERFECT", pills: true },
                { tag: "markup in a name stays as typed", rec: { id: "hw:CARD=X,DEV=0", name: "<b>x</b>", category: "primary", route: "", note: "<i>y</i>" },
                  note: "<i>y</i>", badge: "BIT-PERFECT", pills: true }
            ]
        }
        function test_rowTexts(data) {
            build()
            host.showAllOutputs = true
            host.deviceCache = [data.rec]
            var row = rowOf(data.rec.id)
            verify(row)
            compare(find(row, "outputName").text, data.rec.name)
            compare(find(row, "outputName").textFormat, Text.PlainText)
            compare(find(row, "outputNote").text, data.note)
            compare(find(row, "outputBadge").text, data.badge)
            compare(find(row, "dsdArea").visible, data.pills)
            if (data.pills)
                compare(row.height, 56 + find(row, "dsdArea").height + 16)
            else
                compare(row.height, 56)
        }

        // A tap on an output counts it, makes it current and starts what plays there again, at its
        // place and paused if it was; with nothing playing it starts nothing.
        function test_tapOutput_data() {
            return [
                { tag: "paused 83 s in", playing: false, paused: true, pos: 83000,
                  calls: ["seek 83000", "pause"], endPaused: true, endPos: 83000 },
                { tag: "playing 41 s in", playing: true, paused: false, pos: 41000,
                  calls: ["seek 41000"], endPaused: false, endPos: 41000 },
                { tag: "playing at 0, no seek", playing: true, paused: false, pos: 0,
                  calls: [], endPaused: false, endPos: 0 },
                { tag: "nothing plays", playing: false, paused: false, pos: 0,
                  calls: null, endPaused: false, endPos: 0 }
            ]
        }
        function test_tapOutput(data) {
            build()
            engine.playing = data.playing
            engine.paused = data.paused
            engine.position = data.pos
            tapHead(top.dac)
            var want = ["noteDeviceChosen " + top.dac, "setDevice " + top.dac]
            if (data.calls !== null)
                want = want.concat(["playFrom 1 /m/Ann - One", "play /m/Ann - One/02.flac"]).concat(data.calls)
            compare(engine.calls, want)
            compare(engine.currentDevice, top.dac)
            compare(engine.paused, data.endPaused)
            compare(engine.playing, data.playing || data.paused ? !data.endPaused : false)
            compare(engine.position, data.endPos)
            // The rows were rebuilt on the change; the new current row wears the gold border and dot.
            var row = rowOf(top.dac)
            compare(row.border.color, host.gold)
            compare(find(row, "outputDot").color, host.gold)
            compare(rowOf("default").border.color, Pal.ink56)
        }

        function test_tapCurrentOutputAgain() {
            build()
            engine.currentDevice = top.dac
            engine.playing = true
            engine.position = 12000
            tapHead(top.dac)
            compare(engine.calls, ["noteDeviceChosen " + top.dac, "setDevice " + top.dac, "playFrom 1 /m/Ann - One",
                                   "play /m/Ann - One/02.flac", "seek 12000"])
        }

        function test_dsdPills() {
            build()
            host.showAllOutputs = true
            compare(rowOf(top.dac).mode, "auto")
            compare(find(rowOf(top.dac), "dsdPill-auto").color, host.gold)
            // Not the current output: stored and shown, playback untouched.
            engine.currentDevice = "hw:CARD=HDMI,DEV=3"
            engine.playing = true
            engine.position = 52000
            tapPill(top.dac, "dop")
            compare(engine.calls, ["setDsdMode " + top.dac + " dop"])
            compare(rowOf(top.dac).mode, "dop")
            compare(find(rowOf(top.dac), "dsdPill-dop").color, host.gold)
            compare(find(rowOf(top.dac), "dsdPill-auto").color, Qt.rgba(0, 0, 0, 0))
            compare(rowOf("hw:CARD=HDMI,DEV=3").mode, "auto")
            // The current output while a PCM track plays: that track starts again at its place.
            engine.calls = []
            engine.currentDevice = top.dac
            tapPill(top.dac, "native")
            compare(engine.calls, ["setDsdMode " + top.dac + " native", "playFrom 1 /m/Ann - One",
                                   "play /m/Ann - One/02.flac", "seek 52000"])
            verify(engine.playing)
            compare(engine.position, 52000)
            compare(rowOf(top.dac).mode, "native")
        }

        // The engine stores the listener's answer to its DoP question itself; the pills follow.
        function test_dopAnswerMovesThePills() {
            build()
            engine.setDsdMode(top.dac, "dop")
            compare(rowOf(top.dac).mode, "dop")
            engine.setDsdMode(top.dac, "pcm")
            compare(rowOf(top.dac).mode, "pcm")
            compare(find(rowOf(top.dac), "dsdPill-pcm").color, host.gold)
            // A stored mode that matches no pill leaves every pill unchosen.
            engine.setDsdMode(top.dac, "bogus")
            for (var k of ["auto", "native", "dop", "pcm"])
                compare(find(rowOf(top.dac), "dsdPill-" + k).color, Qt.rgba(0, 0, 0, 0), k)
        }

        function test_modesOffered_data() {
            return [
                { tag: "native DSD possible", native: true, keys: ["auto", "native", "dop", "pcm"],
                  names: ["Auto", "Native DSD", "DoP", "PCM"], auto: "Native DSD when the DAC takes it." },
                { tag: "no native DSD", native: false, keys: ["auto", "dop", "pcm"],
                  names: ["Auto", "DoP", "PCM"], auto: "The first time, Velmora plays DoP and asks" }
            ]
        }
        function test_modesOffered(data) {
            host.deviceCache = top.cache
            engine.reset()
            engine.nativeDsdPossible = data.native
            section = createTemporaryObject(sectionComp, top, { width: 820 })
            var row = rowOf(top.dac)
            for (var k of ["auto", "native", "dop", "pcm"])
                compare(find(row, "dsdPill-" + k) !== null, data.keys.indexOf(k) >= 0, k)
            var legend = find(section, "dsdLegend")
            var names = []
            for (var i = 0; i < legend.children.length; ++i) {
                var r = legend.children[i]
                if (r.objectName.indexOf("legendRow-") === 0)
                    names.push(find(r, "legendName").text)
            }
            compare(names, data.names)
            verify(find(find(legend, "legendRow-auto"), "legendText").text.indexOf(data.auto) === 0)
        }

        function test_signalPath_data() {
            return [
                { tag: "before anything played", info: "", level: 1, text: "Idle. Start a record to see the live signal path.", ink: "dim" },
                { tag: "bit-perfect", info: "FLAC · 44.1 kHz · 16-bit · Bit-Perfect · hw:0,0", level: 0, ink: "green" },
                { tag: "shared", info: "Shared: bit-perfect not guaranteed", level: 1, ink: "gold" },
                { tag: "altered", info: "NOT bit-perfect: Shared resample 44.1→48k", level: 2, ink: "red" },
                { tag: "a failure", info: "Output device stopped responding.", level: 2, ink: "red" },
                { tag: "an unknown level", info: "Could not open this file.", level: 7, ink: "red" },
                { tag: "markup stays as typed", info: "<b>busy</b>", level: 2, ink: "red" }
            ]
        }
        function test_signalPath(data) {
            build()
            engine.formatInfo = data.info
            engine.statusLevel = data.level
            var line = find(section, "signalPathLine")
            compare(line.text, data.text !== undefined ? data.text : data.info)
            compare(line.textFormat, Text.PlainText)
            var inks = { dim: host.dim, green: Pal.green04, gold: Pal.gold23, red: Pal.red12 }
            compare(line.color, inks[data.ink])
        }

        function test_narrowRowsGrow() {
            build(820)
            var row = rowOf(top.dac)
            var area = find(row, "dsdArea")
            compare(area.height, 28)
            compare(row.height, 56 + 28 + 16)
            section.width = 330
            settle()
            verify(area.height >= 28 * 2 + 8, "the pills stay on one line: " + area.height)
            compare(row.height, 56 + area.height + 16)
            // Every pill stays inside the row.
            for (var k of ["auto", "native", "dop", "pcm"]) {
                var p = find(row, "dsdPill-" + k)
                var r = p.mapToItem(row, 0, 0)
                verify(r.x + p.width <= row.width - 16, k + " ends at " + (r.x + p.width))
            }
        }

        function test_longNameEndsBeforeTheBadge() {
            build()
            var longName = new Array(40).join("Very long output name ")
            host.deviceCache = [{ id: "hw:CARD=L,DEV=0", name: longName, category: "primary", route: "", note: longName }]
            var row = rowOf("hw:CARD=L,DEV=0")
            var badge = find(row, "outputBadge")
            for (var n of ["outputName", "outputNote"]) {
                var t = find(row, n)
                verify(t.truncated, n)
                verify(t.mapToItem(row, t.width, 0).x <= badge.mapToItem(row, 0, 0).x, n + " runs under the badge")
            }
        }
    }
}
