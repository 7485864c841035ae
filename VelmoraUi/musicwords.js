.pragma library
.import "pathtext.js" as PathText

// The sentences of the music folders group. Counts are plain integers, never grouped, so a
// number reads the same in every line it appears in.

var dot = " \u00b7 "

// A name as typed, on one line, never as a second line that would look like another folder.
function oneLine(s) {
    return PathText.oneLine(s)
}

// Under a folder's path: its drive, whether it is there and how many records it holds. A count
// of zero or an unanswered count (-1) is never written.
function detailLine(here, n, disk) {
    var d = disk ? disk + dot : ""
    if (!here) {
        if (n === 1)
            return d + "not connected" + dot + "1 record waiting"
        if (n > 1)
            return d + "not connected" + dot + n + " records waiting"
        return d + "not connected"
    }
    if (n === 1)
        return d + "1 record"
    if (n > 1)
        return d + n + " records"
    return disk || ""
}

// The first sentence of the removal question; nothing when the library could not count.
function leaveSentence(n) {
    if (n < 0)
        return ""
    return n + (n === 1 ? " record leaves" : " records leave") + " the library. "
}

function noCoverLine(missing, albums, noArt, unknown) {
    var head = missing + " of " + albums + (albums === 1 ? " album has" : " albums have") + " no cover"
    var why = []
    if (noArt > 0)
        why.push(noArt + " with none in the archive")
    if (unknown > 0)
        why.push(unknown + " not identified")
    return why.length > 0 ? head + ": " + why.join(", ") : head
}

// A folder's name cut in its middle, so the words around it keep their meaning whatever its length.
function shortName(leaf) {
    var n = oneLine(leaf)
    if (n.length <= 34)
        return n
    return n.substring(0, 20) + "\u2026" + n.substring(n.length - 12)
}

// Rounded up, and never a promise of seconds.
function etaText(e) {
    if (e < 45)
        return dot + "a few seconds left"
    if (e < 5400)
        return dot + "~" + Math.ceil(e / 60) + " min left"
    return dot + "~" + Math.ceil(e / 3600) + " h left"
}

// The progress line. s holds the library's values as the group reads them, `stalled` from the
// watchdog, and `leaf`, the function that names a folder by its last part.
function progressSentence(s) {
    if (s.scanning && s.leavingRoot)
        return "leaving \u00ab" + shortName(s.leaf(s.leavingRoot)) + "\u00bb\u2026 a slow disk takes a few seconds to let go."
    if (s.slowRoot) {
        var head = "\u00ab" + shortName(s.leaf(s.slowRoot)) + "\u00bb"
            + (s.stalled ? " has gone quiet" : " is answering slowly")
        if (s.slowRootAlone)
            return head + "."
        if (s.slowRootLast)
            return head + ". The other folders are done."
        return head + ". The rest are still waiting their turn."
    }
    if (s.phase === "reading")
        return "reading your folders\u2026"
    if (s.phase === "saving")
        return "saving\u2026"
    if (!(s.total > 0))
        return "reading your music\u2026 (" + s.done + " found)"
    var subject = s.phase === "covers" ? "sleeves from the files" : "checking your music"
    var line = s.done < s.total ? subject + " " + s.done + " of " + s.total
                                : subject + dot + s.done + " found"
    if (s.phase === "albums" && s.read > 0)
        line += dot + s.read + " new or changed"
    if (s.eta >= 0 && s.done < s.total)
        line += etaText(s.eta)
    return line
}

function healthText(running, done, total, found) {
    if (!running)
        return "Look for damaged tracks"
    return "Listening through " + done + " of " + total + (found > 0 ? dot + found + " not all here" : "") + ", stop"
}

function notAllHereHead(n) {
    return n === 1 ? "1 record is not all here" : n + " records are not all here"
}

function arrivingHead(n) {
    return n === 1 ? "1 folder is still arriving" : n + " folders are still arriving"
}

function skippedHead(n, open) {
    return (n === 1 ? "1 folder was skipped" : n + " folders were skipped") + dot + (open ? "hide" : "see why")
}
