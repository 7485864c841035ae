.pragma library
// The words of the not-all-here card: the file check's phrases turned into sentences about songs.

function quoted(name) {
    return "\u201c" + name + "\u201d"
}

// One song's sentence for a phrase; empty for a phrase the card does not know.
function said(name, phrase, clock) {
    var p = phrase || ""
    if (p.indexOf("clicks at ") === 0) {
        var at = p.slice(10)
        var several = at.indexOf(",") >= 0 || at.indexOf(" and ") >= 0
        return name + " plays to the end, with " + (several ? "flaws in the sound" : "a flaw in the sound") + " at " + at + "."
    }
    var m = /^it promises (\d+) and holds (\d+)$/.exec(p)
    if (m) {
        var held = Number(m[2])
        return held <= 0 ? name + " holds no music." : name + " stops at " + clock(held) + "."
    }
    if (p === "there is no music in it")
        return name + " holds no music."
    return ""
}

// The other marked songs, naming at most three songs in the whole card.
function alsoLine(others, trackNamed, clock) {
    if (others.length === 0)
        return ""
    var room = trackNamed ? 2 : 3
    var sentences = ""
    var bare = []
    for (var i = 0; i < others.length && i < room; ++i) {
        var q = quoted(others[i].title)
        var s = said(q, others[i].why, clock)
        if (s !== "")
            sentences += " " + s
        else
            bare.push(q)
    }
    var more = Math.max(0, others.length - room)
    if (bare.length === 0 && more === 0)
        return sentences
    var list
    if (bare.length === 0)
        list = more + (more === 1 ? " more track" : " more tracks")
    else if (more > 0)
        list = bare.join(", ") + " and " + more + " more"
    else if (bare.length === 1)
        list = bare[0]
    else
        list = bare.slice(0, -1).join(", ") + " and " + bare[bare.length - 1]
    return sentences + " " + list + (bare.length + more === 1 ? " has a problem too." : " have problems too.")
}

function explanation(track, why, others, clock) {
    var who = track !== "" ? quoted(track) : "One of its files"
    var line = said(who, why, clock)
    if (line === "")
        line = who + " does not hold all the music it promises."
    return line + alsoLine(others, track !== "", clock)
}
