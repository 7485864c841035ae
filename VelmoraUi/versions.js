.pragma library

// The words and figures of the versions list, from the rows of the versions answer. Every row key
// may be missing: a missing one reads as empty, zero or false.

var refHint = "A: the other versions in this list are compared with this one"
var subHint = "same disc, other stream"
var lossyBadges = ["MP3", "AAC", "OGG", "WMA", "OPUS", "M4A"]

function text(v) {
    return v === undefined || v === null ? "" : String(v)
}

function rowKey(r) {
    return r ? text(r.dir) + "|" + text(r.wayKey) : "|"
}

// The pair under which the library reports a running measurement.
function progressKey(r) {
    var ld = r && r.loud ? r.loud : null
    return (r ? text(r.dir) : "") + "|" + (ld ? text(ld.sound) : "")
}

function isSub(r) {
    return !!r && text(r.hint).indexOf(subHint) === 0
}

function allRows(groups) {
    var out = []
    for (var g = 0; g < (groups || []).length; ++g) {
        var rows = groups[g] && groups[g].rows ? groups[g].rows : []
        for (var i = 0; i < rows.length; ++i)
            out.push(rows[i])
    }
    return out
}

function numbersOf(r) {
    var ld = r && r.loud ? r.loud : null
    return ld ? (ld.album ? ld.album : ld.first ? ld.first : null) : null
}

function has(v) {
    return v !== undefined && v !== null && v !== "" && !isNaN(Number(v))
}

// One decimal; the sign follows the written value, so -0.04 reads 0.0 without one.
function num1(v) {
    var n = Number(v)
    var s = Math.abs(n).toFixed(1)
    if (s === "0.0")
        return s
    return (n < 0 ? "\u2212" : "+") + s
}

function numLine(n) {
    if (!n)
        return ""
    return (has(n.lufs) ? num1(n.lufs) : "-") + " LUFS · LRA " + (has(n.lra) ? Number(n.lra).toFixed(1) : "-")
            + " LU · DR " + (has(n.dr) ? String(Math.round(Number(n.dr))) : "-")
            + " · true peak " + (has(n.peak) ? num1(n.peak) : "-") + " dBTP"
}

function lossy(badge) {
    return lossyBadges.indexOf(text(badge).toUpperCase()) >= 0
}

// The medium word with the sample rate added once: "CD 44.1kHz", but not "Hi-res 96kHz 96kHz".
function mediumOf(r, mediumWord) {
    var badge = text(r ? r.badge : "")
    var word = r && text(r.medium) !== "" ? text(r.medium) : mediumWord(badge)
    if (badge.length > 3 && badge.slice(-3) === "kHz" && word.indexOf(badge.slice(0, -3)) < 0)
        word += " " + badge
    return word
}

function formatHead(r, mediumWord) {
    var head = mediumOf(r, mediumWord)
    return r && text(r.note) !== "" ? head + " · " + text(r.note) : head
}

function formatSmall(r) {
    if (!r)
        return ""
    var parts = []
    if (text(r.sound) !== "")
        parts.push(text(r.sound))
    if (Number(r.tracks) > 0)
        parts.push(Number(r.tracks) + " tracks" + (text(r.time) !== "" ? " · " + text(r.time) : ""))
    if (text(r.part) !== "")
        parts.push(text(r.part))
    if (text(r.boxPart) !== "")
        parts.push(text(r.boxPart))
    var also = r.alsoAt ? r.alsoAt.length : 0
    if (also > 0)
        parts.push("also in " + also + (also === 1 ? " more place" : " more places"))
    return parts.join(" · ")
}

// When the lengths say no more than that the versions match, the loudness verdict leads.
function relOf(r) {
    var a = r && r.rel && text(r.rel.label) !== "" ? r.rel : null
    var b = r && r.relLoud && text(r.relLoud.label) !== "" ? r.relLoud : null
    if (!a && !b)
        return []
    if (a && a.kind === "ref")
        return [a]
    if (!a)
        return [b]
    if (!b)
        return [a]
    if (a.kind === "same" || a.kind === "none")
        return [b, a]
    return [a, b]
}

