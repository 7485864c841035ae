import QtQuick

// The versions of the record on the page, as the details worker answers them: the page's sign
// ("3 VERSIONS", "2 CDS") comes from here.
Item {
    id: versionsInfo
    visible: false
    required property var window
    // The page, told when a fold of this holder opens so that it closes the others.
    property var page: null

    property var data: ({})
    readonly property string askedFor: window.npPath ? window.npPath : ""
    readonly property string badgeKind: data && data.badgeKind ? String(data.badgeKind) : ""
    readonly property int badgeN: data && data.badgeN ? Number(data.badgeN) : 0
    readonly property string sign: badgeKind === "" || badgeN <= 0 ? ""
                                   : badgeN + (badgeKind === "cds" ? " CDS" : " VERSIONS")

    // The box of different albums this record is a CD of; an answer without CDs is no box.
    readonly property var box: data && data.box && data.box.cds && data.box.cds.length > 0 ? data.box : null
    readonly property int boxHere: {
        var cds = box ? box.cds : []
        for (var i = 0; i < cds.length; ++i)
            if (cds[i].here === true)
                return Number(cds[i].n)
        return 0
    }
    property bool open: false
    property bool boxOpen: false
    readonly property bool cmpOpen: compare.phase !== "idle" && compare.pageDir === askedFor

    // --- The comparison and the blind test of this page: thin pass-throughs to the session. ---
    // The listener asked to see the rows again while a comparison runs.
    property bool cmpShowRows: false
    readonly property var cmpRows: cmpOpen && compare.picks ? compare.picks : []
    readonly property bool blindOn: cmpOpen && compare.blindOn
    // --- end of the comparison ---

    onOpenChanged: if (open && page) page.foldOpened("versions")
    onBoxOpenChanged: if (boxOpen && page) page.foldOpened("box")

    function ask() {
        open = false
        boxOpen = false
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
