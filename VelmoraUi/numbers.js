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
