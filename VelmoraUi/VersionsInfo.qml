import QtQuick
import "comparewords.js" as Cw
import "versionscompare.js" as Vc
import "versions.js" as Vt

// The versions of the record on the page, as the details worker answers them: the page's sign
// ("3 VERSIONS", "2 CDS") comes from here, and every word and figure of the versions list.
Item {
    id: versionsInfo
    visible: false
    required property var window
    // The page, told when a fold of this holder opens so that it closes the others.
    property var page: null

    property var data: ({})
    readonly property string askedFor: window.npPath ? window.npPath : ""
    readonly property string badgeKind: data && data.badgeKind ? String(data.badgeKind) : ""
    readonly property int badgeN: data && data.badgeN ? Number(data.badgeN) : 0
    readonly property string sign: badgeKind === "" || badgeN <= 0 ? ""
                                   : badgeN + (badgeKind === "cds" ? " CDS" : " VERSIONS")

    // The box of different albums this record is a CD of; an answer without CDs is no box.
    readonly property var box: data && data.box && data.box.cds && data.box.cds.length > 0 ? data.box : null
    readonly property int boxHere: {
        var cds = box ? box.cds : []
        for (var i = 0; i < cds.length; ++i)
            if (cds[i].here === true)
                return Number(cds[i].n)
        return 0
    }
    property bool open: false
    property bool boxOpen: false
    readonly property int count: data && data.count ? Number(data.count) : 0
    readonly property var groups: data && data.groups ? data.groups : []
    // The row whose details are open, by key: it stays open across new answers for this record.
    property string detOpen: ""
    // Row keys ticked for a comparison, A first.
    property var picks: []
    // Progress key to the fraction measured so far; replaced whole on every change.
    property var loudProgress: ({})

    readonly property var lufsSpan: Vt.lufsSpan(groups)
    readonly property int lufsLo: lufsSpan.lo
    readonly property int lufsHi: lufsSpan.hi
    readonly property var lufsRef: lufsSpan.ref
    readonly property var tips: ({
        lufs: "Integrated loudness (EBU R128, gated), measured at 48 kHz. SACD and DSD read about 6 dB lower "
              + "than the same master on CD. The DSD level convention, not the mastering.",
        dr: "Dynamic range as in the DR database (TT DR meter): how far the peaks stand above the loudest parts. "
            + "Higher = more dynamic. Measured at 48 kHz; another tool can differ by one.",
        tp: "The highest point of the waveform, including between samples (ITU-R BS.1770). Red above 0 dBTP: "
            + "the peaks go over full scale between samples. They can clip in some DACs and in MP3/AAC copies.",
        first: "Measured on the same song in every version, so they compare fairly.",
        album: "Measured over the whole album."
    })
    readonly property bool cmpOpen: compare.phase !== "idle" && compare.pageDir === askedFor

    // --- The comparison and the blind test of this page: thin pass-throughs to the session. ---
    // The listener asked to see the rows again while a comparison runs.
    property bool cmpShowRows: false
    // Every comparison of this page begins folded, also one a phone started.
    onCmpOpenChanged: if (cmpOpen) cmpShowRows = false
    // Set by a start: the panel shows one turn later, and the page then scrolls up to it.
    property bool cmpScrollPending: false
    // The blind test left for a change of song starts again once the new song is ready.
    property bool blindAgain: false
    property bool cmpLevelOpen: false
    // The panel, once made; the scroll measures it.
    property var cmpPanel: null
    readonly property var cmpRows: cmpOpen && compare.picks ? compare.picks : []
    readonly property bool cmpPrep: cmpOpen && compare.phase === "preparing"
    readonly property bool cmpReady: cmpOpen && compare.ready
    readonly property bool cmpEnded: cmpOpen && compare.phase === "ended"
    readonly property string cmpEndWhy: compare.endWhy || ""
    readonly property var cmpProgress: compare.progress || []
    readonly property var cmpResult: compare.result || ({})
    readonly property string cmpError: compare.error || ""
    readonly property string cmpSong: compare.song || ""
    readonly property int cmpLevel: compare.level
    readonly property int cmpSel: compare.selected
    readonly property string cmpFrom: compare.ownerKind === "remote" ? "  ·  FROM " + String(compare.ownerName || "").toUpperCase() : ""
    readonly property bool canChangeSong: cmpOpen && (!blindOn || blindIntro)
    readonly property bool cmpKeys: cmpOpen && cmpReady && !cmpEnded && window.screen === "nowplaying"
                                    && !window.lightboxOpen && !(blindOn && (blindIntro || blindDone))
    readonly property bool blindOn: cmpOpen && compare.blindOn
    readonly property bool blindIntro: blindOn && compare.blindIntro
    readonly property bool blindDone: blindOn && compare.blindDone
    readonly property int blindRound: compare.blindRound
    readonly property int blindRounds: compare.blindRounds
    readonly property int blindSel: compare.blindSel
    readonly property int blindMax: compare.blindMax
    // Whether some version could only be lined up by the clock, kept from before the blind test,
    // whose info tells nothing; it says nothing of which number that version has.
    property bool cmpClockSeen: false

    readonly property var cmpLevelNames: [
        { t: "The quiet one untouched", s: "the louder ones come down to it" },
        { t: "The loud one untouched", s: "the quieter ones go up to it" },
        { t: "All lowered the same", s: "the fairest: the same processing for all" },
        { t: "No level matching", s: "levels as recorded, all at the common rate. The louder one will sound \u201cbetter\u201d" }
    ]
    readonly property var cmpLevelWhy: [
        "The louder versions are turned down to match the quietest one, so none sounds better just for being louder.",
        "The quieter versions are turned up to match the loudest one, so none sounds better just for being louder.",
        "Every version is turned down, to 1 dB below the quietest, so they all get the same treatment.",
        "Each version plays at its own loudness. The louder one will tend to sound \u201cbetter\u201d."
    ]

    function cmpGroups() { return data && data.groups ? data.groups : [] }
    function formatOf(row) { return Cw.formatOf(row, mediumOf(row)) }
    function cmpBaseOf(row, year) { return Cw.baseOf(formatOf(row), row ? row.wayKind : "", year) }

    function startCompare() { Vc.startCompare(versionsInfo, compare, engine.position, paths.leaf) }
    function scrollToCompare() { Vc.scrollToCompare(versionsInfo) }
    function chooseSong(t) { Vc.chooseSong(versionsInfo, compare, t) }
    function cmpStep(d) {
        var n = cmpRows.length
        if (n < 2)
            return
        if (blindOn)
            blindPress((blindSel + d + n) % n)
        else
            cmpPress((Math.max(0, cmpSel) + d + n) % n)
    }
    function cmpKey(k) {
        if (k < 0 || k >= cmpRows.length)
            return
        if (blindOn)
            blindPress(k)
        else
            cmpPress(k)
    }
    function cmpPlay() { compare.playAgain() }
    function cmpPress(i) { compare.press(i) }
    function stopCompare() { compare.stop() }
    function cmpSetLevel(l) { compare.setLevel(l) }
    function cmpRefused(l) { return compare.gen >= 0 && compare.refused(l) }
    function cmpInfo(i) {
        var g = compare.gen + compare.level + (compare.progress ? compare.progress.length : 0)
        return compare.info(i) || ({})
    }
    function cmpName(i) {
        var e = i >= 0 && i < cmpRows.length ? cmpRows[i] : null
        return !e ? "" : e.name ? String(e.name) : e.label ? String(e.label) : ""
    }
    // For a version whose label another one shares: its folder, from a little before the place
    // where it first differs from the others, so that an elision never takes the difference away.
    function cmpTell(i) {
        var e = i >= 0 && i < cmpRows.length ? cmpRows[i] : null
        if (!e || !e.label)
            return ""
        var label = String(e.label), name = e.name ? String(e.name) : ""
        if (name.indexOf(label + " · ") !== 0)
            return ""
        var leaf = name.substring(label.length + 3)
        var shared = 0
        for (var j = 0; j < cmpRows.length; ++j) {
            var o = cmpRows[j]
            if (j === i || !o || String(o.label) !== label || !o.name)
                continue
            var other = String(o.name).substring(label.length + 3)
            var k = 0
            while (k < leaf.length && k < other.length && leaf.charAt(k) === other.charAt(k))
                ++k
            shared = Math.max(shared, k)
        }
        // Back to the start of the word that differs, unless that word is long.
        var from = shared
        while (from > 0 && leaf.charAt(from - 1) !== " " && shared - from < 8)
            --from
        return from > 6 ? "…" + leaf.substring(from) : leaf
    }
    function cmpShort(i) { var f = cmpInfo(i); return f.short ? String(f.short) : "" }
    function cmpByClock(i) { return cmpInfo(i).byClock === true }
    function cmpNotes() { return compare.notes || "" }
    function cmpAllWord() { return compare.allWord || "" }

    function noteClock() {
        if (!compare.ready) {
            cmpClockSeen = false
        } else if (!compare.blindOn) {
            var n = compare.picks ? compare.picks.length : 0
            var seen = false
            for (var i = 0; i < n; ++i)
                seen = seen || compare.info(i).byClock === true
            cmpClockSeen = seen
        }
    }
    function blindStart() {
        noteClock()
        cmpShowRows = false
        cmpLevelOpen = false
        compare.blindStart()
    }
    function blindBegin() { compare.blindBegin() }
    function blindPress(k) { compare.blindPress(k) }
    function blindAnswer(noDiff) { compare.blindAnswer(compare.blindRound, noDiff) }
    function blindMore() { compare.blindMore() }
    function blindStop() { compare.blindStop() }
    function blindSummary() { return compare.blindSummary || "" }

    onCmpReadyChanged: {
        if (cmpReady && blindAgain) {
            blindAgain = false
            blindStart()
        }
    }
    Connections {
        target: compare
        function onChanged() {
            if (versionsInfo.cmpScrollPending)
                Qt.callLater(versionsInfo.scrollToCompare)
            // A blind test, also a phone's, closes the list that shows the names.
            if (compare.blindOn && versionsInfo.cmpShowRows)
                versionsInfo.cmpShowRows = false
            // A blind test waiting for the new song is dropped with the comparison it waited for.
            if (!versionsInfo.cmpOpen)
                versionsInfo.blindAgain = false
            versionsInfo.noteClock()
        }
        function onReadyReached() {
            versionsInfo.noteClock()
            if (versionsInfo.window.devBlindFirst) {
                versionsInfo.window.devBlindFirst = false
                compare.blindStart()
            }
        }
    }
    // The comparison lives inside the open list: closing it, or another page, stops this computer's.
    Connections {
        target: versionsInfo
        function onOpenChanged() {
            if (!versionsInfo.open)
                compare.stopIfDesktop()
        }
        function onAskedForChanged() { compare.stopIfDesktop() }
        // A developer start: the first few versions that can be compared, as soon as they are known.
        function onDataChanged() {
            if (versionsInfo.window.devCompareFirst > 0)
                Qt.callLater(versionsInfo.devCompare)
        }
    }
    function devCompare() { Vc.devCompare(versionsInfo) }
    // --- end of the comparison ---

    onOpenChanged: {
        if (open && page)
            page.foldOpened("versions")
        // Loudness is measured only while the list shows.
        loudProgress = ({})
        library.measureVersions(open ? askedFor : "")
    }
    onBoxOpenChanged: if (boxOpen && page) page.foldOpened("box")

    function ask() {
        detOpen = ""
        picks = []
        boxOpen = false
        data = ({})
        open = false
        if (askedFor !== "")
            library.versionsLater(askedFor)
    }
    onAskedForChanged: ask()
    Component.onCompleted: ask()
    Component.onDestruction: library.measureVersions("")

    // A tile asked to show the versions of a page whose answer is already here.
    Connections {
        target: versionsInfo.window
        function onOpenVersionsNextChanged() {
            if (versionsInfo.window.openVersionsNext && versionsInfo.data && versionsInfo.data.count !== undefined) {
                versionsInfo.open = true
                versionsInfo.window.openVersionsNext = false
            }
        }
    }

    Connections {
        target: library
        // The fast answer comes first; a second one for the same folder replaces it.
        function onVersionsReady(d, v) {
            if (d !== versionsInfo.askedFor)
                return
            versionsInfo.data = v
            if (versionsInfo.window.devOpenVersions || versionsInfo.window.openVersionsNext)
                versionsInfo.open = true
            versionsInfo.window.openVersionsNext = false
        }
        // A choice anywhere may change this record's versions: ask again, keeping what shows.
        function onVersionsChanged(d) {
            if (versionsInfo.askedFor !== "")
                library.versionsLater(versionsInfo.askedFor)
        }
        function onLoudnessProgress(d, sound, fraction) {
            if (!versionsInfo.open)
                return
            var m = Object.assign({}, versionsInfo.loudProgress)
            m[d + "|" + sound] = fraction
            versionsInfo.loudProgress = m
        }
        function onLoudnessChanged(d, sound) {
            var key = d + "|" + sound
            if (versionsInfo.loudProgress[key] !== undefined) {
                var m = Object.assign({}, versionsInfo.loudProgress)
                delete m[key]
                versionsInfo.loudProgress = m
            }
            if (versionsInfo.open && versionsInfo.askedFor !== "")
                library.versionsLater(versionsInfo.askedFor)
        }
    }

    // --- The words of a row ---
    function rowKey(r) { return Vt.rowKey(r) }
    function lossy(badge) { return Vt.lossy(badge) }
    function num1(v) { return Vt.num1(v) }
    function numLine(n) { return Vt.numLine(n) }
    function mediumWord(badge) { return page && page.editionInfo ? page.editionInfo.mediumWord(badge) : String(badge || "") }
    function mediumOf(r) { return Vt.mediumOf(r, mediumWord) }
    function formatHead(r) { return Vt.formatHead(r, mediumWord) }
    function formatSmall(r) { return Vt.formatSmall(r) }
    function relOf(r) { return Vt.relOf(r) }
    function relColor(kind, dot) {
        switch (kind) {
        case "ref": return window.gold
        case "same": return dot ? Pal.green02 : Pal.green05
        case "diff": return dot ? Pal.gold23 : Pal.paper05
        case "warn": return dot ? Pal.red12 : Pal.red22
        default: return dot ? Pal.ink64 : window.dim
        }
    }
    function rowDetailsText(r) { return Vt.rowDetailsText(r, count) }
    function rowDetails(r) { return Vt.rowDetails(r, count, mediumWord) }
    function firstRowOf(r) { return Vt.firstRowOf(groups, r) }
    function rowHolds(r, folder) { return Vt.rowHolds(r, folder) }
    function fullPath(p) { return paths.full(p) }

    // --- The picks for a comparison ---
    function pickIndex(r) { return picks.indexOf(Vt.rowKey(r)) }
    function togglePick(r) { picks = Vt.togglePick(picks, Vt.rowKey(r)) }
    function playableForCompare(r) { return Vt.playableForCompare(r) }

    // --- Playing, starring ---
    // The folder that sounds on this computer when it is a version in this list.
    function playingHere() {
        var a = window.npAlbum
        if (!a || !a.path || window.npIndex < 0 || !(engine.playing || engine.paused))
            return ""
        if (remote.phoneActive || window.isTrackQueue(window.npKey))
            return ""
        var rows = Vt.allRows(groups)
        for (var i = 0; i < rows.length; ++i)
            if (Vt.rowHolds(rows[i], a.path))
                return a.path
        return ""
    }
    // A Blu-ray or DVD-Audio sound is never told apart from the others of its disc while it plays.
    function isPlayingRow(r) {
        var here = playingHere()
        if (here === "" || !Vt.rowHolds(r, here))
            return false
        if (!r.wayKind)
            return true
        return r.wayKind === "sacd" && Number(r.wayIndex) === window.npActiveArea
    }
    // The disc plays this sound wherever it is started; stored by key, so no disc is read here.
    function chooseWay(r) {
        if (!r || !r.wayKey)
            return
        var disc = String(r.wayDisc || "")
        if (r.wayKind === "bd")
            engine.setBlurayChoiceKey(disc, Number(r.wayRecord || 0), String(r.wayKey))
        else if (r.wayKind === "dvda")
            engine.setDvdAudioChoiceKey(disc, String(r.wayKey))
        else
            return
        var ways = page && page.discChoices ? page.discChoices.dvdaWays : null
        if (ways && disc !== "" && (ways.iso === disc || ways.bdDisc === disc))
            ways.refresh()
    }
    function toggleStar(r) {
        var on = r.starred !== true
        if (on)
            chooseWay(r)
        library.setVersionStar(String(r.dir), String(r.wayKey || ""), on)
    }
    function openVersion(d, play, r) {
        var a = library.albumByDir(d)
        if (!a || !a.title)
            return
        var from = play ? playingHere() : ""
        // Noted before another page opens or anything starts.
        var index = window.npIndex
        var position = engine.position
        if (from !== "" && r && isPlayingRow(r)) {
            window.openAlbum(a)
            return
        }
        var match = null
        if (from !== "")
            match = r && Vt.rowHolds(r, from) ? { index: index, same: true, secs: 0 }
                                              : library.alignVersionTrack(from, index, d)
        var area = r && r.wayIndex !== undefined ? Number(r.wayIndex) : -1
        if (play)
            chooseWay(r)
        window.openAlbum(a)
        if (play && r && r.wayKind === "sacd" && area >= 0)
            window.playArea(area)
        if (!play)
            return
        if (!match) {
            window.playTrack(0)
            return
        }
        if (match.index < 0) {
            window.playTrack(0)
            queue.versionNote = "This song isn't on that version, so it starts from the beginning"
            return
        }
        window.playTrack(match.index)
        if (match.same) {
            // A slightly shorter version does not start past its end.
            if (match.secs > 0)
                position = Math.min(position, match.secs * 1000 - 3000)
            if (position > 0)
                engine.seek(position)
        } else {
            queue.versionNote = "This song isn't on that version, so it goes on with the next one"
        }
    }
}
