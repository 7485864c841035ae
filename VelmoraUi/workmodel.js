.pragma library

// The work page's arithmetic over performance records, kept apart from the page so that the
// page's bindings read as what they show.

function sortedRecords(rows, complete, order) {
    var out = []
    for (var i = 0; i < rows.length; ++i)
        if (rows[i].complete === complete)
            out.push(rows[i])
    var key
    if (order === "fastest")
        key = function(r) { return r.secs > 0 ? r.secs : 1000000000 }
    else if (order === "slowest")
        key = function(r) { return r.secs > 0 ? -r.secs : 1 }
    else
        key = function(r) { return r.year > 0 ? r.year : 9999 }
    return out.sort(function(a, b) { return key(a) - key(b) })
}

function secsOf(r, c) {
    if (!r || !r.ps)
        return 0
    var s = Number(r.ps[c])
    return s > 0 ? s : 0
}

function idxOf(r, c) {
    if (!r || !r.pi)
        return -1
    var v = r.pi[c]
    if (v === undefined || v === null)
        return -1
    var n = Number(v)
    return n >= 0 ? n : -1
}

// Per column: the shortest and longest time among the records, or null where nothing stands out.
function extremes(parts, rows) {
    var out = []
    for (var c = 0; c < parts.length; ++c) {
        var n = 0, lo = 1000000000, hi = 0
        for (var i = 0; i < rows.length; ++i) {
            var s = secsOf(rows[i], c)
            if (s <= 0)
                continue
            ++n
            lo = Math.min(lo, s)
            hi = Math.max(hi, s)
        }
        out.push(n >= 2 && lo !== hi ? { lo: lo, hi: hi } : null)
    }
    return out
}

function partCount(parts, rows) {
    var out = []
    for (var c = 0; c < parts.length; ++c) {
        var n = 0
        for (var i = 0; i < rows.length; ++i)
            if (idxOf(rows[i], c) >= 0)
                ++n
        out.push(n)
    }
    return out
}

function partsOf(r, columns) {
    var out = []
    for (var c = 0; c < columns; ++c)
        if (idxOf(r, c) >= 0 || secsOf(r, c) > 0)
            out.push(c)
    return out
}

function columnTitle(parts, c) {
    var p = parts[c]
    var t = p && p.title ? String(p.title) : ""
    return t !== "" ? t : "Part " + (c + 1)
}

// The credit without the pieces that name the composer, whose name says nothing on their page.
function performer(artist, composer) {
    var words = String(composer || "").trim().split(/\s+/)
    var surname = words.length > 0 ? words[words.length - 1].toLowerCase() : ""
    var credit = String(artist || "")
    if (surname === "")
        return credit
    var kept = credit.split(/\s*;\s*/).filter(function(p) { return p.toLowerCase().indexOf(surname) < 0 })
    return kept.length > 0 ? kept.join("; ") : credit
}

// A catalogue abbreviation stays on the line of its number.
function keepCatalogueNumbers(title) {
    return String(title || "").replace(/\b(K\.|KV|BWV|Op\.|op\.|No\.|no\.|Nr\.|RV|Hob\.|D\.?|HWV|Sz\.|S\.|L\.|Wq\.)\s(?=[0-9IVXL])/g,
                                       "$1\u00a0")
}
