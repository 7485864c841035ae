import QtQuick

// The versions of the record on the page, as the details worker answers them: the page's sign
// ("3 VERSIONS", "2 CDS") comes from here.
Item {
    id: versionsInfo
    visible: false
    required property var window

    property var data: ({})
    readonly property string askedFor: window.npPath ? window.npPath : ""
    readonly property string badgeKind: data && data.badgeKind ? String(data.badgeKind) : ""
    readonly property int badgeN: data && data.badgeN ? Number(data.badgeN) : 0
    readonly property string sign: badgeKind === "" || badgeN <= 0 ? ""
                                   : badgeN + (badgeKind === "cds" ? " CDS" : " VERSIONS")

    function ask() {
        data = ({})
        if (askedFor !== "")
            library.versionsLater(askedFor)
    }
    onAskedForChanged: ask()
    Component.onCompleted: ask()

    Connections {
        target: library
        // The fast answer comes first; a second one for the same folder replaces it.
        function onVersionsReady(d, v) {
            if (d === versionsInfo.askedFor)
                versionsInfo.data = v
        }
        // A choice anywhere may change this record's versions: ask again, keeping what shows.
        function onVersionsChanged(d) {
            if (versionsInfo.askedFor !== "")
                library.versionsLater(versionsInfo.askedFor)
        }
    }
}
