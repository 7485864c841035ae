.pragma library

// The comparison's steps on the page's versions holder (vi) and the session, kept out of the
// holder's file; each is called by the holder's function of the same name.

function startCompare(vi, session, positionMs, leafOf) {
    var keys = vi.picks || []
    var gs = vi.cmpGroups()
    var found = []
    for (var k = 0; k < keys.length; ++k) {
        var hit = null
        for (var g = 0; g < gs.length && !hit; ++g) {
            var rows = gs[g].rows || []
            for (var r = 0; r < rows.length; ++r) {
                if (vi.rowKey(rows[r]) === keys[k]) {
                    var ed = gs[g].edition
                    hit = { row: rows[r], year: ed && ed.year ? String(ed.year) : "" }
                    break
                }
            }
        }
        if (hit)
            found.push(hit)
    }
    if (found.length < 2)
        return
    var labels = found.map(function(f) { return vi.cmpBaseOf(f.row, f.year) })
    // The folder's last component tells twins apart; where two share it, as many more as it takes.
    var tellOf = function(i) {
        var mine = String(found[i].row.dir).split("/")
        var others = found.filter(function(f, j) { return j !== i && labels[j] === labels[i] })
                          .map(function(f) { return String(f.row.dir).split("/") })
        var leafShared = others.some(function(o) { return o[o.length - 1] === mine[mine.length - 1] })
        for (var k = 2; leafShared && k <= mine.length; ++k) {
            var tail = mine.slice(-k).join("/")
            if (others.every(function(o) { return o.slice(-k).join("/") !== tail }))
                return tail
        }
        return leafOf(String(found[i].row.dir))
    }
    var sent = found.map(function(f, i) {
        var twin = labels.some(function(l, j) { return j !== i && l === labels[i] })
        return { dir: String(f.row.dir), wayKind: f.row.wayKind ? String(f.row.wayKind) : "",
                 wayKey: f.row.wayKey ? String(f.row.wayKey) : "", label: labels[i],
                 name: twin ? labels[i] + " · " + tellOf(i) : labels[i], format: vi.formatOf(f.row) }
    })
    var np = vi.window.npAlbum
    var here = !!np && np.path === vi.window.npPath && vi.window.npIndex >= 0 && !vi.window.isTrackQueue(vi.window.npKey)
    var track = here ? vi.window.npIndex : 0
    var tl = vi.window.album && vi.window.album.tracklist ? vi.window.album.tracklist : []
    var song = track < tl.length && tl[track] && tl[track].title ? String(tl[track].title) : ""
    vi.cmpShowRows = false
    vi.cmpLevelOpen = false
    session.start(sent, vi.askedFor, track, here ? positionMs : 0, here ? track : -1, song,
                  "desktop", "desktop", "This computer", true)
    vi.cmpScrollPending = true
}

function scrollToCompare(vi) {
    var p = vi.cmpPanel
    if (!vi.cmpScrollPending || !p || !p.visible || !vi.page)
        return
    vi.cmpScrollPending = false
    // Measured once the panel's own rows and the folds around it are laid out: a column not
    // laid out yet still has the height it had before, and the page would stop short.
    var inner = function(it) {
        var kids = it.children || []
        for (var i = 0; i < kids.length; ++i)
            inner(kids[i])
        if (typeof it.forceLayout === "function")
            it.forceLayout()
    }
    inner(p)
    for (var up = p.parent; up; up = up.parent)
        if (typeof up.forceLayout === "function")
            up.forceLayout()
    vi.page.glideTo(p.mapToItem(vi.page.tlFlick.contentItem, 0, 0).y - 12)
}

function chooseSong(vi, session, t) {
    var tl = vi.window.album && vi.window.album.tracklist ? vi.window.album.tracklist : []
    if (t < 0 || t >= tl.length)
        return
    if (vi.blindOn && vi.blindIntro) {
        session.blindStop()
        vi.blindAgain = true
    }
    var g = session.gen
    var ok = session.changeSong(t, tl[t] && tl[t].title ? String(tl[t].title) : "")
    if (vi.blindAgain && (!ok || session.gen === g)) {
        vi.blindAgain = false
        vi.blindStart()
    }
}

function devCompare(vi) {
    var n = vi.window.devCompareFirst
    var gs = vi.cmpGroups()
    if (n <= 0 || vi.cmpOpen || gs.length === 0)
        return
    var keys = []
    for (var g = 0; g < gs.length; ++g) {
        var rows = gs[g].rows || []
        for (var r = 0; r < rows.length && keys.length < n; ++r)
            if (vi.playableForCompare(rows[r]))
                keys.push(vi.rowKey(rows[r]))
    }
    vi.picks = keys
    vi.window.devCompareFirst = 0
    vi.open = true
    if (vi.page)
        vi.page.glideTo(vi.page.tlFlick.contentHeight)
    vi.startCompare()
}
