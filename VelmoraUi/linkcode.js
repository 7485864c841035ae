.pragma library

// The most a QR code holds of a link: version 40, level M, in bytes.
var qrMaxBytes = 2331

// The picture address of an invitation link's code: the link as one URI component, so that its
// "?", "&", "=" and "#" reach the provider as part of the text. Empty for no link, and for a link
// longer than a code holds: the provider would draw nothing, and the engine logs a failed picture
// with its whole address, here the link with its secret; such a link is shown as text only.
function qrSource(link) {
    if (!link)
        return ""
    var encoded = encodeURIComponent(link)
    return encoded.replace(/%[0-9A-F]{2}/g, "x").length > qrMaxBytes ? "" : "image://pairing/" + encoded
}
