.pragma library

// How the window writes counts and time left, for every screen that shows them.

// A whole number with the listener's locale's digit grouping; nothing usable reads 0.
function groupNum(n) {
    var v = Number(n)
    return (isFinite(v) ? v : 0).toLocaleString(Qt.locale(), "f", 0)
}

// Gigabytes of 2^30 bytes with the given decimals and a full stop whatever the locale, the nearer
// value with a tie going up (the quotient is exact in binary, so toFixed sees the true value).
function gib(bytes, places) {
    var v = Number(bytes)
    return (isFinite(v) ? v / 1073741824 : 0).toFixed(places)
}

// Below a tenth of a GB (of 2^30 bytes) the gigabytes would read 0.0: amounts that small are said
// in MB of 2^20 bytes instead, with one decimal below 10 MB so a small file's count still moves.
var tenthOfGib = 107374182.4
var tenMib = 10485760
function mib(bytes, places) {
    var v = Number(bytes)
    return (isFinite(v) && v > 0 ? v / 1048576 : 0).toFixed(places)
}

// An amount as the listener reads it: "1.5 GB" with the given decimals, "37 MB", "2.4 MB"; above
// nothing never "0.0".
function sizeText(bytes, places) {
    var v = Number(bytes)
    if (!(isFinite(v) && v >= 0 && v < tenthOfGib))
        return gib(v, places) + " GB"
    if (v === 0)
        return "0 MB"
    return (v < tenMib ? mib(Math.max(v, 104858), 1) : mib(v, 0)) + " MB"
}

// "have of total" in one unit, the total's: "0.41 of 1.72 GB", "3 of 48 MB", "0.2 of 1.3 MB"; a
// total not known yet (below 0) leaves it out, and the amount alone is said.
function amountsText(have, total, places) {
    var t = Number(total)
    if (!(isFinite(t) && t >= 0))
        return sizeText(have, places)
    if (t >= tenthOfGib)
        return gib(have, places) + " of " + gib(t, places) + " GB"
    var p = t < tenMib ? 1 : 0
    return mib(have, p) + " of " + mib(t, p) + " MB"
}

// The time part that follows a progress line, beginning with its separator; empty without an
// estimate. Minutes and the five-minute steps past an hour round half up.
function timeLeft(sec) {
    if (!(sec >= 0))
        return ""
    if (sec < 60)
        return "  ·  less than a minute left"
    var m = Math.floor(sec / 60 + 0.5)
    if (m <= 1)
        return "  ·  about a minute left"
    if (m < 60)
        return "  ·  about " + m + " minutes left"
    var h = Math.floor(m / 60)
    var r = Math.floor((m % 60) / 5 + 0.5) * 5
    if (r === 60) {
        h += 1
        r = 0
    }
    return "  ·  about " + h + (h === 1 ? " hour" : " hours") + (r > 0 ? " " + r + " min" : "") + " left"
}