// The common scale: one LU of margin on whole LU around every measured version.
function lufsSpan(groups) {
    var lo = Infinity, hi = -Infinity, ref = null
    var rows = allRows(groups)
    for (var i = 0; i < rows.length; ++i) {
        var n = numbersOf(rows[i])
        if (!n || !has(n.lufs))
            continue
        var v = Number(n.lufs)
        lo = Math.min(lo, v)
        hi = Math.max(hi, v)
        if (rows[i].rel && rows[i].rel.kind === "ref")
            ref = v
    }
    if (lo === Infinity)
        return { lo: -24, hi: -8, ref: null }
    return { lo: Math.floor(lo) - 1, hi: Math.ceil(hi) + 1, ref: ref }
}

function hintText(hint) {
    var h = text(hint)
    if (h === refHint)
        return "The other versions in this list are compared with this one."
    if (h.indexOf(subHint) === 0) {
        var rest = h.slice(subHint.length)
        if (rest.charAt(0) === ".")
            rest = rest.slice(1)
        rest = rest.trim()
        return "Another sound on the same disc." + (rest !== "" ? " " + rest : "")
    }
    return h
}

function rowDetailsText(r, count) {
    if (!r)
        return ""
    var lines = []
    var h = hintText(r.hint)
    if (h !== "")
        lines.push(h)
    if (r.byDefault === true && count > 1)
        lines.push("Plays when you choose the album" + (text(r.defaultWhy) !== "" ? ", " + text(r.defaultWhy) : "") + ".")
    var ld = r.loud || {}
    if (ld.first)
        lines.push("First song:  " + numLine(ld.first))
    if (ld.album)
        lines.push("Whole album:  " + numLine(ld.album))
    if (ld.unsupported === true)
        lines.push("Loudness: surround can't be measured yet.")
    return lines.join("\n")
}

function rowDetails(r, count, mediumWord) {
    if (!r)
        return ""
    var small = formatSmall(r)
    var lines = [formatHead(r, mediumWord) + (small !== "" ? " · " + small : "")]
    var rel = relOf(r)
    for (var i = 0; i < rel.length; ++i)
        lines.push(text(rel[i].label) + (text(rel[i].detail) !== "" ? " (" + text(rel[i].detail) + ")" : ""))
    var det = rowDetailsText(r, count)
    if (det !== "")
        lines.push(det)
    lines.push(text(r.dir))
    var also = r.alsoAt || []
    for (var j = 0; j < also.length; ++j)
        lines.push(text(also[j]))
    return lines.join("\n")
}

function rowHolds(r, folder) {
    if (!r || !folder)
        return false
    return text(r.dir) === folder || (r.alsoAt || []).indexOf(folder) >= 0
}

function firstRowOf(groups, r) {
    var rows = allRows(groups)
    for (var i = 0; i < rows.length; ++i)
        if (text(rows[i].dir) === text(r ? r.dir : ""))
            return text(rows[i].wayKey) === text(r.wayKey)
    return false
}

// Multichannel sounds and the further sounds of a DVD-Audio do not play in step with the others.
function playableForCompare(r) {
    if (!r || r.playable === false)
        return false
    if (isSub(r) && text(r.wayKey) === "")
        return false
    var s = text(r.sound)
    if (s.indexOf("Surround") >= 0 || s.indexOf("5.1") >= 0 || s.indexOf("5.0") >= 0 || s.indexOf("channels") >= 0)
        return false
    return !(r.wayKind === "dvda" && isSub(r))
}

// A fourth pick drops the first; a new list, so bindings on the picks follow.
function togglePick(picks, key) {
    var out = (picks || []).slice()
    var at = out.indexOf(key)
    if (at >= 0)
        out.splice(at, 1)
    else {
        out.push(key)
        if (out.length > 3)
            out.shift()
    }
    return out
}

// The flexible columns of the head and of every row, from the list's width, so the labels stand
// over the columns.
function columns(w) {
    var rest = Math.max(300, w - 34 - 44 - 62 - 66 - 50)
    return { rest: rest, wVer: 0.36 * rest, wRel: 0.30 * rest, wRul: 0.34 * rest }
}

// Where a loudness stands on the common scale's track of the given length.
function scaleX(v, lo, hi, length) {
    var f = hi > lo ? (Number(v) - lo) / (hi - lo) : 0
    return Math.max(0, Math.min(1, f)) * length
}
