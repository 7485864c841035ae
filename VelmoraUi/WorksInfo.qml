import QtQuick

// The works of the record on the page, as the details worker answers them: the headings and part
// names of the tracklist, the other albums of the library with this music, and the other
// performances of one part. The page never sorts or counts works itself.
Item {
    id: worksInfo
    visible: false
    required property var window
    // The page, for closing its other folds when the other albums open.
    required property var page

    readonly property string askedFor: {
        var a = window.album
        return a && a.synthetic !== true && a.path ? String(a.path) : ""
    }
    // Track index (decimal text) of a work's first part → { title, catno, composer, parts, all }.
    property var heads: ({})
    // Track index (decimal text) → the short name of that part.
    property var movements: ({})
    property var composers: []
    // { dir, works, parts, complete, title, artist, year, cover, a }, in the worker's order.
    property var others: []
    property int otherWorks: 0
    property bool othersOpen: false
    // { head, rows }; null while no list is open or while its answer is awaited.
    property var perfs: null
    property int perfsIndex: -1

    function reset() {
        heads = ({})
        movements = ({})
        composers = []
        others = []
        otherWorks = 0
        othersOpen = false
        perfs = null
        perfsIndex = -1
    }
    function askAll() {
        if (askedFor === "")
            return
        library.albumWorksLater(askedFor)
        library.workAlbumsLater(askedFor)
    }
    onAskedForChanged: {
        reset()
        askAll()
    }
    Component.onCompleted: askAll()

    function togglePerfs(index) {
        if (perfsIndex === index) {
            perfsIndex = -1
            perfs = null
            return
        }
        perfsIndex = index
        perfs = null
        othersOpen = false
        library.performancesLater(askedFor, index)
    }
    // The other albums' fold and a performances list are never open together.
    onOthersOpenChanged: {
        if (!othersOpen)
            return
        perfsIndex = -1
        perfs = null
        if (page && typeof page.foldOpened === "function")
            page.foldOpened("others")
    }

    function howOf(r) {
        var n = otherWorks
        if (r.complete === true)
            return n > 1 ? "all " + n + " works" : "the whole work"
        var works = Number(r.works || 0)
        if (n > 1 && works > 1)
            return works + " of " + n + " works"
        var parts = Number(r.parts || 0)
        return parts === 1 ? "1 part" : parts + " parts"
    }
    function timeOf(s) {
        return Number(s) > 0 ? library.clock(Number(s)) : ""
    }
    // A tag often carries a composer's short name where the album database knows the full one.
    function artistTarget(name) {
        var candidates = []
        var keys = Object.keys(heads).sort(function(a, b) { return Number(a) - Number(b) })
        for (var i = 0; i < keys.length; ++i) {
            var c = heads[keys[i]] ? heads[keys[i]].composer : ""
            if (c)
                candidates.push(String(c))
        }
        var w = window.npWork
        if (w && w.composer)
            candidates.push(String(w.composer))
        for (var j = 0; j < composers.length; ++j)
            if (composers[j])
                candidates.push(String(composers[j]))
        return library.composerTarget(name ? String(name) : "", candidates)
    }

    // A row of another album: the worker's row with the album as the library keeps it now, or null
    // when the album is no longer in the library.
    function rowOf(row) {
        var a = library.albumByDir(row.dir)
        if (!a || a.title === undefined)
            return null
        var r = Object.assign({}, row)
        r.title = a.title
        r.artist = a.artist || ""
        r.year = Number(a.year || 0)
        r.cover = a.cover || ""
        r.a = a
        return r
    }

    Connections {
        target: library
        function onAlbumWorksReady(dir, w) {
            if (dir !== worksInfo.askedFor)
                return
            worksInfo.heads = w && w.heads ? w.heads : ({})
            worksInfo.movements = w && w.movements ? w.movements : ({})
            worksInfo.composers = w && w.composers ? w.composers : []
        }
        function onWorkAlbumsReady(dir, v) {
            if (dir !== worksInfo.askedFor)
                return
            var rows = v && v.rows ? v.rows : []
            var built = []
            for (var i = 0; i < rows.length; ++i) {
                var r = worksInfo.rowOf(rows[i])
                if (r)
                    built.push(r)
            }
            worksInfo.otherWorks = v && v.works ? Number(v.works) : 0
            worksInfo.others = built
        }
        function onPerformancesReady(dir, index, v) {
            if (dir !== worksInfo.askedFor || index !== worksInfo.perfsIndex)
                return
            var rows = v && v.rows ? v.rows : []
            var built = []
            for (var i = 0; i < rows.length; ++i) {
                var r = worksInfo.rowOf(rows[i])
                if (r)
                    built.push(r)
            }
            // Earliest first; a row without a year goes last. The sort is stable.
            built.sort(function(a, b) { return (a.year > 0 ? a.year : 9999) - (b.year > 0 ? b.year : 9999) })
            worksInfo.perfs = { head: v && v.head ? v.head : ({}), rows: built }
        }
    }
}
