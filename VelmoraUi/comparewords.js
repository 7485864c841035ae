.pragma library

// The comparison's words that depend only on what they are given.

// A version's format line: its medium word, its sound, its tracks and time.
function formatOf(row, medium) {
    if (!row)
        return ""
    var t = String(medium || "")
    if (row.sound)
        t += " · " + row.sound
    if (row.tracks) {
        t += "  ·  " + row.tracks + " tr"
        if (row.time)
            t += " · " + row.time
    }
    return t
}

// The short label of a version: the format's first piece, a disc's surround words, the year.
function baseOf(format, wayKind, year) {
    var pieces = String(format || "").split(" · ")
    var t = pieces[0].trim()
    if (wayKind && pieces.length > 1 && /Surround|5\.1|Multi/.test(pieces[1]))
        t += " " + pieces[1].trim()
    if (year !== undefined && year !== null && String(year) !== "")
        t += " " + year
    return t
}

// The menu's line for track t: its number with at least two digits, its title, a note for the
// song compared now.
function songItem(t, title, song) {
    var n = t + 1
    var s = (n < 10 ? "0" : "") + n + "   " + (title || "")
    return (title || "") === (song || "") ? s + "   ♪" : s
}

// Whether every compared version is measured, so that only the lining up is left.
function measured(progress, n) {
    if (n < 1)
        return false
    for (var i = 0; i < n; ++i) {
        var p = progress && i < progress.length ? Number(progress[i]) : 0
        if (!(p >= 1))
            return false
    }
    return true
}

function prepLine(progress, n) {
    return measured(progress, n) ? "Lining them up to the note…"
                                 : "Getting " + (n === 3 ? "three" : "two") + " versions ready…"
}

// "All at 44.1 kHz": the common rate in its shortest decimal form.
function rateText(rate, allWord) {
    var r = Number(rate)
    if (!isFinite(r))
        r = 0
    return "All at " + String(r / 1000) + " kHz" + (allWord ? " · " : "")
}

// The heading of the panel in every state of the comparison and its blind test.
function heading(s) {
    if (s.blindOn) {
        if (s.ended)
            return s.blindDone ? s.endWhy + " · Play again ›"
                               : "Round " + (s.round + 1) + " of " + s.rounds + " · " + s.endWhy + " · Play again ›"
        if (s.blindIntro)
            return "BLIND TEST" + s.from
        if (s.blindDone)
            return "BLIND TEST  ·  RESULT" + s.from
        return "BLIND TEST  ·  ROUND " + (s.round + 1) + " OF " + s.rounds + s.from
    }
    if (s.ended)
        return s.endWhy + " · Play again ›"
    return "COMPARING" + s.from
}

function exitText(blindOn, prep, ended) {
    return blindOn ? "Show the versions ✕" : prep ? "Cancel ✕" : ended ? "Close ✕" : "Stop comparing ✕"
}
