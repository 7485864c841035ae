import QtQuick

// An album of the search results, as the wall's own sleeve. `wall` is the wall's root, as for any
// sleeve.
Sleeve {
    required property var modelData
    albumData: modelData
    title: modelData.title || ""
    artist: modelData.artist || ""
    base: modelData.base || Pal.ink46
    accent: modelData.accent || Pal.gold22
    badge: modelData.badge || ""
    cover: modelData.cover || ""
    notAllHere: modelData.notAllHere === true
}
