.pragma library
// The wall's doors to library services: artist photographs and crates, related artists and
// composer works. Until a service exists its door answers "nothing" and says so once in the log.

var told = ({})

function once(key, text) {
    if (told[key])
        return
    told[key] = true
    console.info(text)
}

function has(obj, name) {
    return obj !== null && obj !== undefined && typeof obj[name] === "function"
}

function artistFace(lib, name) {
    return has(lib, "artistFace") ? String(lib.artistFace(name) || "") : ""
}

function artistFaceCredit(lib, name) {
    return has(lib, "artistFaceCredit") ? (lib.artistFaceCredit(name) || ({})) : ({})
}

function artistCrate(lib, name) {
    return has(lib, "artistCrate") ? (lib.artistCrate(name) || []) : []
}

function artistCrateFront(lib, name) {
    return has(lib, "artistCrateFront") ? (lib.artistCrateFront(name) || []) : []
}

function fetchArtistFaces(lib) {
    if (has(lib, "fetchArtistFaces"))
        lib.fetchArtistFaces()
}

// The library answers these through relatedReady and composerWorksReady.
function relatedLater(lib, name) {
    lib.relatedLater(name)
}

function composerWorksLater(lib, name) {
    lib.composerWorksLater(name)
}

function coverUnreadable(repair, url) {
    if (repair !== null && repair !== undefined && typeof repair.coverUnreadable === "function")
        repair.coverUnreadable(String(url))
}

// The window's ways of opening a record. Where the window has no family page yet, the record's
// own folder opens on the record page.
function openAlbumShowing(win, a, showVersions) {
    if (has(win, "openAlbumShowing"))
        win.openAlbumShowing(a, showVersions)
    else {
        once("openAlbumShowing", "[wall] the versions list is not built yet; a sleeve opens its own folder")
        win.openAlbum(a)
    }
}

function openRecord(win, a, showVersions) {
    if (has(win, "openRecord"))
        win.openRecord(a, showVersions)
    else {
        once("openRecord", "[wall] a family's default version is not chosen yet; a sleeve opens its own folder")
        if (a && a.path)
            win.openAlbum(a)
    }
}

function openBox(win, tile) {
    win.openBox(tile)
}

// An opening made by a press: the window lets the second press of a double click fall on nothing.
function holdPresses(win) {
    if (has(win, "holdPresses"))
        win.holdPresses()
}
