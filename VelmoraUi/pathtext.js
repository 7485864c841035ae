.pragma library

// A path on one line as it was typed: a newline or carriage return in a folder's name shows as
// its control picture instead of breaking the line.
function oneLine(path) {
    return String(path === undefined || path === null ? "" : path).replace(/\n/g, "\u2424").replace(/\r/g, "\u240d")
}
