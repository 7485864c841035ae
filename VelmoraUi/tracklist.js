.pragma library

// How a booklet numbers and rules a record of several discs: each disc counts from 1, and a rule
// stands wherever the disc changes.

function hasDisc(t) {
    return !!t && t.disc !== undefined && t.disc !== null && t.disc !== ""
}

// The track's number within its own disc: every earlier entry of the same disc counts, whether or
// not it stands next to this one.
function shownNo(tl, index) {
    var t = tl[index]
    if (!hasDisc(t))
        return index + 1
    var n = 0
    for (var i = 0; i <= index && i < tl.length; ++i)
        if (hasDisc(tl[i]) && Number(tl[i].disc) === Number(t.disc))
            ++n
    return n
}

function newDisc(tl, index) {
    var t = tl[index]
    if (!hasDisc(t))
        return false
    if (index === 0)
        return true
    var before = tl[index - 1]
    return !hasDisc(before) || Number(before.disc) !== Number(t.disc)
}

function discLabel(t) {
    if (!hasDisc(t))
        return ""
    return "CD " + t.disc + (t.discTitle ? " · " + t.discTitle : "")
}

// "0" before the number and the last two characters kept: 1 → 01, 104 → 04.
function twoDigits(n) {
    var s = "0" + n
    return s.substring(s.length - 2)
}

// The count line of a performances list: the rows, and their range of lengths when it says something.
function perfCount(rows, timeOf) {
    var line = rows.length + " PERFORMANCES"
    var secs = []
    for (var i = 0; i < rows.length; ++i)
        if (Number(rows[i].secs) > 0)
            secs.push(Number(rows[i].secs))
    secs.sort(function(a, b) { return a - b })
    if (secs.length >= 2 && secs[0] !== secs[secs.length - 1])
        line += " · FROM " + timeOf(secs[0]) + " TO " + timeOf(secs[secs.length - 1])
    return line
}

function goneHead(under) {
    var n = under ? under.length : 0
    if (n === 0)
        return "This album is no longer in your library."
    return "This folder is now " + n + (n === 1 ? " album:" : " albums:")
}

function goneLine(a) {
    return (a.title || "") + (a.artist ? "  ·  " + a.artist : "") + "  ›"
}

function boxLabel(box, here) {
    if (!box)
        return ""
    var s = "IN THIS BOX"
    if (box.title)
        s += " · " + String(box.title).toUpperCase()
    s += " · CD " + here + " OF " + box.discs
    var held = box.cds ? box.cds.length : 0
    if (held < Number(box.discs))
        s += " · " + held + " HERE"
    return s
}

function othersLabel(n) {
    return "THIS MUSIC ON " + n + " OTHER ALBUM" + (n === 1 ? "" : "S")
}

function boxCols(width) {
    return Math.max(1, Math.floor((width + 8) / (250 + 8)))
}

function boxTileW(width) {
    var cols = boxCols(width)
    return (width - (cols - 1) * 8) / cols
}
