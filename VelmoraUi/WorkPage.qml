import QtQuick
import QtQuick.Controls
import "workmodel.js" as Wm

// One work with every performance of it the library holds: the complete ones in the listener's
// order and side by side part by part, the records that hold only some parts, and a comparison of
// two performances of one part. The details worker answers what the page shows.
Rectangle {
    id: wp
    objectName: "workPage"
    required property var window
    required property var work
    color: Pal.ink05

    property var rows: []
    property var parts: []
    property bool loading: true
    property string order: "year"
    property string loadedFor: ""
    property var pickA: null
    property var pickB: null
    property int partCol: 0
    property bool mine: false

    readonly property var whole: Wm.sortedRecords(rows, true, order)
    readonly property var partial: Wm.sortedRecords(rows, false, order)
    readonly property var tableRows: whole
    readonly property var extremes: Wm.extremes(parts, tableRows)
    readonly property var partCount: Wm.partCount(parts, rows)
    readonly property bool comparable: parts.length > 0 && partCount.some(function(n) { return n >= 2 })
    readonly property bool aHasMate: {
        if (!pickA)
            return true
        for (var c = 0; c < parts.length; ++c)
            if (Wm.idxOf(pickA, c) >= 0 && partCount[c] >= 2)
                return true
        return false
    }
    readonly property bool tooApart: {
        var a = Wm.secsOf(pickA, partCol), b = Wm.secsOf(pickB, partCol)
        return a > 0 && b > 0 && (a > 3 * b || b > 3 * a)
    }
    readonly property bool canStart: pickA !== null && pickB !== null && partCol >= 0 && partCol < parts.length
                                     && Wm.idxOf(pickA, partCol) >= 0 && Wm.idxOf(pickB, partCol) >= 0 && !tooApart
    readonly property string partTitle: partCol >= 0 && partCol < parts.length ? Wm.columnTitle(parts, partCol) : ""
    readonly property bool cmpLive: mine && compare.phase !== "idle"
    readonly property bool cmpReady: cmpLive && compare.ready && compare.phase !== "ended"
    readonly property var levelNames: ["The quiet one untouched", "The loud one untouched", "All lowered the same",
                                       "No level matching"]
    readonly property color slow: Pal.red21
    readonly property bool tableShown: parts.length >= 2 && tableRows.length >= 2

    function canonsText(w) { return JSON.stringify(w && w.canons ? w.canons : []) }

    function reload() {
        loadedFor = canonsText(work)
        if (mine && compare.phase !== "idle")
            compare.stopIfDesktop()
        pickA = null
        pickB = null
        partCol = 0
        rows = []
        parts = []
        loading = true
        library.worksPerformancesLater(work && work.canons ? work.canons : [])
    }
    property bool begun: false
    onWorkChanged: {
        if (!begun || canonsText(work) === loadedFor)
            return
        console.info("[work] another work on the open page: " + (work && work.title ? work.title : ""))
        if (work)
            reload()
    }
    Component.onCompleted: {
        begun = true
        reload()
    }
    Component.onDestruction: {
        if (mine && compare.phase !== "idle")
            compare.stopIfDesktop()
    }

    Connections {
        target: library
        function onWorksPerformancesReady(canons, v) {
            if (JSON.stringify(canons) !== wp.canonsText(wp.work))
                return
            var got = []
            var answered = v && v.rows ? v.rows : []
            for (var i = 0; i < answered.length; ++i) {
                var row = answered[i]
                var a = library.albumByDir(row.dir)
                if (!a || !a.title)
                    continue
                got.push({ dir: row.dir, secs: row.secs || 0, complete: row.complete === true,
                           works: row.works || 0, parts: row.parts || 0, ps: row.ps || [], pi: row.pi || [],
                           pdir: row.pdir || "", title: a.title, artist: a.artist || "", year: a.year || 0,
                           cover: a.cover || "", a: a })
            }
            wp.parts = v && v.parts ? v.parts : []
            wp.rows = got
            wp.loading = false
            if (wp.window.devWorkCompare > 0)
                wp.devCompare(wp.window.devWorkCompare - 1)
        }
    }
    Connections {
        target: compare
        function onChanged() {
            if (compare.phase === "idle")
                wp.mine = false
        }
    }

    function performer(artist) { return Wm.performer(artist, work && work.composer ? work.composer : "") }
    function timeOf(s) { return s === undefined || s === null || !(Number(s) > 0) ? "" : library.clock(Number(s)) }
    function sorted(complete) { return Wm.sortedRecords(rows, complete, order) }
    function secsOf(r, c) { return Wm.secsOf(r, c) }
    function idxOf(r, c) { return Wm.idxOf(r, c) }
    function partsOf(r) { return Wm.partsOf(r, parts.length) }
    function same(p, r) { return p !== null && p !== undefined && r && p.dir === r.dir }
    function letterOf(r) { return same(pickA, r) ? "A" : same(pickB, r) ? "B" : "" }
    function togglePick(r) {
        if (same(pickA, r)) {
            pickA = pickB
            pickB = null
            return
        }
        if (same(pickB, r)) {
            pickB = null
            return
        }
        if (pickA === null)
            pickA = r
        else
            pickB = r
        var sh = sharedParts()
        if (sh.length > 0 && sh.indexOf(partCol) < 0)
            partCol = sh[0]
    }
    function sharedParts() {
        var out = []
        if (!pickA || !pickB)
            return out
        for (var c = 0; c < parts.length; ++c)
            if (idxOf(pickA, c) >= 0 && idxOf(pickB, c) >= 0)
                out.push(c)
        return out
    }
    function sharesWithA(r) {
        if (!pickA || pickB || same(pickA, r))
            return true
        for (var c = 0; c < parts.length; ++c)
            if (idxOf(pickA, c) >= 0 && idxOf(r, c) >= 0)
                return true
        return false
    }
    function partNames(r) {
        var l = partsOf(r)
        if (l.length === 0)
            return timeOf(r.secs)
        if (l.length > 2)
            return l.length + " parts"
        return l.map(function(c) {
            var p = parts[c]
            var t = Wm.columnTitle(parts, c)
            return p && p.of ? p.of + ": " + t : t
        }).join(", ")
    }
    function pickFor(r) {
        var name = performer(r.artist)
        return { dir: r.pdir ? r.pdir : r.dir, track: idxOf(r, partCol), perf: true, wayKind: "", wayKey: "",
                 format: "", label: name, name: r.year > 0 ? name + " " + r.year : name }
    }
    function startCompare() {
        if (!canStart)
            return
        var picks = [pickFor(pickA), pickFor(pickB)]
        mine = true
        compare.start(picks, picks[0].dir, picks[0].track, 0, -1, partTitle, "desktop", "desktop", "This computer", true)
    }

    // The developer switch's comparison: the first two complete performances on one part.
    function devCompare(c) {
        window.devWorkCompare = 0
        if (whole.length < 2)
            return
        togglePick(whole[0])
        togglePick(whole[1])
        partCol = c
        console.info("[work] comparing " + whole[0].dir + " and " + whole[1].dir + " on " + partTitle)
        startCompare()
        devScroll.start()
    }
    // Its box is seen in the picture the switch is there for, once the takes are ready.
    Timer {
        id: devScroll
        interval: 1500
        onTriggered: flick.contentY = Math.max(0, flick.contentHeight - flick.height)
    }

    // The other take, heard from the same bar.
    Shortcut {
        sequences: ["Left", "Right"]
        enabled: wp.cmpReady && wp.window.screen === "wall" && !wp.window.lightboxOpen
        onActivated: compare.press(compare.selected === 0 ? 1 : 0)
    }
    Shortcut {
        sequence: "1"
        enabled: wp.cmpReady && wp.window.screen === "wall"
        onActivated: compare.press(0)
    }
    Shortcut {
        sequence: "2"
        enabled: wp.cmpReady && wp.window.screen === "wall"
        onActivated: compare.press(1)
    }

    // Nothing of the page's presses, hovers or wheels may reach the wall beneath.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: function(ev) { ev.accepted = true }
    }

    // One tooltip for the page's circles and headers, always plain text.
    function showTip(item, text) {
        tip.parent = item
        tip.text = text
        tip.visible = true
    }
    function hideTip(item) {
        if (tip.parent === item)
            tip.visible = false
    }
    readonly property alias tip: tip
    ToolTip {
        id: tip
        objectName: "workTip"
        delay: 500
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            color: wp.window.parchment
            font.family: wp.window.body
            font.pixelSize: Sz.t12
        }
    }

    Flickable {
        id: flick
        objectName: "workFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: col.height + 60
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: VeScrollBar {}

        Column {
            id: col
            objectName: "workColumn"
            x: 40
            y: 18
            width: flick.width - 80
            spacing: 6

            Text {
                id: backLine
                objectName: "workBack"
                text: "\u2039  " + (wp.work && wp.work.composer ? wp.work.composer : "Back")
                textFormat: Text.PlainText
                font.family: wp.window.body
                font.pixelSize: Sz.t15
                color: backHov.hovered ? wp.window.parchment : wp.window.dim
                HoverHandler { id: backHov; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: wp.window.workPage = null }
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "workComposer"
                readonly property string catno: wp.work && wp.work.catno ? String(wp.work.catno) : ""
                readonly property string title: wp.work && wp.work.title ? String(wp.work.title) : ""
                width: col.width
                elide: Text.ElideRight
                text: (wp.work && wp.work.composer ? wp.work.composer : "")
                      + (catno !== "" && title.indexOf(catno) < 0 ? "  \u00b7  " + catno : "")
                textFormat: Text.PlainText
                color: wp.window.gold
                font.family: wp.window.body
                font.pixelSize: Sz.t15
            }
            Text {
                objectName: "workTitle"
                width: col.width
                wrapMode: Text.WordWrap
                text: Wm.keepCatalogueNumbers(wp.work && wp.work.title ? wp.work.title : "")
                textFormat: Text.PlainText
                color: wp.window.parchment
                font.family: wp.window.body
                font.pixelSize: Sz.t38
            }
            Text {
                objectName: "workCount"
                visible: !wp.loading
                text: wp.rows.length + (wp.rows.length === 1 ? " performance" : " performances")
                      + (wp.whole.length > 0 && wp.partial.length > 0 ? "  \u00b7  " + wp.whole.length + " complete" : "")
                textFormat: Text.PlainText
                color: wp.window.dim
                font.family: wp.window.body
                font.pixelSize: Sz.t14
            }
            Text {
                objectName: "workLoading"
                visible: wp.loading
                text: "Loading\u2026"
                textFormat: Text.PlainText
                color: wp.window.dim
                font.family: wp.window.body
                font.pixelSize: Sz.t14
            }
            Row {
                objectName: "workOrder"
                visible: wp.whole.length >= 2
                topPadding: 10
                spacing: 24
                Repeater {
                    model: [{ k: "year", t: "Year" }, { k: "fastest", t: "Fastest" }, { k: "slowest", t: "Slowest" }]
                    delegate: Text {
                        id: tab
                        objectName: "workOrderTab"
                        required property var modelData
                        readonly property bool on: wp.order === modelData.k
                        text: modelData.t
                        textFormat: Text.PlainText
                        font.family: wp.window.body
                        font.pixelSize: Sz.t15
                        color: on ? wp.window.gold : tabHov.hovered ? wp.window.parchment : wp.window.dim
                        Rectangle {
                            y: parent.height + 3
                            width: parent.width
                            height: 1
                            color: wp.window.gold
                            visible: tab.on
                        }
                        HoverHandler { id: tabHov; cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: wp.order = tab.modelData.k }
                    }
                }
            }
            Text {
                objectName: "workCompleteHead"
                visible: wp.whole.length > 0
                topPadding: 18
                text: "COMPLETE PERFORMANCES"
                textFormat: Text.PlainText
                color: wp.window.dim
                font.family: wp.window.mono
                font.pixelSize: Sz.t12
                font.letterSpacing: 3
            }
            Repeater {
                model: wp.whole
                delegate: WorkPageRow { page: wp; width: col.width }
            }

            WorkPageTable { page: wp; width: col.width }
            WorkPageCompare { page: wp; width: col.width }

            Text {
                objectName: "workElsewhereHead"
                visible: wp.partial.length > 0
                topPadding: 22
                text: "PARTS OF IT, ELSEWHERE"
                textFormat: Text.PlainText
                color: wp.window.dim
                font.family: wp.window.mono
                font.pixelSize: Sz.t12
                font.letterSpacing: 3
            }
            Repeater {
                model: wp.partial
                delegate: WorkPageRow { page: wp; width: col.width }
            }
        }
    }
}
